// SPDX-License-Identifier: MIT
// Validation of the distributed solve options and the summary's text.
#include "quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization_options.hpp"

#include <algorithm>
#include <cmath>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>

namespace quarn {

// The negated comparison also rejects NaN, because every comparison with NaN is false. Both bounds
// are exclusive, so a tolerance of exactly 0 or 1 throws.
void DistributedFDMCurvatureMinimizationOptions::validate() const {
    if (!(tolerance > 0. && tolerance < 1.)) {
        throw OpenQuarnException{
            "[DistributedFDMCurvatureMinimizationOptions] The tolerance must "
            "lie in (0, 1), not ",
            tolerance, "."};
    }
    // The test !(x > 0.) catches zero, negative values and NaN. std::isfinite then adds positive
    // infinity, which passes the first test.
    if (!(smoothing_strength > 0.) || !std::isfinite(smoothing_strength)) {
        throw OpenQuarnException{
            "[DistributedFDMCurvatureMinimizationOptions] The smoothing "
            "strength must be positive and finite, not ",
            smoothing_strength, "."};
    }
}

std::string DistributedFDMCurvatureMinimizationSummary::brief_report() const {
    // The data-point figure is the used count over the total. For example, 100 points with 7
    // skipped reads "93 of 100 data points used".
    std::string report = absl::StrFormat(
        "%u ranks (%u x %u x %u): %u unknowns, %u curvature rows, %u data "
        "rows, "
        "%u of %u data points used\n",
        nb_ranks, rank_grid[0], rank_grid[1], rank_grid[2], nb_value_nodes,
        nb_curvature_rows, nb_data_rows,
        nb_data_points - nb_skipped_data_points, nb_data_points);
    absl::StrAppend(
        &report,
        absl::StrFormat("multigrid: %u levels, %u coarsest unknowns; %u "
                        "iterations, estimated error %.3g (from %.3g)\n",
                        nb_levels, nb_coarsest_unknowns, nb_iterations,
                        estimated_error, initial_error));
    absl::StrAppend(&report, "times: distribution ",
                    Timer::format_duration(distribution_seconds), ", assembly ",
                    Timer::format_duration(assembly_seconds), ", set-up ",
                    Timer::format_duration(setup_seconds), ", solve ",
                    Timer::format_duration(solve_seconds), ", total ",
                    Timer::format_duration(total_seconds), "\n");
    // The memory line is written only when per-rank peaks were recorded. Each value is divided by
    // 1e6, so 2500000 bytes prints as " 2.5 MB".
    if (!peak_memory_bytes.empty()) {
        absl::StrAppend(&report, "peak memory per rank:");
        for (const auto bytes : peak_memory_bytes) {
            absl::StrAppend(&report, absl::StrFormat(" %.1f MB", bytes / 1e6));
        }
        absl::StrAppend(&report, "\n");
    }
    // This is the only line of the report without a trailing newline.
    absl::StrAppend(
        &report, field_is_computed ? "field computed" : "field not computed");
    return report;
}

}  // namespace quarn
