// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/computation_grid.hpp"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// 3 x 3 unit cells: 16 vertices, vertex index = i + 4 j.
ComputationGrid2D make_grid_3x3() {
    return ComputationGrid2D{Point2D{{0., 0.}}, {3, 3}, {1., 1.}};
}

TEST(ComputationGrid, NumbersValueAndComputationNodesInVertexOrder) {
    const auto grid = make_grid_3x3();
    ASSERT_EQ(grid.nb_value_nodes(), 16u);
    // Every grid vertex is a value node, while computation nodes are only the 2 x 2 interior
    // vertices.
    ASSERT_EQ(grid.nb_computation_nodes(), 4u);
    for (index_t v = 0; v < 16; ++v) {
        const auto vertex = grid.vertex_indices(v);
        EXPECT_EQ(grid.value_node_from_grid_vertex_indices(vertex), v);
        EXPECT_EQ(grid.grid_vertex_indices_from_value_node(v), vertex);
    }
    // Interior vertices are numbered with i changing fastest, matching the vertex order.
    const std::array<std::array<index_t, 2>, 4> interior{
        {{1, 1}, {2, 1}, {1, 2}, {2, 2}}};
    for (index_t c = 0; c < 4; ++c) {
        EXPECT_EQ(grid.grid_vertex_indices_from_computation_node(c),
                  interior[c]);
        EXPECT_EQ(grid.computation_node_from_grid_vertex_indices(interior[c]),
                  c);
    }
    // A border vertex such as (0, 1) has no computation node, so the lookup returns an empty
    // result.
    EXPECT_FALSE(grid.computation_node_from_grid_vertex_indices({0, 1}));
    // Ids one past the last value node or computation node must throw std::out_of_range from the
    // hash map's at.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { grid.grid_vertex_indices_from_value_node(16); },
             [&] { grid.grid_vertex_indices_from_computation_node(4); }}) {
        test::expect_error_start<std::out_of_range>(
            call, "absl::container_internal::raw_hash_map<>::at");
    }
}

TEST(ComputationGrid, BorderDerivativesFollowTheEdgesOutsideTheCorners) {
    const auto grid = make_grid_3x3();
    // The 12 border vertices minus the 4 corners leave 8 border derivatives.
    EXPECT_EQ(grid.nb_border_derivatives(), 8u);
    const auto& derivatives = grid.border_value_nodes_derivatives();
    ASSERT_EQ(derivatives.size(), 8u);
    for (const auto& entry : derivatives) {
        const auto vertex =
            grid.grid_vertex_indices_from_value_node(entry.first);
        const bool on_bottom_or_top = vertex[1] == 0 || vertex[1] == 3;
        ASSERT_EQ(entry.second.size(), 1u);
        // Direction 0 is (1, 0), direction 1 is (0, 1).
        EXPECT_EQ(entry.second[0], on_bottom_or_top ? 0u : 1u)
            << vertex[0] << " " << vertex[1];
        // No entry may have both indices equal to 0 or 3, so corners never appear.
        EXPECT_NE(vertex[0] % 3 == 0 && vertex[1] % 3 == 0, true);
    }
}

TEST(ComputationGrid, InactiveCornerCellRenumbersNodes) {
    auto grid = make_grid_3x3();
    // An empty set of inactive cells changes nothing.
    grid.set_inactive_cells({});
    EXPECT_EQ(grid.nb_value_nodes(), 16u);

    grid.set_inactive_cells({{0, 0}});
    EXPECT_FALSE(grid.is_cell_active({0, 0}));
    EXPECT_TRUE(grid.is_cell_active({1, 0}));
    EXPECT_EQ(grid.nb_active_cells(), 8u);
    // Vertex (0, 0) belongs only to cell (0, 0), so it is dropped. Interior vertex (1, 1) is a
    // corner of that cell, so it loses its computation node (4 to 3).
    EXPECT_EQ(grid.nb_value_nodes(), 15u);
    EXPECT_EQ(grid.nb_computation_nodes(), 3u);
    EXPECT_FALSE(grid.value_node_from_grid_vertex_indices({0, 0}));
    // Value nodes are renumbered densely, so (1, 0) moves from 1 to 0.
    EXPECT_EQ(grid.value_node_from_grid_vertex_indices({1, 0}), 0u);
    EXPECT_FALSE(grid.computation_node_from_grid_vertex_indices({1, 1}));
}

TEST(ComputationGrid, CellsLeftWithoutComputationNodeAreInactivatedInTurn) {
    // 4 x 1 cells have no interior vertex: every cell loses its computation
    // node corner once any cell is inactive... there is none to begin with,
    // so inactivating one cell inactivates them all.
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 1}, {1., 1.}};
    ASSERT_EQ(grid.nb_computation_nodes(), 0u);
    grid.set_inactive_cells({{0, 0}});
    // Once no cells are active, no value nodes remain.
    EXPECT_EQ(grid.nb_active_cells(), 0u);
    EXPECT_EQ(grid.nb_value_nodes(), 0u);
}

TEST(ComputationGrid, FloodFillFromTheBorderStopsAtTheGivenCells) {
    // 5 x 5 cells; a ring of boundary cells around the centre cell (2, 2).
    ComputationGrid2D grid{Point2D{{0., 0.}}, {5, 5}, {1., 1.}};
    ComputationGrid2D::CellSet ring;
    for (index_t i = 1; i <= 3; ++i) {
        for (index_t j = 1; j <= 3; ++j) {
            if (i != 2 || j != 2) {
                ring.insert({i, j});
            }
        }
    }
    grid.inactivate_cells_outside_voi(ring);
    // The flood fill from the border stops at the 8 ring cells and does not reach the centre,
    // leaving 9 active cells covering vertices (1..4, 1..4). That gives 16 value nodes and 4
    // interior computation nodes.
    EXPECT_EQ(grid.nb_active_cells(), 9u);
    EXPECT_TRUE(grid.is_cell_active({2, 2}));
    EXPECT_TRUE(grid.is_cell_active({1, 1}));
    EXPECT_FALSE(grid.is_cell_active({0, 2}));
    EXPECT_EQ(grid.nb_computation_nodes(), 4u);
    EXPECT_EQ(grid.nb_value_nodes(), 16u);

    auto everything = make_grid_3x3();
    // Without stopping cells the flood fill reaches every cell.
    everything.inactivate_cells_outside_voi({});
    EXPECT_EQ(everything.nb_value_nodes(), 0u);
    EXPECT_EQ(everything.nb_computation_nodes(), 0u);
}

TEST(ComputationGrid, RemovingAComputationNodeKeepsIdsDense) {
    auto grid = make_grid_3x3();
    grid.remove_computation_node({0, 0});
    // (0, 0) is not a computation node, so removing it leaves the count at 4.
    EXPECT_EQ(grid.nb_computation_nodes(), 4u);
    grid.remove_computation_node({1, 1});
    EXPECT_EQ(grid.nb_computation_nodes(), 3u);
    // The last node, (2, 2), takes over id 0 from the removed (1, 1), so the ids stay 0 to 2.
    EXPECT_EQ(grid.grid_vertex_indices_from_computation_node(0),
              (std::array<index_t, 2>{2, 2}));
    EXPECT_EQ(grid.computation_node_from_grid_vertex_indices({2, 2}), 0u);
    // Removing a computation node leaves value nodes unchanged.
    EXPECT_EQ(grid.value_node_from_grid_vertex_indices({1, 1}), 5u);
}

TEST(ComputationGrid, NodeValuesBindOnFirstUse) {
    auto grid = make_grid_3x3();
    EXPECT_FALSE(grid.node_values_are_set());
    try {
        // Reading a value before any has been set must throw.
        grid.get_node_value(0);
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "[ComputationGrid::get_node_value] No node value has been "
                     "set or computed on the computation grid.");
    }
    {
        const LogCapture capture;
        // Two sets without a name log the default-name message only once.
        grid.set_node_value(5, 2.5);
        grid.set_node_value(6, 3.5);
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Logger::Level::info);
        EXPECT_EQ(lines[0].message,
                  "[ComputationGrid::set_node_value] No name was given for "
                  "node value attribute, default name will be used.");
    }
    EXPECT_EQ(grid.node_values_attribute_name(), "quarn_computed_node_value");
    EXPECT_EQ(grid.get_node_value(5), 2.5);
    // Nodes that were never set read as NaN.
    EXPECT_TRUE(std::isnan(grid.get_node_value(0)));
    // Value node 16 does not exist, so the set throws from the hash map's at.
    test::expect_error_start<std::out_of_range>(
        [&] { grid.set_node_value(16, 0.); },
        "absl::container_internal::raw_hash_map<>::at");

    grid.grid_vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, int>("ints", 0);
    // Renaming the node values to an existing attribute with a different storage must throw.
    test::expect_error_start(
        [&] { grid.set_node_values_attribute_name("ints"); },
        "[AttributeManager::find_or_create_attribute] Do not instantiate an "
        "attribute if an instantiated attribute of the same name with "
        "different storage already exists.");
}

// One test case: a label for output, the isovalue, and whether it should cross cell (1, 1).
struct IsovalueCase {
    std::string name;
    double isovalue;
    bool crosses;
};
// Prints the case label in gtest messages instead of raw bytes.
void PrintTo(const IsovalueCase& c, std::ostream* os) { *os << c.name; }
class ComputationGridIsovalueTest
    : public ::testing::TestWithParam<IsovalueCase> {};

TEST_P(ComputationGridIsovalueTest, CrossesBetweenTheCornerValues) {
    auto grid = make_grid_3x3();
    grid.set_node_values_attribute_name("f");
    // Corners of cell (1, 1): vertices 5, 6, 9, 10 -> values 1, 2, 3, 4.
    const std::array<index_t, 4> corners{5, 6, 9, 10};
    for (index_t c = 0; c < 4; ++c) {
        grid.set_node_value(corners[c], c + 1.);
    }
    // The corner values span 1 to 4, and both ends count as crossing, as the "lowest" and
    // "highest" cases show.
    EXPECT_EQ(grid.isovalue_goes_through_cell({1, 1}, GetParam().isovalue),
              GetParam().crosses);
    grid.set_inactive_cells({{1, 1}});
    // An inactive cell is never crossed, whatever the isovalue.
    EXPECT_FALSE(grid.isovalue_goes_through_cell({1, 1}, GetParam().isovalue));
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ComputationGridIsovalueTest, ::testing::Values(
    IsovalueCase{"inside",       2.5, true},
    IsovalueCase{"lowest",       1.,  true},
    IsovalueCase{"highest",      4.,  true},
    IsovalueCase{"below",        0.5, false},
    IsovalueCase{"above",        4.5, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(ComputationGrid, MovedGridKeepsItsNodes) {
    auto grid = make_grid_3x3();
    grid.set_inactive_cells({{0, 0}});
    ComputationGrid2D moved{std::move(grid)};
    // The moved-to grid keeps the inactive corner cell.
    EXPECT_EQ(moved.nb_value_nodes(), 15u);
    moved.set_inactive_cells({{2, 2}});
    // Inactivating cell (2, 2) drops vertex (3, 3), which only that cell used.
    EXPECT_EQ(moved.nb_value_nodes(), 14u);
    ComputationGrid3D from_light{
        LightRegularGrid3D{Point3D{{0., 0., 0.}}, {2, 2, 2}, {1., 1., 1.}}};
    // 2 x 2 x 2 cells give 3^3 = 27 vertices, of which only (1, 1, 1) is interior.
    EXPECT_EQ(from_light.nb_value_nodes(), 27u);
    EXPECT_EQ(from_light.nb_computation_nodes(), 1u);
    EXPECT_EQ(ComputationGrid3D::native_extension_static(), "qn_lrgd3d");
}

}  // namespace
}  // namespace quarn
