#!/usr/bin/env bash
# Runs every benchmark program and prints the side-by-side comparisons.
# Usage: run-benchmarks.sh <build dir> [benchmark filter]
set -euo pipefail
build_dir=${1:-build}
filter=${2:-.}
results=${build_dir}/bench/results
mkdir -p "${results}"

run() {
    local program=$1
    echo "== ${program}"
    "${build_dir}/bench/${program}" --benchmark_filter="${filter}" \
        --benchmark_out="${results}/${program}.json" --benchmark_out_format=json \
        2> >(grep -v 'Library was built as DEBUG' >&2)
}

run linear_solver_benchmark
run surface_lscm_benchmark
python3 bench/compare.py "${results}/linear_solver_benchmark.json" BM_LinearSolver BM_EigenDirect

# Set QUARN_LARGE_BENCHMARKS=1 to add the 96^3 grid (several minutes).
run scalar_function_benchmark
run mesh_io_benchmark
