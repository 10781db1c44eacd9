// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/cut_grid_scalar_function.hpp"

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>

#include "scalar_function/cut_grid_helpers.hpp"

namespace quarn {
namespace {

// 4 x 4 cells of 1 x 0.5 whose grid nodes hold x + 2 y (world coordinates):
// the field is linear, so every evaluation is exact.
class CutGridScalarFunctionTest : public ::testing::Test {
protected:
    CutGridScalarFunctionTest() {
        for (index_t v = 0; v < grid_.nb_grid_vertices(); ++v) {
            const auto point = grid_.grid_point(grid_.vertex_indices(v));
            grid_.set_node_value(*grid_.value_node_from_grid_vertex_indices(
                                     grid_.vertex_indices(v)),
                                 point.value(0) + 2. * point.value(1));
        }
    }
    Point2D world(double i, double j) const {
        return Point2D{{i * 1., j * 0.5}};
    }
    static void expect_gradient(const std::optional<Vector2D>& gradient) {
        ASSERT_TRUE(gradient);
        EXPECT_NEAR(gradient->value(0), 1., 1e-12);
        EXPECT_NEAR(gradient->value(1), 2., 1e-12);
    }

    test::TestCutGrid<2> grid_{{4, 4}, {1., 0.5}};
    CutGridScalarFunction2D function_{grid_};
};

TEST_F(CutGridScalarFunctionTest, ReproducesALinearFieldInsideCells) {
    for (const auto& p : {std::array<double, 2>{0.2, 0.3},
                          {1.5, 2.25},
                          {3.9, 3.99},
                          {2., 1.}}) {
        const CutGrid2D::CellIndices cell{static_cast<index_t>(p[0]),
                                          static_cast<index_t>(p[1])};
        const auto point = world(p[0], p[1]);
        const auto value = function_.value(point, cell, 0);
        ASSERT_TRUE(value);
        EXPECT_NEAR(*value, point.value(0) + 2. * point.value(1), 1e-12);
        expect_gradient(function_.gradient_value(point, cell, 0));
    }
    EXPECT_EQ(function_.value({2, 3}), 2. + 2. * 1.5);
}

TEST_F(CutGridScalarFunctionTest, VertexGradientsAtComputationNodesOnly) {
    for (index_t v = 0; v < grid_.nb_grid_vertices(); ++v) {
        const auto vertex = grid_.vertex_indices(v);
        if (grid_.computation_node_from_grid_vertex_indices(vertex)) {
            expect_gradient(function_.gradient_value(vertex));
        } else {
            EXPECT_FALSE(function_.gradient_value(vertex));
        }
    }
}

TEST_F(CutGridScalarFunctionTest, CellGradientInterpolatesVertexGradients) {
    // Four computation-node corners: the interpolated vertex gradients.
    expect_gradient(function_.gradient_value(world(1.3, 1.6), {1, 1}));
    // Border corners: the gradient of the interpolation in duplicate 0.
    const auto point = world(0.3, 2.6);
    const auto gradient = function_.gradient_value(point, {0, 2});
    const auto in_duplicate = function_.gradient_value(point, {0, 2}, 0);
    expect_gradient(gradient);
    ASSERT_TRUE(in_duplicate);
    EXPECT_EQ(gradient->value(0), in_duplicate->value(0));
    EXPECT_EQ(gradient->value(1), in_duplicate->value(1));
}

TEST_F(CutGridScalarFunctionTest, EmptyWhereNodesAreMissing) {
    grid_.set_inactive_cells({{0, 0}});
    // The far corner of the inactive corner cell is no value node any more.
    EXPECT_FALSE(function_.value({0, 0}));
    EXPECT_FALSE(function_.value(world(0.5, 0.5), {0, 0}, 0));
    EXPECT_FALSE(function_.gradient_value(world(0.5, 0.5), {0, 0}));
    EXPECT_FALSE(function_.gradient_value(world(0.5, 0.5), {0, 0}, 0));

    grid_.missing_corner_nodes.insert({{2, 2}, 1});
    EXPECT_FALSE(function_.value(world(2.5, 2.5), {2, 2}, 0));
    EXPECT_FALSE(function_.gradient_value(world(2.5, 2.5), {2, 2}, 0));
    EXPECT_FALSE(function_.value(world(2.5, 2.5), {2, 2}, 1));
}

// A cut cell whose duplicate lacks the node one step up from its low corner:
// that corner has no vertex gradient (no error), and the cell below it falls
// back to the gradient of its own interpolation.
TEST_F(CutGridScalarFunctionTest, MissingNeighbourGivesNoVertexGradient) {
    grid_.cells_reported_cut.insert({2, 2});
    grid_.missing_corner_nodes.insert({{2, 2}, 1});
    EXPECT_FALSE(function_.gradient_value(CutGrid2D::VertexIndices{2, 2}));
    const auto point = world(1.5, 1.5);
    expect_gradient(function_.gradient_value(point, {1, 1}));
    // A cut cell gives no single gradient.
    EXPECT_FALSE(function_.gradient_value(world(2.5, 2.5), {2, 2}));
}

TEST(CutGridScalarFunction, CutCellHasNoPlainGradientEvenWhenComplete) {
    FaultCutGrid2D grid{Point2D{{0., 0.}},
                        {4, 4},
                        {1., 1.},
                        Point2D{{1.5, 0.}},
                        Vector2D{std::array<double, 2>{1., 0.}}};
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        grid.set_node_value(node, 1.);
    }
    const CutGridScalarFunction2D function{grid};
    ASSERT_TRUE(grid.is_cell_cut({1, 1}));
    EXPECT_TRUE(function.gradient_value(Point2D{{1.2, 1.5}}, {1, 1}, 0));
    EXPECT_TRUE(function.gradient_value(Point2D{{1.2, 1.5}}, {1, 1}, 1));
    EXPECT_FALSE(function.gradient_value(Point2D{{1.2, 1.5}}, {1, 1}));
}

}  // namespace
}  // namespace quarn
