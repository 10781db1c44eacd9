// SPDX-License-Identifier: MIT
// The one-line report of a frame-field smoothing.
#include "quarn/numerics/frame_field/frame_field_smoother_summary.hpp"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/timer.hpp>

namespace quarn {

// Two shapes: a short one when there is no alignment, and the full statistics otherwise. The note
// on vertices without normal is empty when their count is zero.
std::string FrameFieldSmootherSummary::brief_report() const {
    const auto without_normal =
        nb_vertices_without_normal == 0
            ? std::string{}
            : absl::StrCat(" (", nb_vertices_without_normal,
                           " surface vertices without normal)");
    if (nb_alignments == 0) {
        // Example: "no alignment (3 surface vertices without normal): every frame set to the
        // coordinate axes".
        return absl::StrCat("no alignment", without_normal, ": ",
                            field_is_smoothed
                                ? "every frame set to the coordinate axes"
                                : "no field smoothed");
    }
    // The estimated error is printed with two significant digits, so 0.000123 reads "0.00012"; the
    // mean steps per vertex are printed with one decimal.
    return absl::StrCat(
        nb_alignments, " alignments", without_normal, ", ", nb_variables,
        " unknowns, ", nb_rows, " rows, ", nb_iterations,
        " iterations (estimated error ",
        absl::StrFormat("%.2g", estimated_error), "), projection ",
        absl::StrFormat("%.1f", mean_projection_steps),
        " steps per vertex (max ", max_projection_steps, ", ",
        nb_failed_projections, " failed), assembly ",
        Timer::format_duration(assembly_seconds), ", initial guess ",
        Timer::format_duration(initial_guess_seconds), ", solve ",
        Timer::format_duration(solve_seconds), ", projection ",
        Timer::format_duration(projection_seconds),
        field_is_smoothed ? "" : ", no field smoothed", "; solve ",
        solve_method, ", projection ", projection_method);
}

}  // namespace quarn
