// SPDX-License-Identifier: MIT
// The multilevel solve on cut grids: the ghost nodes and the locked values
// of a faulted grid give the least-squares solution of the rows the
// LinearSolver path writes, and an uncut cut grid the plain front end's
// field.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/cut_grid_fdm_curvature_minimization_front_end.hpp>

#include "scalar_function/cut_grid_helpers.hpp"
#include "scalar_function/exact_solution.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;
using Options = FDMCurvatureMinimizationOptions;

// A tolerance of 1e-12, which the summary's estimated_error is later checked against.
Options multilevel_options() {
    Options options;
    options.method = Options::Method::multilevel;
    options.tolerance = 1e-12;
    return options;
}

// The cut-grid implementation with its LinearSolver system open, so that
// the tests can solve the normal equations exactly.
template <index_t dimension>
class InspectedCut : public CutGridFDMCurvatureMinimization<dimension>::Impl {
public:
    InspectedCut(CutGrid<dimension>& grid,
                 const DataConstraintsManager<dimension>& constraints)
        : CutGridFDMCurvatureMinimization<dimension>::Impl{grid, constraints} {}

    /// After compute_scalar_function: the least-squares solution of the
    /// assembled rows, the locked values held.
    std::vector<double> exact_solution() const {
        // Gives one value per unknown, grid value nodes first and then ghost nodes; the rows are
        // there only after compute_scalar_function has run.
        return test::exact_least_squares_solution(this->solver());
    }
};

// A grid of uneven cell counts cut by a slanted fault through its middle;
// the field is a wave plus a jump of 0.5 across the fault.
template <index_t dimension>
struct Faulted {
    FaultCutGrid<dimension> grid;
    VectorConstraints<dimension> data;
};

template <index_t dimension>
Faulted<dimension> faulted(index_t nb_cells) {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    Point<dimension> through;
    Vector<dimension> normal;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Uneven cell counts: nb_cells plus 2 per axis, so 24 gives 24 by 26 cells in 2D; the
        // lengths grow by 0.25 per axis.
        cells[axis] = nb_cells + 2 * axis;
        lengths[axis] = 1. + 0.25 * axis;
        // The fault passes 0.1 past the centre of each axis, 12.1 along axis 0 for 24 cells of
        // length 1.
        through.set_value(axis, 0.5 * cells[axis] * lengths[axis] + 0.1);
        // A normal of (1, -0.3[, -0.3]) makes the fault slant against every axis.
        normal.set_value(axis, axis == 0 ? 1. : -0.3);
    }
    Faulted<dimension> result{FaultCutGrid<dimension>{Point<dimension>{}, cells,
                                                      lengths, through, normal},
                              {}};
    // A fixed seed keeps the points and values the same on every run.
    std::mt19937 engine{11};
    std::uniform_real_distribution<double> unit{0., 1.};
    // 8 points per cell count in 2D (192 for 24) and 30 in 3D (300 for 10).
    const index_t nb_points = dimension == 2 ? 8 * nb_cells : 30 * nb_cells;
    for (index_t p = 0; p < nb_points; ++p) {
        Point<dimension> point;
        double value{0.};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            point.set_value(axis, cells[axis] * lengths[axis] * unit(engine));
            value += std::sin(0.5 * point.value(axis) + axis);
        }
        // fault_side, cast to double and scaled by 0.5, adds the jump across the fault.
        value += 0.5 * static_cast<double>(result.grid.fault_side(point));
        // The weights are drawn from [0.5, 1.5), so the rows are unevenly weighted.
        result.data.add(point, value, 0.5 + unit(engine));
    }
    return result;
}

struct FaultedCase {
    std::string name;
    index_t dimension;
    index_t nb_cells;
    bool has_boundary_value;
};
void PrintTo(const FaultedCase& c, std::ostream* os) { *os << c.name; }
class CutGridMultilevelTest : public ::testing::TestWithParam<FaultedCase> {};

template <index_t dimension>
void check_matches_exact_solution(const FaultedCase& c) {
    auto problem = faulted<dimension>(c.nb_cells);
    auto& grid = problem.grid;
    // Without ghost nodes the check would not cover the ghost part of the multilevel solve.
    ASSERT_GT(grid.nb_ghost_nodes(), 0u);

    // Built with default options; only its assembled rows are used, through exact_solution.
    InspectedCut<dimension> reference{grid, problem.data};
    if (c.has_boundary_value) {
        // Both solves get the same lock, so they pose the same problem.
        reference.add_boundary_value_condition(0.25);
    }
    reference.compute_scalar_function("reference");
    const auto exact = reference.exact_solution();

    CutGridFDMCurvatureMinimization<dimension> minimization{
        grid, problem.data, multilevel_options()};
    EXPECT_EQ(minimization.options().method, Options::Method::multilevel);
    if (c.has_boundary_value) {
        minimization.add_boundary_value_condition(0.25);
    }
    minimization.compute_scalar_function("multilevel");
    const auto& summary = minimization.summary();
    EXPECT_EQ(summary.method, "multilevel");
    EXPECT_TRUE(summary.field_is_computed);
    EXPECT_GE(summary.nb_levels, 2u);
    // The estimated error must reach the tolerance set in multilevel_options.
    EXPECT_LE(summary.estimated_error, 1e-12);
    EXPECT_LT(summary.nb_iterations, 100u);
    // Equal row counts show the two paths assembled problems of the same size.
    EXPECT_EQ(summary.nb_rows, reference.summary().nb_rows);
    EXPECT_EQ(summary.nb_curvature_rows, reference.summary().nb_curvature_rows);

    // The largest exact value scales the tolerance below, making it relative: 1e-6 of the field's
    // size.
    double largest{0.};
    for (const auto value : exact) {
        largest = std::max(largest, std::fabs(value));
    }
    // Both solves write to the same grid; this checks that the values read next are the multilevel
    // field and not the reference one.
    ASSERT_EQ(grid.node_values_attribute_name(), "multilevel");
    // Grid value nodes, then ghost nodes.
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        EXPECT_NEAR(grid.get_node_value(node), exact[node], 1e-6 * largest)
            << "node " << node;
    }
}

TEST_P(CutGridMultilevelTest, MatchesTheExactLeastSquaresSolution) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_matches_exact_solution<2>(c);
    } else {
        check_matches_exact_solution<3>(c);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ,
    CutGridMultilevelTest,
    ::testing::Values(FaultedCase{"Faulted2D", 2, 24, false},
                      FaultedCase{"Faulted2DBoundaryValue", 2, 24, true},
                      FaultedCase{"Faulted3D", 3, 10, false},
                      FaultedCase{"Faulted3DBoundaryValue", 3, 10, true}),
    [](const auto& case_info) { return case_info.param.name; });

// Without cuts or ghost nodes, the cut-grid rows are the plain ones: the
// same field as the plain front end's multilevel solve.
template <index_t dimension>
void check_uncut_matches_plain() {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Uneven counts: 20 by 23 cells in 2D, 9 by 12 by 15 in 3D, with lengths 1, 1.5 and 2.
        cells[axis] = (dimension == 2 ? 20 : 9) + 3 * axis;
        lengths[axis] = 1. + 0.5 * axis;
    }
    test::TestCutGrid<dimension> cut_grid{cells, lengths};
    // Called although no ghost vertices are set on this grid.
    cut_grid.compute_ghost_nodes_derivatives();
    ComputationGrid<dimension> plain_grid{Point<dimension>{}, cells, lengths};
    VectorConstraints<dimension> data;
    std::mt19937 engine{5};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (index_t p = 0; p < 120; ++p) {
        Point<dimension> point;
        double value{0.};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            point.set_value(axis, cells[axis] * lengths[axis] * unit(engine));
            value += std::cos(0.3 * point.value(axis) * (axis + 1));
        }
        data.add(point, value, 1.);
    }
    CutGridFDMCurvatureMinimization<dimension> cut{cut_grid, data};
    // Options are set after construction here but passed to the plain constructor, so both ways of
    // setting them are used.
    cut.set_options(multilevel_options());
    cut.compute_scalar_function("field");
    FDMCurvatureMinimization<dimension> plain{plain_grid, data,
                                              multilevel_options()};
    plain.compute_scalar_function("field");
    // Equal level counts show the uncut grid builds the same hierarchy as the plain one.
    EXPECT_EQ(cut.summary().nb_levels, plain.summary().nb_levels);
    ASSERT_EQ(cut_grid.nb_value_nodes(), plain_grid.nb_value_nodes());
    for (index_t node = 0; node < plain_grid.nb_value_nodes(); ++node) {
        // A tolerance far tighter than the faulted cases', since the two front ends solve the same
        // rows.
        EXPECT_NEAR(cut_grid.get_node_value(node),
                    plain_grid.get_node_value(node), 1e-9)
            << "node " << node;
    }
}

TEST(CutGridMultilevel, UncutGridGivesThePlainField2D) {
    check_uncut_matches_plain<2>();
}
TEST(CutGridMultilevel, UncutGridGivesThePlainField3D) {
    check_uncut_matches_plain<3>();
}

// Coarse levels that follow the fault: whether the fault runs through the
// grid's vertices (where a cell duplicate may be no more than a face) or
// between them, straight or oblique, the multilevel field is the direct
// solution of the rows, and the iterations stay near those of the same grid
// without the fault.
struct FollowedFaultCase {
    std::string name;
    index_t dimension;
    index_t nb_cells;
    // Offset of the fault from the middle vertex along the first axis, in
    // cells, and its normal's lean along the last axis.
    double offset;
    double lean;
};
void PrintTo(const FollowedFaultCase& c, std::ostream* os) { *os << c.name; }
class CutGridFollowedFaultTest
    : public ::testing::TestWithParam<FollowedFaultCase> {};

template <index_t dimension>
void check_followed_fault(const FollowedFaultCase& c) {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    Point<dimension> through;
    Vector<dimension> normal;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Cells grow by 2 per axis: 48 by 50 in 2D, 12 by 14 by 16 in 3D; unit lengths make cell
        // counts equal to extents.
        cells[axis] = c.nb_cells + 2 * axis;
        lengths[axis] = 1.;
        // Integer division floors half the cell count, so with offset 0 the fault passes through a
        // vertex: 6, 7 and 8 in 3D.
        through.set_value(axis, static_cast<double>(cells[axis] / 2));
    }
    // An offset of 0.5 moves the fault to midway between two vertices along axis 0.
    through.set_value(0, through.value(0) + c.offset);
    normal.set_value(0, 1.);
    // In 2D the last axis is axis 1, so the normal is (1, lean).
    normal.set_value(dimension - 1, c.lean);
    FaultCutGrid<dimension> grid{Point<dimension>{}, cells, lengths, through,
                                 normal};
    ASSERT_GT(grid.nb_ghost_nodes(), 0u);
    VectorConstraints<dimension> data;
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> unit{0., 1.};
    // 480 points in both cases: 10 times 48 in 2D, 40 times 12 in 3D.
    const index_t nb_points =
        dimension == 2 ? 10 * c.nb_cells : 40 * c.nb_cells;
    for (index_t p = 0; p < nb_points; ++p) {
        Point<dimension> point;
        double value{0.};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            point.set_value(axis, cells[axis] * unit(engine));
            value += std::sin(0.4 * point.value(axis) + axis);
        }
        // The jump across the fault is 0.7.
        value += 0.7 * static_cast<double>(grid.fault_side(point));
        data.add(point, value, 1.);
    }

    InspectedCut<dimension> reference{grid, data};
    reference.compute_scalar_function("reference");
    const auto exact = reference.exact_solution();
    CutGridFDMCurvatureMinimization<dimension> faulted{grid, data,
                                                       multilevel_options()};
    faulted.compute_scalar_function("multilevel");
    // An unfaulted grid of the same geometry and data, used only as the iteration-count baseline.
    ComputationGrid<dimension> plain_grid{Point<dimension>{}, cells, lengths};
    FDMCurvatureMinimization<dimension> plain{plain_grid, data,
                                              multilevel_options()};
    plain.compute_scalar_function("multilevel");

    // At least three levels, so that the coarse levels built around the fault are actually used.
    EXPECT_GE(faulted.summary().nb_levels, 3u);
    // The faulted solve may take at most twice the plain solve's iterations.
    EXPECT_LE(faulted.summary().nb_iterations,
              2 * plain.summary().nb_iterations);
    double largest{0.};
    for (const auto value : exact) {
        largest = std::max(largest, std::fabs(value));
    }
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        EXPECT_NEAR(grid.get_node_value(node), exact[node], 1e-6 * largest)
            << "node " << node;
    }
}

TEST_P(CutGridFollowedFaultTest, MatchesTheDirectSolveInFewIterations) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_followed_fault<2>(c);
    } else {
        check_followed_fault<3>(c);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, CutGridFollowedFaultTest, ::testing::Values(
    FollowedFaultCase{"ThroughVertices2D", 2, 48, 0.,  0.},
    FollowedFaultCase{"BetweenVertices2D", 2, 48, 0.5, 0.},
    FollowedFaultCase{"Oblique2D",         2, 48, 0.,  -0.36},
    FollowedFaultCase{"ThroughVertices3D", 3, 12, 0.,  0.},
    FollowedFaultCase{"Oblique3D",         3, 12, 0.3, -0.45}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
