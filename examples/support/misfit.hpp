// SPDX-License-Identifier: MIT
// How well a computed field honours its data points (the field evaluated at
// each point, compared with the point's value), and what its solve did.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

namespace quarn {
namespace examples {

struct Misfit {
    double rms{0.};
    double max{0.};
    index_t nb_points{0};
};

/// RMS and largest |field - value| over the data points in active cells,
/// the field being the grid's node values.
template <index_t dimension>
Misfit data_misfit(const ComputationGrid<dimension>& grid,
                   const DataConstraintsManager<dimension>& data) {
    Misfit misfit;
    double sum{0.};
    for (index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto sample =
            evaluate_scalar_function(grid, data.data_point_position(p));
        if (!sample) {
            continue;
        }
        const double error = sample->value - data.data_point_value(p);
        sum += error * error;
        misfit.max = std::max(misfit.max, std::fabs(error));
        ++misfit.nb_points;
    }
    misfit.rms = misfit.nb_points > 0 ? std::sqrt(sum / misfit.nb_points) : 0.;
    return misfit;
}

/// Computes the field into the grid-vertex attribute of that name with the
/// multilevel solve (the fast path on grids of more than a few thousand
/// unknowns; FDMCurvatureMinimizationOptions{} gives the default
/// LinearSolver path), prints what the computation did and the misfit at
/// the data points, and returns the computation's summary.
template <index_t dimension>
FDMCurvatureMinimizationSummary compute_and_report(
    ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& data,
    const char* field) {
    FDMCurvatureMinimizationOptions options;
    options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
    FDMCurvatureMinimization<dimension> minimization{grid, data, options};
    minimization.compute_scalar_function(field);
    const auto& summary = minimization.summary();
    std::printf(
        "%s on %u levels: %u unknowns, %u rows (%u curvature, %u data): "
        "assembly %.3f s, solve %.3f s in %u iterations, estimated error "
        "%.1e\n",
        summary.method.c_str(), summary.nb_levels, summary.nb_variables,
        summary.nb_rows, summary.nb_curvature_rows, summary.nb_data_rows,
        summary.assembly_seconds, summary.solve_seconds, summary.nb_iterations,
        summary.estimated_error);
    if (summary.nb_skipped_data_points > 0) {
        std::printf("%u data points outside the active cells were skipped\n",
                    summary.nb_skipped_data_points);
    }
    const auto misfit = data_misfit(grid, data);
    std::printf("misfit at the %u data points: RMS %.2e, max %.2e\n",
                misfit.nb_points, misfit.rms, misfit.max);
    return summary;
}

/// The solve in a few words, for the title of a picture: "multilevel solve,
/// 7 levels, 38 iterations" or "conjugate gradient, 3036 iterations".
inline std::string describe_solve(
    const FDMCurvatureMinimizationSummary& summary) {
    std::string text = summary.method == "multilevel" ? "multilevel solve"
                                                      : "conjugate gradient";
    if (summary.nb_levels > 0) {
        text += ", " + std::to_string(summary.nb_levels) + " levels";
    }
    return text + ", " + std::to_string(summary.nb_iterations) + " iterations";
}

}  // namespace examples
}  // namespace quarn
