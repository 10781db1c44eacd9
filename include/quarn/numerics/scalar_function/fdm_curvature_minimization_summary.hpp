// SPDX-License-Identifier: MIT
// What a scalar-function computation did: the size of its system, how the
// solver fared and where the time went.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {

/// Filled by a front end's constructor (set-up figures) and by
/// compute_scalar_function (the rest), and readable after it, also after a
/// solve that failed. Fields are added as solve methods are; method names
/// the one that ran.
struct QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimizationSummary {
    /// The solve method: "least_squares_conjugate_gradient" (the default:
    /// diagonal preconditioner, relative tolerance 1e-6) or "multilevel"
    /// (see FDMCurvatureMinimizationOptions).
    std::string method;
    /// Whether the system was solved and the field written into the grid:
    /// false before compute_scalar_function and after a failed solve.
    bool field_is_computed{false};

    /// Unknowns: one per value node (and ghost node of a cut grid).
    index_t nb_variables{0};
    /// Rows written: nb_curvature_rows + nb_data_rows.
    index_t nb_rows{0};
    /// Second-difference rows at computation nodes, border value nodes and
    /// the front end's additional nodes.
    index_t nb_curvature_rows{0};
    /// Data rows and enlarged data rows.
    index_t nb_data_rows{0};
    /// Data points when the computation ran.
    index_t nb_data_points{0};
    /// Data points outside the grid or only in inactive cells: no row.
    index_t nb_skipped_data_points{0};
    /// Weight of every curvature row (the regularization weight times the
    /// square root of the cell size).
    double node_weight{0.};
    /// The factor on the curvature weight, included in node_weight: the
    /// options' one, or the one chosen by cross-validation.
    double smoothing_strength{1.};

    /// One trial of the automatic smoothing strength: the factor on the
    /// curvature weight (as smoothing_strength), the same relative to the
    /// unit-free reference scale, and the weighted RMS misfit of the
    /// held-out points over all folds.
    struct SmoothingStrengthTrial {
        double smoothing_strength{0.};
        double relative_strength{0.};
        double cross_validation_error{0.};
    };
    /// Automatic smoothing strength only: whether it ran, the chosen
    /// strength relative to the reference scale, the folds, the trials in
    /// the order they ran, and the seconds of the cross-validation
    /// (included in total_seconds).
    bool smoothing_strength_is_automatic{false};
    double relative_smoothing_strength{0.};
    index_t nb_cross_validation_folds{0};
    std::vector<SmoothingStrengthTrial> smoothing_strength_trials;
    double cross_validation_seconds{0.};
    /// Of the cross-validation: the seconds spent setting up the trials'
    /// operators and multigrid levels (included in cross_validation_seconds),
    /// and the multilevel iterations of all trial solves.
    double cross_validation_setup_seconds{0.};
    index_t nb_cross_validation_iterations{0};

    /// Solver iterations, and its estimated relative error when it
    /// stopped: |A^T r| / |A^T b| for the least-squares conjugate gradient,
    /// sqrt(r^T M r) / sqrt(c^T M c) for the multilevel method (r and c the
    /// normal residual and right-hand side, M the multigrid cycle).
    index_t nb_iterations{0};
    double estimated_error{0.};

    /// Multilevel only: the error estimate before the first iteration, the
    /// number of grid levels (the finest included), the unknowns of the
    /// coarsest level (solved directly), the seconds spent building the
    /// coarse levels (included in solve_seconds), and the bytes held by
    /// the operators and vectors of all levels.
    double initial_error{0.};
    index_t nb_levels{0};
    index_t nb_coarsest_unknowns{0};
    double setup_seconds{0.};
    std::size_t nb_operator_bytes{0};

    /// Wall-clock seconds of the assembly, of the solve, and of the whole
    /// compute_scalar_function (both and the transfer to the grid).
    double assembly_seconds{0.};
    double solve_seconds{0.};
    double total_seconds{0.};

    /// The figures in one line, for logs and consoles: "least_squares_
    /// conjugate_gradient: 441 unknowns, 1680 rows (1600 curvature, 80 data),
    /// 40 of 40 data points used, 57 iterations, estimated error 8.1e-07,
    /// assembly 310 us, solve 2.1 ms, field computed"; the multilevel method
    /// adds its levels and set-up time after the solve time, the automatic
    /// smoothing strength its choice, trials and time.
    std::string brief_report() const;
};

}  // namespace quarn
