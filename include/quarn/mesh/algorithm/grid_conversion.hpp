// SPDX-License-Identifier: MIT
// Regular grids turned into ordinary meshes, for display, export and further
// meshing.
#pragma once

#include <memory>

#include <quarn/mesh/grid.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {

/// One vertex per grid vertex (same index) and two counter-clockwise
/// triangles per cell, those of cell i at polygon indices 2i and 2i + 1. The
/// transferable grid-vertex attributes are copied to the mesh vertices.
QUARN_MESH_API std::unique_ptr<TriangulatedSurface<2>>
convert_grid_into_triangulated_surface(const Grid<2>& grid);

/// One vertex per grid vertex (same index) and one hexahedron per cell, that
/// of cell i at polyhedron index i. The transferable grid-vertex attributes
/// are copied to the mesh vertices.
QUARN_MESH_API std::unique_ptr<HybridSolid<3>> convert_grid_into_hybrid_solid(
    const Grid<3>& grid);

}  // namespace quarn
