#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The mesher on every sample model at two element sizes, then on the box
# with a hole meshed by gmsh at run time (tetrahedra of 0.1 at elements of
# 0.1, and about 10^5 tetrahedra at 0.1 and 0.05; skipped without gmsh):
# one row per run with the quality report, where the volume went, the time
# of each stage and the whole mesher against the smoothing it contains.
# Usage: hexmesh_models.sh <build dir>
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
mesher=${build_dir}/examples/quarn-hexmesh
models=${source_dir}/data/models
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
cd "${work}"

runs=()
add_run() { runs+=("$1|$2|$3"); }
add_run unit_cube "${models}/unit_cube.msh" 0.25
add_run unit_cube "${models}/unit_cube.msh" 0.1
add_run two_boxes "${models}/two_boxes.msh" 0.25
add_run two_boxes "${models}/two_boxes.msh" 0.1
add_run box_with_hole "${models}/box_with_hole.msh" 0.2
add_run box_with_hole "${models}/box_with_hole.msh" 0.1
add_run well_box "${models}/well_box.msh" 0.2
add_run well_box "${models}/well_box.msh" 0.1
add_run ball "${models}/ball.msh" 0.25
add_run ball "${models}/ball.msh" 0.15
add_run cone "${models}/cone.msh" 0.1
add_run cone "${models}/cone.msh" 0.05
if command -v gmsh > /dev/null; then
    # -save_all keeps the surfaces, lines and points of the physical groups.
    for size in 0.1 0.055; do
        gmsh -3 -format msh41 -save_all -setnumber size "${size}" \
            "${models}/box_with_hole.geo" -o "box_with_hole_${size}.msh" > /dev/null
    done
    add_run "box_with_hole(tets 0.1)" box_with_hole_0.1.msh 0.1
    add_run "box_with_hole(tets 0.055)" box_with_hole_0.055.msh 0.1
    add_run "box_with_hole(tets 0.055)" box_with_hole_0.055.msh 0.05
else
    echo "gmsh not found: the generated box-with-hole runs are skipped" >&2
fi

for run in "${runs[@]}"; do
    IFS='|' read -r name file size <<< "${run}"
    "${mesher}" "${file}" --size "${size}" -o out --json > out.log 2>&1 || true
    tetrahedra=$(grep -m1 -o '[0-9]* tetrahedra' out.log || true)
    json=$(grep '^{' out.log || true)
    if [ -z "${json}" ]; then
        echo "${name} ${size}: the mesher failed" >&2
        tail -3 out.log >&2
        continue
    fi
    printf '%s\t%s\t%s\t%s\n' "${name}" "${size}" "${tetrahedra% tetrahedra}" "${json}"
done > rows.tsv

python3 - rows.tsv <<'PYTHON'
import json, sys
print("model                      size  tets    hexes  volume  SJ min  SJ mean  <0.5  corners lines surfaces  "
      "singular  cand.  failed  dup.  gaps  wells  removed  smoothing  extraction  total  total/smoothing")
for line in open(sys.argv[1]):
    name, size, tets, text = line.rstrip("\n").split("\t", 3)
    r = json.loads(text)
    st = r["stage_seconds"]
    c, l, s = r["corners"], r["lines"], r["surfaces"]
    wells = sum(w["nb_hexahedra"] for w in r["wells"])
    removed = sum(r[p]["nb_bad"] + r[p]["nb_intersections"] for p in ("first_clean_up", "second_clean_up"))
    sj_min = r["scaled_jacobian_min"] if r["scaled_jacobian_min"] is not None else float("nan")
    sj_mean = r["scaled_jacobian_mean"] if r["scaled_jacobian_mean"] is not None else float("nan")
    print(f"{name:26s} {size:5s} {tets:>6s} {r['nb_hexahedra']:7d} {100 * r['hex_volume_share']:6.1f}% "
          f"{sj_min:6.3f} {sj_mean:7.4f} {r['nb_scaled_jacobian_below_0_5']:5d}  "
          f"{c['nb_meshed']:2d}/{c['nb_total']:<3d} {l['nb_meshed']:2d}/{l['nb_total']:<3d} {s['nb_meshed']:2d}/{s['nb_total']:<4d} "
          f"{r['nb_singular_facets']:8d} {r['nb_candidates']:6d} {r['nb_failed_searches']:7d} "
          f"{r['first_clean_up']['nb_duplicates']:5d} {r['nb_gap_hexahedra']:5d} {wells:6d} {removed + r['nb_removed_by_wells']:8d} "
          f"{st['smoothing']:9.2f}s {st['extraction']:10.2f}s {r['seconds']:5.2f}s {r['seconds'] / max(st['smoothing'], 1e-9):8.1f}x")
PYTHON
