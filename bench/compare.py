#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints side-by-side ratios of Google Benchmark results.

Usage: compare.py [--cpu] RESULTS.json OURS REFERENCE
Pairs every OURS/<args> median with REFERENCE/<args> (or OURS with
REFERENCE when both are whole run names, arguments included) and prints the
time ratio and both runs' counters. With --benchmark_repetitions=N, it also pairs
repetition i of OURS with repetition i of REFERENCE and prints the lowest and
highest of those N speed-ups (REFERENCE time / OURS time). Times are wall
clock; --cpu compares the CPU times of the benchmark's thread instead, which
a busy machine disturbs less for single-threaded work.
"""
import json
import sys

# The time compared: wall clock, or with --cpu the CPU time.
TIME = "real_time"
SETTINGS = ("iterations:", "repeats:", "min_time:", "real_time",
            "process_time", "manual_time", "threads:")


def runs(results, prefix):
    """Per argument string: the median entry (the single run without
    repetitions) and the compared time of each repetition by its index."""
    found = {}
    for entry in results["benchmarks"]:
        name = entry.get("run_name")
        if name is None:
            name = entry["name"]
            if entry.get("aggregate_name"):
                name = name[:-len("_" + entry["aggregate_name"])]
        # The run's options are not arguments.
        name = "/".join(part for part in name.split("/")
                        if not part.startswith(SETTINGS))
        if name == prefix:
            args = "-"
        elif name.startswith(prefix + "/"):
            args = name[len(prefix) + 1:]
        else:
            continue
        slot = found.setdefault(args, {"median": None, "repetitions": {}})
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                slot["median"] = entry
            continue
        slot["repetitions"][entry.get("repetition_index", 0)] = entry[TIME]
        if entry.get("repetitions", 1) <= 1:
            slot["median"] = entry
    return {args: slot for args, slot in found.items() if slot["median"]}


def counter(key, value):
    # Distortions are compared to 1e-4 and finer: all their digits.
    if key.startswith("qc_") or key == "lscm_energy":
        return f"{key}={value:.8g}"
    return f"{key}={value:.4g}"


def main():
    global TIME
    arguments = sys.argv[1:]
    if arguments and arguments[0] == "--cpu":
        TIME = "cpu_time"
        arguments = arguments[1:]
    path, ours_name, reference_name = arguments[:3]
    with open(path) as handle:
        results = json.load(handle)
    ours = runs(results, ours_name)
    reference = runs(results, reference_name)
    print(f"{ours_name} against {reference_name} (medians of {TIME})")
    print(f"{'args':>14} {'ours ms':>10} {'ref ms':>10} {'ratio':>7} "
          f"{'speed-up (min-max)':>20}  counters (ours | reference)")
    for args, slot in ours.items():
        if args not in reference:
            continue
        entry = slot["median"]
        other = reference[args]["median"]
        ratio = entry[TIME] / other[TIME]
        paired = [reference[args]["repetitions"][i] / time
                  for i, time in slot["repetitions"].items()
                  if i in reference[args]["repetitions"]]
        spread = f"{1 / ratio:.1f}"
        if len(paired) > 1:
            spread += f" ({min(paired):.1f}-{max(paired):.1f})"
        keys = [k for k in ("unknowns", "nnz", "iterations", "s_per_iteration",
                            "peak_bytes_per_nnz", "peak_MB", "qc_mean",
                            "lscm_energy")
                if k in entry and k in other]
        ours_counters = " ".join(counter(k, entry[k]) for k in keys)
        ref_counters = " ".join(counter(k, other[k]) for k in keys)
        print(f"{args:>14} {entry[TIME]:>10.2f} {other[TIME]:>10.2f} "
              f"{ratio:>7.3f} {spread:>20}  {ours_counters} | {ref_counters}")


if __name__ == "__main__":
    main()
