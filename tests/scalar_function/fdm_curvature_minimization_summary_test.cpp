// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/fdm_curvature_minimization_summary.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

#include "error_expectations.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;

// Before any compute call, the summary already holds the figures fixed by construction. The 4 x 4
// cells give 5 x 5 = 25 vertices, each an unknown. The node weight is the square root of the cell
// area times the regularization weight of the direction-to-point ratio.
TEST(FDMCurvatureMinimizationSummary, HoldsTheSetUpBeforeComputing) {
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 4}, {1., 2.}};
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 3.}}, 1., 1.);
    const FDMCurvatureMinimization2D minimization{grid, data};
    const auto& summary = minimization.summary();
    EXPECT_EQ(summary.method, "least_squares_conjugate_gradient");
    EXPECT_EQ(summary.nb_variables, 25u);
    // 4 directions x 9 computation nodes / 1 point; cell area 2.
    EXPECT_DOUBLE_EQ(summary.node_weight,
                     std::sqrt(2.) * internal::regularization_weight(36.));
    EXPECT_FALSE(summary.field_is_computed);
    // Rows and iterations stay zero until compute_scalar_function assembles and solves the system.
    EXPECT_EQ(summary.nb_rows, 0u);
    EXPECT_EQ(summary.nb_iterations, 0u);
}

// Of four points, the outside one and the one in inactive cell (3, 3) are skipped. The border
// point adds one row and the interior point adds two.
TEST(FDMCurvatureMinimizationSummary, CountsRowsAndSkippedDataPoints) {
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 4}, {1., 1.}};
    grid.set_inactive_cells({{3, 3}});
    VectorConstraints<2> data;
    data.add(Point2D{{0.2, 0.3}}, 1., 1.);  // nearest vertex on the border
    data.add(Point2D{{7., 7.}}, 1., 1.);    // outside the grid
    data.add(Point2D{{1.6, 2.4}}, 2., 1.);  // interior
    data.add(Point2D{{3.5, 3.5}}, 1., 1.);  // in the inactive cell
    FDMCurvatureMinimization2D minimization{grid, data};
    minimization.compute_scalar_function("f");
    const auto& summary = minimization.summary();
    EXPECT_TRUE(summary.field_is_computed);
    EXPECT_EQ(summary.nb_variables, grid.nb_value_nodes());
    EXPECT_EQ(summary.nb_curvature_rows,
              4 * grid.nb_computation_nodes() + grid.nb_border_derivatives());
    // Border point: a data row; interior point: a data and an enlarged row.
    EXPECT_EQ(summary.nb_data_rows, 3u);
    // Each row of the system is either a curvature row or a data row, so the total is their sum.
    EXPECT_EQ(summary.nb_rows, summary.nb_curvature_rows + 3);
    EXPECT_EQ(summary.nb_data_points, 4u);
    EXPECT_EQ(summary.nb_skipped_data_points, 2u);
    EXPECT_GT(summary.nb_iterations, 0u);
    // A converged solve reports an error within the solver tolerance, taken here as 1e-6.
    EXPECT_LE(summary.estimated_error, 1e-6);
}

// In 3D, 3 cells per axis give 4^3 = 64 unknowns. The 13 directions are applied at each of the 8
// computation nodes. Both points are interior, so each gives a data row and an enlarged row, which
// makes 4.
TEST(FDMCurvatureMinimizationSummary, ThreeDimensionalFrontEndReportsToo) {
    ComputationGrid3D grid{Point3D{{0., 0., 0.}}, {3, 3, 3}, {1., 1., 1.}};
    VectorConstraints<3> data;
    data.add(Point3D{{1.5, 1.5, 1.2}}, 0., 1.);
    data.add(Point3D{{1.5, 1.5, 1.8}}, 1., 1.);
    FDMCurvatureMinimization3D minimization{grid, data};
    minimization.compute_scalar_function("f");
    const auto& summary = minimization.summary();
    EXPECT_TRUE(summary.field_is_computed);
    EXPECT_EQ(summary.nb_variables, 64u);
    EXPECT_EQ(summary.nb_curvature_rows, 13 * 8 + grid.nb_border_derivatives());
    EXPECT_EQ(summary.nb_data_rows, 4u);
    EXPECT_EQ(summary.nb_skipped_data_points, 0u);
}

TEST(FDMCurvatureMinimizationSummary, KeepsTheSolverFiguresOfAFailedSolve) {
    // A NaN value keeps the solver from meeting its tolerance: it stops at
    // 10 iterations per variable and nothing is written to the grid.
    ComputationGrid2D grid{Point2D{{0., 0.}}, {4, 4}, {1., 1.}};
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 2.5}}, std::nan(""), 1.);
    FDMCurvatureMinimization2D minimization{grid, data};
    test::expect_error_start(
        [&minimization] { minimization.compute_scalar_function("f"); },
        "[LinearSolver::solve] Solving failed after 250 iterations");
    const auto& summary = minimization.summary();
    EXPECT_FALSE(summary.field_is_computed);
    EXPECT_EQ(summary.nb_iterations, 250u);
    // This is written as a negated <= rather than a > because a NaN error fails every comparison.
    // The negation still holds when the estimate is NaN.
    EXPECT_FALSE(summary.estimated_error <= 1e-6);
    // The system was assembled before the solve failed, so the interior point's two rows are still
    // counted.
    EXPECT_EQ(summary.nb_data_rows, 2u);
    EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists("f"));
}

TEST(FDMCurvatureMinimizationSummary, BriefReportIsOneLineOfTheFigures) {
    FDMCurvatureMinimizationSummary summary;
    summary.method = "least_squares_conjugate_gradient";
    summary.field_is_computed = true;
    summary.nb_variables = 441;
    summary.nb_rows = 1680;
    summary.nb_curvature_rows = 1600;
    summary.nb_data_rows = 80;
    summary.nb_data_points = 42;
    summary.nb_skipped_data_points = 2;
    summary.nb_iterations = 57;
    summary.estimated_error = 8.123e-7;
    summary.assembly_seconds = 0.00031;
    summary.solve_seconds = 2.5;
    // "40 of 42" is nb_data_points minus nb_skipped_data_points. The error 8.123e-7 prints with
    // two significant digits as 8.1e-07. Durations go through Timer::format_duration.
    EXPECT_EQ(summary.brief_report(),
              "least_squares_conjugate_gradient: 441 unknowns, 1680 rows (1600 "
              "curvature, 80 data), 40 of 42 data points used, 57 iterations, "
              "estimated error 8.1e-07, assembly " +
                  Timer::format_duration(0.00031) + ", solve " +
                  Timer::format_duration(2.5) + ", field computed");
    summary.field_is_computed = false;
    const auto report = summary.brief_report();
    // Only the last comma-separated part depends on field_is_computed.
    EXPECT_EQ(report.substr(report.rfind(", ")), ", no field computed");
}

}  // namespace
}  // namespace quarn
