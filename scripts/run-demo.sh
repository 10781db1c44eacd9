#!/usr/bin/env bash
# Runs every example on built-in data, in <build dir>/demo where the
# examples write their files. Usage: run-demo.sh <build dir>
set -euo pipefail
build_dir=$(realpath "${1:-build}")
examples=${build_dir}/examples
mkdir -p "${build_dir}/demo"
cd "${build_dir}/demo"

echo "== curve_fit: smooth least-squares fit through noisy samples"
"${examples}/curve_fit"

echo "== surface_flattening: LSCM flattening of a quarter cylinder and a saddle"
"${examples}/surface_flattening"
