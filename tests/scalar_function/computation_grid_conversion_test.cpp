// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/computation_grid_conversion.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(ComputationGridConversion, SurfaceKeepsTheActiveCells) {
    ComputationGrid2D grid{Point2D{{0., 0.}}, {3, 3}, {1., 1.}};
    // The 3 x 3 grid has 9 cells and gives 18 polygons, so each cell becomes two polygons.
    EXPECT_EQ(
        detail::convert_computation_grid_to_surface_mesh(grid)->nb_polygons(),
        18u);
    grid.set_node_value(5, 2.);
    grid.set_inactive_cells({{0, 0}});
    const auto mesh = detail::convert_computation_grid_to_surface_mesh(grid);
    // Inactivating cell (0, 0) removes its two polygons (18 to 16), and grid vertex (0, 0) is
    // dropped because no other cell uses it, leaving 15 of 16 vertices.
    EXPECT_EQ(mesh->nb_polygons(), 16u);
    ASSERT_EQ(mesh->nb_vertices(), 15u);
    // Grid vertex 5 = (1, 1) is mesh vertex 4 once vertex 0 is gone, with
    // its node value.
    EXPECT_EQ(mesh->point(4), Point2D({1., 1.}));
    EXPECT_EQ(mesh->vertex_attribute_manager()
                  .find_attribute<double>("quarn_computed_node_value")
                  ->value(4),
              2.);

    // An empty set of boundary cells leaves every cell outside the volume of interest, so all
    // cells become inactive and the mesh has no polygons or vertices.
    grid.inactivate_cells_outside_voi({});
    const auto empty = detail::convert_computation_grid_to_surface_mesh(grid);
    EXPECT_EQ(empty->nb_polygons(), 0u);
    EXPECT_EQ(empty->nb_vertices(), 0u);
}

TEST(ComputationGridConversion, SolidKeepsOneHexahedronPerActiveCell) {
    ComputationGrid3D grid{Point3D{{0., 0., 0.}}, {3, 3, 3}, {1., 1., 1.}};
    EXPECT_EQ(
        detail::convert_computation_grid_to_solid_mesh(grid)->nb_polyhedra(),
        27u);
    grid.set_inactive_cells({{0, 0, 0}});
    const auto mesh = detail::convert_computation_grid_to_solid_mesh(grid);
    // One hexahedron per active cell: 27 minus the corner cell gives 26, and only the corner
    // vertex goes, so 64 vertices become 63.
    EXPECT_EQ(mesh->nb_polyhedra(), 26u);
    EXPECT_EQ(mesh->nb_vertices(), 63u);
    // Polyhedron 0 is now cell (1, 0, 0), centred at (1.5, 0.5, 0.5).
    EXPECT_TRUE(
        mesh->polyhedron_barycenter(0).inexact_equal(Point3D{{1.5, 0.5, 0.5}}));
}

}  // namespace
}  // namespace quarn
