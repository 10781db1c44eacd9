// SPDX-License-Identifier: MIT
// Converts the whole grid, then deletes the elements of the inactive cells
// and the vertices left without element.
#include "quarn/numerics/scalar_function/computation_grid_conversion.hpp"

#include <quarn/mesh/algorithm/grid_conversion.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>

namespace quarn {
namespace detail {

std::unique_ptr<TriangulatedSurface<2>>
convert_computation_grid_to_surface_mesh(const ComputationGrid<2>& grid) {
    auto mesh = convert_grid_into_triangulated_surface(grid);
    auto builder = TriangulatedSurfaceBuilder<2>::create(*mesh);
    // Cell i made triangles 2i and 2i + 1.
    std::vector<bool> to_delete(mesh->nb_polygons(), false);
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        if (!grid.is_cell_active(grid.cell_indices(c))) {
            to_delete[2 * c] = true;
            to_delete[2 * c + 1] = true;
        }
    }
    builder->delete_polygons(to_delete);
    builder->delete_isolated_vertices();
    return mesh;
}

std::unique_ptr<HybridSolid<3>> convert_computation_grid_to_solid_mesh(
    const ComputationGrid<3>& grid) {
    auto mesh = convert_grid_into_hybrid_solid(grid);
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Cell i made hexahedron i.
    std::vector<bool> to_delete(grid.nb_cells(), false);
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        to_delete[c] = !grid.is_cell_active(grid.cell_indices(c));
    }
    builder->delete_polyhedra(to_delete);
    builder->delete_isolated_vertices();
    return mesh;
}

}  // namespace detail
}  // namespace quarn
