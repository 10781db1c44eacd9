#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Grids the same 2000 points of sin(2 pi x) cos(2 pi y) on the unit square,
# 500 x 500 cells, with the multilevel scalar field and with GMT surface
# (minimum curvature, coarse-to-fine relaxation), and prints both wall times,
# their ratio and both RMS misfits at the points. Skips GMT when `gmt` is
# missing (scripts/install-deps.sh --bench installs it).
# Usage: gmt_surface_comparison.sh <build dir>
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

awk 'BEGIN { srand(7); pi = atan2(0, -1);
    for (i = 0; i < 2000; i++) { x = rand(); y = rand();
        printf "%.9f %.9f %.9f\n", x, y, sin(2 * pi * x) * cos(2 * pi * y) } }' \
    >"${work}/points.xyz"

now() { date +%s.%N; }

quarn=$("${build_dir}/bench/scalar_field_from_points" "${work}/points.xyz" 500)
quarn_seconds=$(echo "${quarn}" | awk '{ print $2 }')
quarn_misfit=$(echo "${quarn}" | awk '{ print $4 }')
echo "multilevel scalar field: ${quarn}"

if ! command -v gmt >/dev/null 2>&1; then
    echo "gmt is not installed: GMT surface skipped (scripts/install-deps.sh --bench)"
    exit 0
fi
# GMT keeps its command history in the working directory.
cd "${work}"
start=$(now)
gmt surface "${work}/points.xyz" -R0/1/0/1 -I0.002 -G"${work}/surface.nc" 2>/dev/null
end=$(now)
gmt_seconds=$(awk -v a="${start}" -v b="${end}" 'BEGIN { printf "%.4f", b - a }')
gmt_misfit=$(gmt grdtrack "${work}/points.xyz" -G"${work}/surface.nc" |
    awk '{ d = $4 - $3; s += d * d; n++ } END { printf "%.3g", sqrt(s / n) }')
echo "GMT surface: seconds ${gmt_seconds} rms_misfit ${gmt_misfit}"
awk -v q="${quarn_seconds}" -v g="${gmt_seconds}" -v qm="${quarn_misfit}" -v gm="${gmt_misfit}" \
    'BEGIN { printf "time ratio multilevel / GMT surface: %.2f (RMS misfit %s vs %s)\n", q / g, qm, gm }'
