// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/scalar_function_evaluation.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>

#include "error_expectations.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

// Writes f at every grid vertex into the attribute "f" and binds it as the
// grid's node values.
template <index_t dimension>
void set_field(ComputationGrid<dimension>& grid,
               const std::function<double(const Point<dimension>&)>& f) {
    // The attribute is created with NaN as its default, and the loop below then fills every grid
    // vertex.
    auto values = grid.grid_vertex_attribute_manager()
                      .template find_or_create_attribute<VariableAttribute>(
                          "f", std::nan(""));
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        // Each vertex id is turned into its grid indices and then into its position, so the
        // attribute holds f sampled exactly at the vertices.
        values->set_value(v, f(grid.grid_point(grid.vertex_indices(v))));
    }
    // Binding "f" as the node-value attribute is what evaluate_scalar_function reads;
    // NeedsNodeValues below shows the error raised when nothing is bound.
    grid.set_node_values_attribute_name("f");
}

// A bilinear field, which bilinear interpolation reproduces exactly, with
// its gradient.
double bilinear(const Point2D& p) {
    // At (2, 0): 1 + 4 - 0 + 0 = 5.
    return 1. + 2. * p.value(0) - 3. * p.value(1) +
           0.5 * p.value(0) * p.value(1);
}
Vector2D bilinear_gradient(const Point2D& p) {
    // These are the partial derivatives of bilinear; at (2, 0) they give (2 + 0, -3 + 1) = (2,
    // -2).
    return Vector2D{{2. + 0.5 * p.value(1), -3. + 0.5 * p.value(0)}};
}

// 4 x 3 cells of 0.5 x 2 from (1, -2), the corner cell (3, 2) inactive.
ComputationGrid2D make_grid_with_inactive_corner() {
    // The grid spans x in [1, 3] (4 cells of 0.5) and y in [-2, 4] (3 cells of 2), so the inactive
    // cell (3, 2) covers x in [2.5, 3] and y in [2, 4].
    ComputationGrid2D grid{Point2D{{1., -2.}}, {4, 3}, {0.5, 2.}};
    grid.set_inactive_cells({{3, 2}});
    return grid;
}

// has_value says whether evaluation must return a sample or an empty optional at point.
struct EvaluationCase {
    std::string name;
    Point2D point;
    bool has_value;
};
// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const EvaluationCase& c, std::ostream* os) { *os << c.name; }
class ScalarFunctionEvaluationTest
    : public ::testing::TestWithParam<EvaluationCase> {};

// The cases probe the rules: (2.5, 3) lies on the left face of the inactive cell, where cell (2,
// 2) is still active, so it gets a value; (3, 4) is the far corner and touches only the inactive
// cell; (0.9, 0) and (1.5, 4.1) lie just outside x >= 1 and y <= 4.
TEST_P(ScalarFunctionEvaluationTest, ReproducesABilinearFieldOnActiveCells) {
    const auto& c = GetParam();
    auto grid = make_grid_with_inactive_corner();
    set_field<2>(grid, bilinear);
    // The result is an optional; it is empty outside the grid and where no active cell contains
    // the point.
    const auto sample = evaluate_scalar_function(grid, c.point);
    ASSERT_EQ(sample.has_value(), c.has_value);
    if (!c.has_value) {
        return;
    }
    // The 1e-12 tolerance works only because a bilinear field lies inside the interpolation space,
    // so no discretisation error remains.
    EXPECT_NEAR(sample->value, bilinear(c.point), 1e-12);
    const auto expected = bilinear_gradient(c.point);
    for (local_index_t axis = 0; axis < 2; ++axis) {
        EXPECT_NEAR(sample->gradient.value(axis), expected.value(axis), 1e-12);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ScalarFunctionEvaluationTest, ::testing::Values(
    EvaluationCase{"inside_a_cell",              Point2D{{1.3, -1.1}},  true},
    EvaluationCase{"on_an_interior_vertex",      Point2D{{2., 0.}},     true},
    EvaluationCase{"on_the_grid_border",         Point2D{{1.75, 4.}},   true},
    EvaluationCase{"on_the_grid_origin",         Point2D{{1., -2.}},    true},
    EvaluationCase{"beside_an_inactive_cell",    Point2D{{2.5, 3.}},    true},
    EvaluationCase{"inside_an_inactive_cell",    Point2D{{2.75, 3.}},   false},
    EvaluationCase{"far_corner_of_that_cell",    Point2D{{3., 4.}},     false},
    EvaluationCase{"left_of_the_grid",           Point2D{{0.9, 0.}},    false},
    EvaluationCase{"above_the_grid",             Point2D{{1.5, 4.1}},   false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(ScalarFunctionEvaluation, SharedFacesTakeTheMeanOfTheActiveCells) {
    // f = x^2 on unit cells: the one-sided slopes at x = 2 are 3 and 5.
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 4}, {1., 1.}};
    // On unit cells f takes 1, 4 and 9 at x = 1, 2 and 3, so the left cell's slope is 4 - 1 = 3
    // and the right cell's is 9 - 4 = 5.
    const auto square = [](const Point2D& p) {
        return p.value(0) * p.value(0);
    };
    set_field<2>(grid, square);
    const Point2D on_face{{2., 0.5}};
    // x = 2 is the face shared by cells (1, 0) and (2, 0), so the result is the mean (3 + 5) / 2 =
    // 4.
    EXPECT_NEAR(evaluate_scalar_function(grid, on_face)->gradient.value(0), 4.,
                1e-12);

    // With the cell on the left inactive, only the right one counts.
    grid.set_inactive_cells({{1, 0}});
    // With cell (1, 0) inactive, the point lies only on cell (2, 0).
    const auto sample = evaluate_scalar_function(grid, on_face);
    ASSERT_TRUE(sample.has_value());
    // The value stays exact, 2^2 = 4, because the point is on a vertex line along x.
    EXPECT_NEAR(sample->value, 4., 1e-12);
    EXPECT_NEAR(sample->gradient.value(0), 5., 1e-12);
    // f does not depend on y, so both one-sided y slopes are zero.
    EXPECT_NEAR(sample->gradient.value(1), 0., 1e-12);
}

TEST(ScalarFunctionEvaluation, ReproducesATrilinearFieldIn3D) {
    // The grid spans x in [-1, 2], y in [0, 2] and z in [2, 6].
    ComputationGrid3D grid{Point3D{{-1., 0., 2.}}, {3, 4, 2}, {1., 0.5, 2.}};
    // Each term is at most linear in every coordinate, so trilinear interpolation reproduces this
    // field and its gradient exactly.
    const auto f = [](const Point3D& p) {
        return p.value(0) - 2. * p.value(1) + 3. * p.value(2) +
               p.value(0) * p.value(1) * p.value(2);
    };
    set_field<3>(grid, f);
    // (0, 1, 4) lies exactly on a grid vertex, and the other two points lie inside cells.
    for (const auto& p : {Point3D{{-0.3, 1.2, 3.1}}, Point3D{{1.9, 0.1, 5.9}},
                          Point3D{{0., 1., 4.}}}) {
        const auto sample = evaluate_scalar_function(grid, p);
        ASSERT_TRUE(sample.has_value()) << p.string();
        const double x = p.value(0);
        const double y = p.value(1);
        const double z = p.value(2);
        EXPECT_NEAR(sample->value, f(p), 1e-12);
        EXPECT_NEAR(sample->gradient.value(0), 1. + y * z, 1e-12);
        EXPECT_NEAR(sample->gradient.value(1), -2. + x * z, 1e-12);
        EXPECT_NEAR(sample->gradient.value(2), 3. + x * y, 1e-12);
    }
    // z = 1.9 is below the grid origin at z = 2, so no sample comes back.
    EXPECT_FALSE(evaluate_scalar_function(grid, Point3D{{0., 0., 1.9}}));
}

TEST(ScalarFunctionEvaluation, MatchesTheComputedFieldAtItsDataPoints) {
    // A linear field has no curvature: the computation reproduces it, and
    // the evaluation gives it back anywhere with its gradient.
    ComputationGrid2D grid{Point2D{{0., 0.}}, {8, 8}, {0.5, 0.5}};
    test::VectorConstraints<2> data;
    const auto field = [](double x, double y) { return 1. + 2. * x - y; };
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            const double x = 0.3 + 0.5 * i;
            // The 0.03 i shift keeps the points off a regular lattice.
            const double y = 0.2 + 0.5 * j + 0.03 * i;
            data.add(Point2D{{x, y}}, field(x, y), 1.);
        }
    }
    FDMCurvatureMinimization2D minimization{grid, data};
    // The evaluation below succeeds only if this call leaves "computed" bound as the grid's node
    // values.
    minimization.compute_scalar_function("computed");
    const auto sample = evaluate_scalar_function(grid, Point2D{{2.1, 3.7}});
    ASSERT_TRUE(sample.has_value());
    // The tolerances are looser than in the tests above because the field comes from an iterative
    // least-squares solve.
    EXPECT_NEAR(sample->value, field(2.1, 3.7), 1e-4);
    EXPECT_NEAR(sample->gradient.value(0), 2., 1e-3);
    EXPECT_NEAR(sample->gradient.value(1), -1., 1e-3);
}

TEST(ScalarFunctionEvaluation, NeedsNodeValues) {
    // No attribute is bound on this grid, so evaluation must throw, and only the start of the
    // message is checked.
    const ComputationGrid2D grid{Point2D{{0., 0.}}, {2, 2}, {1., 1.}};
    test::expect_error_start(
        [&grid] {
            evaluate_scalar_function(grid, Point2D{{0.5, 0.5}});
        },
        "[evaluate_scalar_function] No node value has been set or computed");
}

}  // namespace
}  // namespace quarn
