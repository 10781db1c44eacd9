#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints side-by-side ratios of Google Benchmark results.

Usage: compare.py RESULTS.json OURS REFERENCE
Pairs every OURS/<args> median with REFERENCE/<args> and prints the time
ratio and both runs' counters.
"""
import json
import sys


def medians(results, prefix):
    found = {}
    for entry in results["benchmarks"]:
        name = entry["name"]
        if not name.startswith(prefix + "/"):
            continue
        if entry.get("aggregate_name", "median") != "median":
            continue
        args = name[len(prefix) + 1:].split("/iterations")[0]
        args = args.replace("_median", "")
        found[args] = entry
    return found


def counter(key, value):
    # Distortions are compared to 1e-4 and finer: all their digits.
    if key.startswith("qc_") or key == "lscm_energy":
        return f"{key}={value:.8g}"
    return f"{key}={value:.4g}"


def main():
    path, ours_name, reference_name = sys.argv[1:4]
    with open(path) as handle:
        results = json.load(handle)
    ours = medians(results, ours_name)
    reference = medians(results, reference_name)
    print(f"{ours_name} against {reference_name} (medians)")
    print(f"{'args':>14} {'ours ms':>10} {'ref ms':>10} {'ratio':>7}  counters (ours | reference)")
    for args, entry in ours.items():
        if args not in reference:
            continue
        other = reference[args]
        ratio = entry["real_time"] / other["real_time"]
        keys = [k for k in ("unknowns", "nnz", "iterations", "s_per_iteration",
                            "peak_bytes_per_nnz", "peak_MB", "qc_mean",
                            "lscm_energy")
                if k in entry and k in other]
        ours_counters = " ".join(counter(k, entry[k]) for k in keys)
        ref_counters = " ".join(counter(k, other[k]) for k in keys)
        print(f"{args:>14} {entry['real_time']:>10.2f} {other['real_time']:>10.2f} "
              f"{ratio:>7.3f}  {ours_counters} | {ref_counters}")


if __name__ == "__main__":
    main()
