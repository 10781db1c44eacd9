#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the sample models of data/models/ from their .geo files with
# gmsh (installed here by install-deps.sh --models if it is missing).
# Usage: make-sample-models.sh [folder [mesh size [model ...]]]
#   without arguments: rewrites data/models/<model>.msh at the mesh sizes of
#   the .geo files, and unit_cube_binary.msh (the unit cube in binary MSH);
#   with a folder, a mesh size and model names: writes those models there,
#   e.g. the large benchmark meshes into a folder of the build:
#     make-sample-models.sh build/models 0.06 box_with_hole
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MODELS="$ROOT/data/models"
OUT=${1:-$MODELS}
SIZE=${2:-}
shift $(($# < 2 ? $# : 2))
NAMES=("$@")
if [ ${#NAMES[@]} -eq 0 ]; then
    for geo in "$MODELS"/*.geo; do
        NAMES+=("$(basename "$geo" .geo)")
    done
fi

"$ROOT/scripts/install-deps.sh" --models
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

# -save_all keeps the elements of the entities outside physical groups.
mesh() {
    local geo=$1 output=$2
    shift 2
    local options=(-3 "$geo" -format msh41 -save_all -v 2 -o "$output" "$@")
    if [ -n "$SIZE" ]; then
        options+=(-setnumber size "$SIZE")
    fi
    echo "== $output"
    gmsh "${options[@]}"
}

for name in "${NAMES[@]}"; do
    mesh "$MODELS/$name.geo" "$OUT/$name.msh"
done
if [ "$OUT" = "$MODELS" ] && [ -z "$SIZE" ]; then
    mesh "$MODELS/unit_cube.geo" "$OUT/unit_cube_binary.msh" -bin
fi
