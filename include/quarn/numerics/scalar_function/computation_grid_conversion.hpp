// SPDX-License-Identifier: MIT
// The active part of a computation grid as an ordinary mesh, for display,
// export or further meshing.
#pragma once

#include <memory>

#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>

namespace quarn {
namespace detail {

/// Two triangles per active cell; vertices of active cells only, with the
/// grid-vertex attributes (the node values among them).
QUARN_NUMERICS_SCALAR_FUNCTION_API std::unique_ptr<TriangulatedSurface<2>>
convert_computation_grid_to_surface_mesh(const ComputationGrid<2>& grid);

/// One hexahedron per active cell; vertices of active cells only, with the
/// grid-vertex attributes (the node values among them).
QUARN_NUMERICS_SCALAR_FUNCTION_API std::unique_ptr<HybridSolid<3>>
convert_computation_grid_to_solid_mesh(const ComputationGrid<3>& grid);

}  // namespace detail
}  // namespace quarn
