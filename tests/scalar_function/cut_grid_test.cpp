// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/cut_grid.hpp"

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>

#include "error_expectations.hpp"
#include "scalar_function/cut_grid_helpers.hpp"

namespace quarn {
namespace {

using Grid2 = test::TestCutGrid<2>;

// 3 x 3 unit cells: B = 16 grid value nodes, vertex index = i + 4 j.
Grid2 make_grid_3x3() { return Grid2{{3, 3}, {1., 1.}}; }

TEST(CutGrid, GhostNodesAreNumberedAfterTheGridValueNodes) {
    auto grid = make_grid_3x3();
    // Two ghost vertices become nodes 16 and 17, numbered after the 16 grid value nodes of the 4 x
    // 4 vertices, so there are 18 value nodes in all; a ghost value nobody has set reads 0.
    grid.set_ghost_vertices({{1, 1}, {2, 2}});
    EXPECT_EQ(grid.nb_value_nodes(), 18u);
    EXPECT_EQ(grid.nb_ghost_nodes(), 2u);
    EXPECT_EQ(grid.get_node_value(16), 0.);
    grid.set_node_value(17, 2.5);
    EXPECT_EQ(grid.get_node_value(17), 2.5);
    // Grid value nodes go to the node-value attribute.
    grid.set_node_value(5, 1.5);
    EXPECT_EQ(grid.get_node_value(5), 1.5);
    EXPECT_EQ(grid.node_values_attribute_name(), "quarn_computed_node_value");
    // Id 18 maps to additional node 18 - 16 = 2, which equals the ghost count, so setting it
    // fails; reading it fails too, with a message that starts the same way.
    test::expect_error_start(
        [&] { grid.set_node_value(18, 1.); },
        "[CutGrid::set_additional_node_value] Current number of additional "
        "value nodes is 2, cannot set value on additional node with id 2");
    test::expect_error_start(
        [&] { grid.get_node_value(18); },
        "[CutGrid::set_additional_node_value] Current number of additional "
        "value nodes is 2, cannot get value on additional node with id 2");
}

TEST(CutGrid, GridValueNodesNeedNodeValues) {
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({{1, 1}});
    // No grid node value has been set here, so reading grid node 3 fails in
    // ComputationGrid::get_node_value, while ghost node 16 already reads 0.
    test::expect_error_start([&] { grid.get_node_value(3); },
                             "[ComputationGrid::get_node_value]");
    EXPECT_EQ(grid.get_node_value(16), 0.);
}

TEST(CutGrid, ShrinkingKeepsTheFirstGhostValues) {
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({{1, 1}, {2, 2}});
    grid.set_node_value(16, 3.5);
    // Shrinking from two ghosts to one keeps ghost 16's 3.5. Growing to three keeps it again and
    // gives the new ghost 18 the value 0.
    grid.set_nb_ghost_nodes(1);
    EXPECT_EQ(grid.nb_value_nodes(), 17u);
    EXPECT_EQ(grid.get_node_value(16), 3.5);
    grid.set_nb_ghost_nodes(3);
    EXPECT_EQ(grid.get_node_value(16), 3.5);
    EXPECT_EQ(grid.get_node_value(18), 0.);
}

TEST(CutGrid, StencilCentreIsTheNodeItself) {
    const auto grid = make_grid_3x3();
    // Offset 1 is the middle of the three stencil positions and returns the given id unchanged,
    // even 99, which is no node of this grid.
    EXPECT_EQ(grid.value_node_surrounding_ghost_node_id(
                  99, internal::derivative_direction<2>(2), 1),
              99u);
}

// One ghost vertex and the derivative direction indices its stencil is expected to list, in order.
struct GhostStencilCase {
    std::string name;
    std::array<index_t, 2> vertex;
    std::vector<index_t> directions;
};
// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const GhostStencilCase& c, std::ostream* os) { *os << c.name; }
class CutGridGhostStencilTest
    : public ::testing::TestWithParam<GhostStencilCase> {};

// A ghost node whose duplicate is every cell around its vertex gets the
// directions whose two neighbours exist, each read from the grid value node
// of the neighbour vertex.
TEST_P(CutGridGhostStencilTest, ListsTheDirectionsThatStayInTheGrid) {
    const auto& c = GetParam();
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({c.vertex});
    grid.compute_ghost_nodes_derivatives();
    const auto& derivatives = grid.ghost_nodes_derivatives();
    // A vertex with no usable direction gets no map entry at all, rather than an empty list, so
    // the map holds either zero entries or one.
    ASSERT_EQ(derivatives.size(), c.directions.empty() ? 0u : 1u);
    if (c.directions.empty()) {
        return;
    }
    // The single ghost is node 16, right after the 16 grid value nodes.
    ASSERT_EQ(derivatives.at(16), c.directions);
    for (const auto d : c.directions) {
        const auto& direction =
            internal::derivative_direction<2>(static_cast<local_index_t>(d));
        for (const signed_index_t s : {-1, 1}) {
            // Offsets 0 and 2 are the stencil ends at -1 and +1. For s = -1 the cast of the
            // negative step wraps, and the unsigned addition wraps back, giving vertex - step.
            const auto node = grid.value_node_surrounding_ghost_node_id(
                16, direction, static_cast<local_index_t>(s + 1));
            const std::array<index_t, 2> neighbour{
                c.vertex[0] + static_cast<index_t>(s * direction[0]),
                c.vertex[1] + static_cast<index_t>(s * direction[1])};
            EXPECT_EQ(node, grid.vertex_index(neighbour)) << d << " " << s;
        }
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, CutGridGhostStencilTest, ::testing::Values(
    GhostStencilCase{"interior",          {1, 1}, {0, 1, 2, 3}},
    GhostStencilCase{"low_border",        {0, 1}, {1}},
    GhostStencilCase{"high_border_x",     {3, 1}, {1}},
    GhostStencilCase{"high_border_y",     {2, 3}, {0}},
    GhostStencilCase{"corner",            {3, 3}, {}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(CutGrid, GhostNodeOfNoCellGetsNoDirection) {
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({{1, 1}, {2, 2}});
    // Ghost 16, at vertex (1, 1), is marked as belonging to no cell. It gets no direction and no
    // stencil neighbour, while ghost 17 at interior vertex (2, 2) still lists all four directions.
    grid.detached_ghosts.insert(16);
    grid.compute_ghost_nodes_derivatives();
    EXPECT_EQ(grid.ghost_nodes_derivatives().count(16), 0u);
    EXPECT_EQ(grid.ghost_nodes_derivatives().at(17).size(), 4u);
    EXPECT_FALSE(grid.value_node_surrounding_ghost_node_id(
        16, internal::derivative_direction<2>(0), 0));
}

// The ghost ids are B + k: a change of B (new inactive cells) or of the ghost
// count leaves the listed stencils meaningless, so they are dropped.
TEST(CutGrid, ChangesOfTheNodeSetsDropTheGhostDerivatives) {
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({{1, 1}, {2, 2}});
    grid.compute_ghost_nodes_derivatives();
    ASSERT_EQ(grid.ghost_nodes_derivatives().size(), 2u);
    // An empty inactive set leaves B at 16, so the stencils stay.
    grid.set_inactive_cells({});
    EXPECT_EQ(grid.ghost_nodes_derivatives().size(), 2u);
    // Inactivating corner cell (2, 0) takes vertex (3, 0), which belongs to no other cell, out of
    // the value nodes. B becomes 15 and the ghosts are renumbered 15 and 16.
    grid.set_inactive_cells({{2, 0}});
    EXPECT_TRUE(grid.ghost_nodes_derivatives().empty());
    EXPECT_EQ(grid.nb_value_nodes(), 15u + 2u);

    grid.compute_ghost_nodes_derivatives();
    ASSERT_FALSE(grid.ghost_nodes_derivatives().empty());
    // Even resetting the ghost count to the 2 it already has drops the stencils.
    grid.set_nb_ghost_nodes(2);
    EXPECT_TRUE(grid.ghost_nodes_derivatives().empty());
}

TEST(CutGrid, IsovalueGoesThroughActiveCompleteDuplicates) {
    auto grid = make_grid_3x3();
    grid.set_ghost_vertices({{1, 1}});
    for (index_t node = 0; node < 16; ++node) {
        grid.set_node_value(node, 1.);
    }
    // Cell (1, 1): corners 1, 1, 1 and the ghost node at corner 0.
    grid.corner_node_overrides[{{1, 1}, 0}] = 16;
    // Cell (1, 1) now has corner values {3, 1, 1, 1}. 2 lies inside [1, 3]; the bound 3 itself
    // counts as crossed; 3.5 does not. Cell (0, 0) has only 1s, so 2 misses it.
    grid.set_node_value(16, 3.);
    EXPECT_TRUE(grid.isovalue_goes_through_cell({1, 1}, 2.));
    EXPECT_TRUE(grid.isovalue_goes_through_cell_duplicate({1, 1}, 0, 3.));
    EXPECT_FALSE(grid.isovalue_goes_through_cell({1, 1}, 3.5));
    EXPECT_FALSE(grid.isovalue_goes_through_cell({0, 0}, 2.));
    // Duplicate 1 does not exist: inactive.
    EXPECT_FALSE(grid.isovalue_goes_through_cell_duplicate({1, 1}, 1, 2.));

    // Once corner 3 of duplicate 0 has no node, the cell no longer counts as crossed, whatever the
    // other corners hold.
    grid.missing_corner_nodes.insert({{1, 1}, 3});
    EXPECT_FALSE(grid.isovalue_goes_through_cell({1, 1}, 2.));
}

TEST(CutGrid, InactiveCellHasNoIsovalueCrossing) {
    auto grid = make_grid_3x3();
    for (index_t node = 0; node < 16; ++node) {
        grid.set_node_value(node, static_cast<double>(node));
    }
    // Node values equal their ids, so cell (1, 0) has corners at vertices 1, 2, 5 and 6, and 2.5
    // lies between 1 and 6.
    ASSERT_TRUE(grid.isovalue_goes_through_cell({1, 0}, 2.5));
    grid.set_inactive_cells({{1, 0}});
    EXPECT_FALSE(grid.isovalue_goes_through_cell({1, 0}, 2.5));
}

}  // namespace
}  // namespace quarn
