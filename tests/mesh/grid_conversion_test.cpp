// SPDX-License-Identifier: MIT
#include "quarn/mesh/algorithm/grid_conversion.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/light_regular_grid.hpp>

namespace quarn {
namespace {

TEST(GridConversion, TwoCounterClockwiseTrianglesPerCell) {
    // Origin (1, 2), 2 x 3 cells of 0.5 x 2: 3 x 4 = 12 vertices and 6 cells of area 1 each.
    LightRegularGrid2D grid{Point2D{{1., 2.}}, {2, 3}, {0.5, 2.}};
    // A value on grid vertex 7 checks below that vertex attributes follow the vertices into the
    // mesh.
    grid.grid_vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("f", 0.)
        ->set_value(7, 3.5);
    const auto mesh = convert_grid_into_triangulated_surface(grid);
    // Mesh vertices match grid vertices one to one, and 12 triangles means two per cell.
    ASSERT_EQ(mesh->nb_vertices(), 12u);
    ASSERT_EQ(mesh->nb_polygons(), 12u);
    double area{0.};
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        const auto cell = grid.cell_indices(c);
        // Triangles 2c and 2c + 1 come from cell c: each barycenter must fall in that cell and
        // each normal must point along +z, which makes the triangle counter-clockwise.
        for (const index_t t : {2 * c, 2 * c + 1}) {
            EXPECT_EQ(grid.cells(mesh->polygon_barycenter(t)).front(), cell);
            EXPECT_GT(mesh->polygon_normal(t).value().value(2), 0.);
            area += mesh->polygon_area(t);
        }
    }
    // Six cells of 0.5 x 2 cover an area of 6.
    EXPECT_DOUBLE_EQ(area, 1. * 6.);
    EXPECT_EQ(mesh->point(7), grid.grid_point(grid.vertex_indices(7)));
    EXPECT_EQ(
        mesh->vertex_attribute_manager().find_attribute<double>("f")->value(7),
        3.5);
    // Interior edges are shared: 2 x 3 cells have 7 interior cell edges and
    // 6 diagonals, each seen from both sides.
    index_t nb_adjacent{0};
    for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
        for (local_index_t e = 0; e < 3; ++e) {
            nb_adjacent += mesh->polygon_adjacent({t, e}) ? 1 : 0;
        }
    }
    EXPECT_EQ(nb_adjacent, 2u * (7 + 6));
}

TEST(GridConversion, OneHexahedronPerCellInItsPlace) {
    // 2 x 3 x 4 cells of 1 x 0.5 x 2, so each has volume 1 and the grid 24.
    LightRegularGrid3D grid{Point3D{{0., 0., -1.}}, {2, 3, 4}, {1., 0.5, 2.}};
    grid.grid_vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("g", 1.);
    const auto mesh = convert_grid_into_hybrid_solid(grid);
    ASSERT_EQ(mesh->nb_vertices(), grid.nb_grid_vertices());
    ASSERT_EQ(mesh->nb_polyhedra(), 24u);
    double volume{0.};
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        // Polyhedron c must sit on grid cell c, in the grid's own cell order.
        EXPECT_TRUE(mesh->polyhedron_barycenter(c).inexact_equal(
            grid.cell_barycenter(grid.cell_indices(c))));
        EXPECT_GT(mesh->polyhedron_volume(c), 0.);
        volume += mesh->polyhedron_volume(c);
    }
    EXPECT_DOUBLE_EQ(volume, 24.);
    EXPECT_TRUE(mesh->vertex_attribute_manager().attribute_exists("g"));
    // Cell (0, 0, 0) has neighbours along +x, +y and +z only.
    index_t nb_neighbours{0};
    for (local_index_t f = 0; f < 6; ++f) {
        // Cell (0, 0, 0) touches the border on its three low faces, so only three of its six faces
        // have an adjacent polyhedron.
        nb_neighbours += mesh->polyhedron_adjacent({0, f}) ? 1 : 0;
    }
    EXPECT_EQ(nb_neighbours, 3u);
}

}  // namespace
}  // namespace quarn
