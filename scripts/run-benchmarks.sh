#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark program and prints the side-by-side comparisons; the
# JSON results land in <build dir>/bench/results.
# Usage: run-benchmarks.sh <build dir> [benchmark filter]
# QUARN_LARGE_BENCHMARKS=1 adds the 96^3 scalar-field grid, the LinearSolver
# path of the side-by-side scalar-field benchmark from 80^3 cells on and the
# multilevel path at 128^3, and
# QUARN_BENCH_LARGE=1 the 10^6-triangle LSCM surfaces (several minutes each);
# either adds the box-with-hole model of 10^6 tetrahedra, which gmsh takes
# about a minute and a half to mesh, and the frame-field smoothing on that
# model at 5 x 10^5 tetrahedra. The mesher runs on every sample model and on
# the box with a hole made by gmsh (skipped without it).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
filter=${2:-.}
results=${build_dir}/bench/results
mkdir -p "${results}"

# Keep freed memory in the heap instead of returning it to the system: each
# benchmark run then reuses memory that is already mapped, instead of paying
# the first-touch page faults of fresh mappings, which are costly on virtual
# machines and would otherwise favour whichever side runs second.
export MALLOC_MMAP_MAX_=0
export MALLOC_TRIM_THRESHOLD_=100000000000

run() {
    local program=$1
    local name
    name=$(basename "${program}")
    echo "== ${name}"
    "${build_dir}/bench/${program}" --benchmark_filter="${filter}" \
        --benchmark_out="${results}/${name}.json" --benchmark_out_format=json \
        2> >(grep -v 'Library was built as DEBUG' >&2)
}

run linear_solver_benchmark
python3 "${source_dir}/bench/compare.py" "${results}/linear_solver_benchmark.json" \
    BM_LinearSolver BM_EigenDirect
run geometry/geometry_nn_search_bench
run geometry/geometry_aabb_bench
run mesh_grid_bench
run mesh_tetrahedral_solid_benchmark
run mesh_io_benchmark
run mesh_merger_benchmark
run scalar_function_benchmark
run cut_grid_benchmark
run scalar_function_multilevel_benchmark
# Not a Google Benchmark program: the automatic smoothing strength against
# fixed ones, printed as a table. The full table (40^3, 80^3, 500^2) takes
# a quarter of an hour: it runs with QUARN_LARGE_BENCHMARKS=1, the 20^3 and
# 100^2 version otherwise.
echo "== smoothing_strength_benchmark"
if [[ "${QUARN_LARGE_BENCHMARKS:-0}" == 1 ]]; then
    "${build_dir}/bench/smoothing_strength_benchmark"
else
    "${build_dir}/bench/smoothing_strength_benchmark" --quick
fi
"${source_dir}/bench/gmt_surface_comparison.sh" "${build_dir}"
run surface_lscm_benchmark
for surface in SphericalCap BumpyHeightField; do
    python3 "${source_dir}/bench/compare.py" "${results}/surface_lscm_benchmark.json" \
        "BM_LSCMCholesky_${surface}" "BM_LSCM_${surface}"
done
run model_brep_benchmark
run frame_field_transform_benchmark
python3 "${source_dir}/bench/compare.py" "${results}/frame_field_transform_benchmark.json" \
    BM_ApplyMetricTwoThreads BM_ApplyMetricOneThread
run frame_field_benchmark
run frame_field_parameterization_benchmark
run frame_field_quality_benchmark
echo "== hexmesh_models"
"${source_dir}/bench/hexmesh_models.sh" "${build_dir}"
