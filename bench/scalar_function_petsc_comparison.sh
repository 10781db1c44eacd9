#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The distributed PETSc solve of the 3D horizons problem side by side with
# the in-house multilevel solve, in one run: 64^3 and 128^3 cells (and 192^3
# with QUARN_BENCH_192=1, about 10 GB per run) on 1 and 2 ranks against the
# in-house solve on 1 and 2 threads, then weak scaling (64^3 on 1 rank,
# 80^3, 1.94 times the unknowns, on 2 ranks). Prints the machine's load
# first: timings on a shared machine are noisy.
# Usage: scalar_function_petsc_comparison.sh <build dir>
set -euo pipefail
build_dir=${1:-build}
program=${build_dir}/bench/scalar_function_petsc_benchmark
if [ ! -x "${program}" ]; then
    echo "${program} is missing: configure with PETSc (scripts/install-deps.sh --petsc)" >&2
    exit 2
fi
# OpenMPI: allowed as root, ranks may outnumber free cores, and idle ranks
# yield the core instead of spinning (the machine is shared).
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mpi=(mpiexec --oversubscribe --bind-to none --mca mpi_yield_when_idle 1)

field() { # field <line> <key>
    tr ' ' '\n' <<<"$1" | awk -F= -v key="$2" '$1 == key { print $2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "load: $(uptime)"
printf '%-8s %-18s %9s %6s %5s %8s %8s %8s %8s %10s %8s\n' cells solver unknowns levels iters \
    assembly setup solve total "peak MB/rk" "B/unknown"
row() { # row <cells> <label> <line>
    local line=$3
    local unknowns peak
    unknowns=$(field "$line" unknowns)
    peak=$(field "$line" peak_mb_per_rank)
    printf '%-8s %-18s %9s %6s %5s %8s %8s %8s %8s %10s %8.0f\n' "$1" "$2" "$unknowns" \
        "$(field "$line" levels)" "$(field "$line" iterations)" "$(field "$line" assembly)" \
        "$(field "$line" setup)" "$(field "$line" solve)" "$(field "$line" total)" "$peak" \
        "$(awk -v p="$peak" -v u="$unknowns" 'BEGIN { print p * 1048576 / u }')"
}

sizes=(64 128)
if [ "${QUARN_BENCH_192:-0}" = 1 ]; then
    sizes+=(192)
fi
for n in "${sizes[@]}"; do
    in1=$("${program}" in-house "$n" "$n" "$n" 1)
    in2=$("${program}" in-house "$n" "$n" "$n" 2)
    p1=$("${mpi[@]}" -np 1 "${program}" petsc "$n" "$n" "$n")
    p2=$("${mpi[@]}" -np 2 "${program}" petsc "$n" "$n" "$n")
    row "${n}^3" "in-house 1 thread" "$in1"
    row "${n}^3" "in-house 2 threads" "$in2"
    row "${n}^3" "petsc 1 rank" "$p1"
    row "${n}^3" "petsc 2 ranks" "$p2"
    echo "  ratios: petsc 1 rank / in-house 1 thread: total $(ratio "$(field "$p1" total)" "$(field "$in1" total)"), peak memory $(ratio "$(field "$p1" peak_mb_per_rank)" "$(field "$in1" peak_mb_per_rank)");" \
        "petsc 2 ranks / in-house 2 threads: total $(ratio "$(field "$p2" total)" "$(field "$in2" total)");" \
        "petsc 2 ranks / 1 rank: total $(ratio "$(field "$p2" total)" "$(field "$p1" total)"), peak memory per rank $(ratio "$(field "$p2" peak_mb_per_rank)" "$(field "$p1" peak_mb_per_rank)")"
done

echo "weak scaling (the same unknowns per rank, time per unknown):"
w1=$("${mpi[@]}" -np 1 "${program}" petsc 64 64 64)
w2=$("${mpi[@]}" -np 2 "${program}" petsc 80 80 80)
row "64^3" "petsc 1 rank" "$w1"
row "80^3" "petsc 2 ranks" "$w2"
per1=$(awk -v t="$(field "$w1" total)" -v u="$(field "$w1" unknowns)" 'BEGIN { print t / u * 1e6 }')
per2=$(awk -v t="$(field "$w2" total)" -v u="$(field "$w2" unknowns)" -v r=2 'BEGIN { print t / (u / r) * 1e6 }')
echo "  time per unknown per rank: 1 rank ${per1} us, 2 ranks ${per2} us, ratio $(ratio "$per2" "$per1") (target at most 1.3)"
echo "load: $(uptime)"
