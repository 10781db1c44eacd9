#!/usr/bin/env bash
# Runs every example on built-in data. Usage: run-demo.sh <build dir>
set -euo pipefail
build_dir=${1:-build}
examples=${build_dir}/examples

echo "== curve_fit: smooth least-squares fit through noisy samples"
"${examples}/curve_fit"
