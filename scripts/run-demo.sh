#!/usr/bin/env bash
# Runs every example on built-in data. Usage: run-demo.sh <build dir>
set -euo pipefail
build_dir=${1:-build}
examples=${build_dir}/examples

echo "== curve_fit: smooth least-squares fit through noisy samples"
"${examples}/curve_fit"

echo "== scalar_field_2d: field between two folded horizons, drawn to scalar_field_2d.png"
"${examples}/scalar_field_2d"

echo "== scalar_field_3d: field between two folded horizon surfaces, saved to scalar_field_3d.vtu"
"${examples}/scalar_field_3d"
