// SPDX-License-Identifier: MIT
// Grid to mesh conversions. Cell corners come in the grid's order (bit a of
// the corner set on the high side along axis a); the mesh elements want
// their corners counter-clockwise around the lower face.
#include "quarn/mesh/algorithm/grid_conversion.hpp"

#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>

namespace quarn {
namespace {

// Builder vertex v is grid vertex v, so the grid's cell vertex indices and vertex attributes can
// be used on the mesh unchanged.
template <index_t dimension, typename Builder>
void create_grid_vertices(const Grid<dimension>& grid, Builder& builder) {
    const auto nb_vertices = grid.nb_grid_vertices();
    builder.create_vertices(nb_vertices);
    for (index_t v = 0; v < nb_vertices; ++v) {
        builder.set_point(v, grid.grid_point(grid.vertex_indices(v)));
    }
}

}  // namespace

std::unique_ptr<TriangulatedSurface<2>> convert_grid_into_triangulated_surface(
    const Grid<2>& grid) {
    auto mesh = TriangulatedSurface<2>::create();
    auto builder = TriangulatedSurfaceBuilder<2>::create(*mesh);
    create_grid_vertices(grid, *builder);
    // Each cell gives exactly two triangles.
    builder->reserve_polygons(2 * grid.nb_cells());
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        const auto cell = grid.cell_indices(c);
        std::array<index_t, 4> corner;
        // In grid order corner 0 is low on both axes, 1 high along the first, 2 high along the
        // second and 3 high on both.
        for (local_index_t k = 0; k < 4; ++k) {
            corner[k] = grid.cell_vertex_index(cell, k);
        }
        // Both triangles run counter-clockwise and share the diagonal from corner 0 to corner 3:
        // on the unit square, 0, 1, 3 is (0,0), (1,0), (1,1) and 0, 3, 2 is (0,0), (1,1), (0,1).
        builder->create_triangle({corner[0], corner[1], corner[3]});
        builder->create_triangle({corner[0], corner[3], corner[2]});
    }
    // Adjacencies are computed once, after all triangles exist.
    builder->compute_polygon_adjacencies();
    // The vertex numbering matches the grid's, so the grid vertex attributes fit the mesh vertices
    // as they are.
    mesh->vertex_attribute_manager().transfer_attributes(
        grid.grid_vertex_attribute_manager());
    return mesh;
}

std::unique_ptr<HybridSolid<3>> convert_grid_into_hybrid_solid(
    const Grid<3>& grid) {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    create_grid_vertices(grid, *builder);
    builder->reserve_polyhedra(grid.nb_cells());
    // Lower face 0, 1, 3, 2 counter-clockwise, upper face above it.
    constexpr std::array<local_index_t, 8> HEXAHEDRON_CORNERS{0, 1, 3, 2,
                                                              4, 5, 7, 6};
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        const auto cell = grid.cell_indices(c);
        std::array<index_t, 8> vertices;
        for (local_index_t k = 0; k < 8; ++k) {
            // Reading through HEXAHEDRON_CORNERS swaps grid corners 2 and 3, and 6 and 7, turning
            // the grid order into the ring order of each face.
            vertices[k] = grid.cell_vertex_index(cell, HEXAHEDRON_CORNERS[k]);
        }
        builder->create_hexahedron(vertices);
    }
    builder->compute_polyhedron_adjacencies();
    mesh->vertex_attribute_manager().transfer_attributes(
        grid.grid_vertex_attribute_manager());
    return mesh;
}

}  // namespace quarn
