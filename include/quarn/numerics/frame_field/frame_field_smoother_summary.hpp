// SPDX-License-Identifier: MIT
// What the last smoothing of a frame field did: the size of its system, how
// the solver and the projection fared and where the time went.
#pragma once

#include <string>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// Filled by FrameFieldSmoother::smooth_frame_field as it goes, so that the
/// figures of the steps that ran are readable also after a failure; all
/// zero before the first smoothing.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldSmootherSummary {
    /// Whether every frame of the field was written by the last smoothing
    /// (also when it found no alignment and wrote the coordinate axes).
    bool field_is_smoothed{false};

    /// Vertices with at least one constraint, and alignments derived from
    /// them (0: nothing was solved, every frame is the coordinate axes).
    index_t nb_constrained_vertices{0};
    index_t nb_alignments{0};
    /// Surface vertices with a single constraint but no normal (degenerate
    /// polygons around them, or polygons of both orientations whose normals
    /// cancel out): they got no alignment, and a warning each in the log.
    index_t nb_vertices_without_normal{0};
    /// Unknowns (9 per vertex and 2 per alignment) and rows (9 per edge and
    /// 9 per alignment) of the system.
    index_t nb_variables{0};
    index_t nb_rows{0};

    /// The solve and projection methods (FrameFieldSmootherOptions names;
    /// the preconditioned method with its preconditioner in parentheses).
    std::string solve_method;
    std::string projection_method;
    /// Solver iterations, and its estimated relative error when it stopped
    /// (least squares: relative normal residual of the tall system;
    /// preconditioned: relative residual of the nine-coefficient normal
    /// equations).
    index_t nb_iterations{0};
    double estimated_error{0.};

    /// Projection of the solved coefficients: gradient steps per vertex
    /// (mean and largest), and vertices that did not converge and got the
    /// coordinate axes.
    double mean_projection_steps{0.};
    index_t max_projection_steps{0};
    index_t nb_failed_projections{0};

    /// Wall-clock seconds of the alignments and assembly, the initial guess,
    /// the solve, the projection, and the whole smooth_frame_field.
    double assembly_seconds{0.};
    double initial_guess_seconds{0.};
    double solve_seconds{0.};
    /// Of solve_seconds, the preconditioner's set-up (preconditioned
    /// method only).
    double preconditioner_seconds{0.};
    double projection_seconds{0.};
    double total_seconds{0.};

    /// The figures in one line, for logs and consoles: "1520 alignments,
    /// 41000 unknowns, 170000 rows, 180 iterations (estimated error 9.5e-07),
    /// projection 12.5 steps per vertex (max 160, 0 failed), assembly 25 ms,
    /// initial guess 4 ms, solve 1.2 s, projection 35 ms; solve
    /// least_squares_conjugate_gradient, projection gradient_ascent"; "(3
    /// surface vertices without normal)" follows the alignments when there
    /// are any.
    std::string brief_report() const;
};

}  // namespace quarn
