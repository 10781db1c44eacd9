#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every example on built-in data; pictures and meshes go to
# <build dir>/demo. Usage: run-demo.sh <build dir>
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
examples=${build_dir}/examples
output=${build_dir}/demo
mkdir -p "${output}"
cd "${output}"

echo "== curve_fit: smooth least-squares fit through noisy samples"
"${examples}/curve_fit"

echo
echo "== scalar_field_2d: field between two folded horizons, drawn to scalar_field_2d.png"
"${examples}/scalar_field_2d"

echo
echo "== scalar_field_3d: field between two folded horizon surfaces, saved to scalar_field_3d.vtu, three sections drawn to scalar_field_3d.png"
"${examples}/scalar_field_3d"

echo
echo "== faulted_horizons_2d: horizons offset by a fault, on a plain grid and on a fault cut grid, drawn to faulted_horizons_2d.png"
"${examples}/faulted_horizons_2d"

echo
echo "== faulted_horizons_3d: horizons offset by a curved fault that ends inside the grid (a SurfaceFaultCutGrid), saved to faulted_horizons_3d.vtu and faulted_horizons_3d_fault.vtp, a vertical section and a map view drawn to faulted_horizons_3d.png"
"${examples}/faulted_horizons_3d"

echo
echo "== surface_flattening: LSCM flattening of a quarter cylinder and a saddle, drawn to quarter_cylinder_flat.png and saddle_flat.png"
"${examples}/surface_flattening"

echo
echo "== frame_field: smooth frame field, field lines and hexahedra of the box with a hole, saved to frame_field.vtu, field_lines.vtp and hexahedra.vtu"
"${examples}/frame_field"

echo
echo "== quarn-hexmesh: hex-dominant meshes of the box with a hole and of the box with a well, saved to box_with_hole_hex.qn_brep/.vtm and well_box_hex.qn_brep/.vtm, their scaled Jacobians and mid-height sections drawn to *_hex_scaled_jacobians.png and *_hex_section.png"
"${examples}/quarn-hexmesh" "${source_dir}/data/models/box_with_hole.msh" --size 0.05 --pictures
echo
"${examples}/quarn-hexmesh" "${source_dir}/data/models/well_box.msh" --size 0.07 --pictures

python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "${build_dir}/CMakeCache.txt")
if [ -n "${python}" ] && [ -d "${build_dir}/python" ]; then
    echo
    echo "== examples/python/implicit_surface.py: a scalar field between two folded horizons, from Python"
    PYTHONPATH="${build_dir}/python" "${python}" "${source_dir}/examples/python/implicit_surface.py"

    echo
    echo "== examples/python/inspect_model.py: the box with a hole as a BRep, saved to box_with_hole.vtm"
    PYTHONPATH="${build_dir}/python" "${python}" "${source_dir}/examples/python/inspect_model.py"
fi

echo
echo "Pictures and meshes written to ${output}:"
ls "${output}"
