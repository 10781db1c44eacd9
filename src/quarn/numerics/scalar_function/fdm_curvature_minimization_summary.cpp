// SPDX-License-Identifier: MIT
// The one-line report of a scalar-function computation.
#include "quarn/numerics/scalar_function/fdm_curvature_minimization_summary.hpp"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/timer.hpp>

namespace quarn {

// Builds one line of text from the summary's counts, times and errors. Used points are the data
// points minus the skipped ones. The level and set-up part appears only when nb_levels is above
// zero. The smoothing part appears only when the strength was chosen automatically, and it gives
// that strength to three significant digits with the number of trials and folds. The estimated
// error keeps two significant digits, so 0.000123 prints as "0.00012".
std::string FDMCurvatureMinimizationSummary::brief_report() const {
    const auto nb_used_points = nb_data_points - nb_skipped_data_points;
    return absl::StrCat(
        method, ": ", nb_variables, " unknowns, ", nb_rows, " rows (",
        nb_curvature_rows, " curvature, ", nb_data_rows, " data), ",
        nb_used_points, " of ", nb_data_points, " data points used, ",
        nb_iterations, " iterations, estimated error ",
        absl::StrFormat("%.2g", estimated_error), ", assembly ",
        Timer::format_duration(assembly_seconds), ", solve ",
        Timer::format_duration(solve_seconds),
        nb_levels > 0 ? absl::StrCat(" (", nb_levels, " levels, set-up ",
                                     Timer::format_duration(setup_seconds), ")")
                      : std::string{},
        smoothing_strength_is_automatic
            ? absl::StrCat(", smoothing strength ",
                           absl::StrFormat("%.3g", smoothing_strength),
                           " chosen from ", smoothing_strength_trials.size(),
                           " trials on ", nb_cross_validation_folds,
                           " folds in ",
                           Timer::format_duration(cross_validation_seconds))
            : std::string{},
        field_is_computed ? ", field computed" : ", no field computed");
}

}  // namespace quarn
