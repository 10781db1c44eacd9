// SPDX-License-Identifier: MIT
// Export of regular grids to VTK XML unstructured-grid files (.vtu), with
// their vertex and cell attributes, for ParaView and meshio.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/grid.hpp>

namespace quarn {

/// Writes the grid as an ASCII .vtu file: one quad (2D, z = 0) or hexahedron
/// (3D) per cell, every double, int, index_t and bool grid-vertex attribute
/// as PointData and every such cell attribute as CellData (bool as 0/1).
/// Other attribute types are left out. Throws OpenQuarnException if the file
/// cannot be written.
template <index_t dimension>
QUARN_MESH_API void save_grid_vtk(const Grid<dimension>& grid,
                                  absl::string_view filename);

}  // namespace quarn
