// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a computation grid from scattered data
// points by finite-difference curvature minimization.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_options.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_summary.hpp>

namespace quarn {

/// Usage: construct on a grid and data points (both must outlive the
/// object), optionally use_scalar_function_preconditioning, then
/// compute_scalar_function once, and read summary() for what it did.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimization {
public:
    using Summary = FDMCurvatureMinimizationSummary;
    using Options = FDMCurvatureMinimizationOptions;

    /// Throws OpenQuarnException without data points, or when the data and
    /// curvature equations are fewer than the value nodes.
    FDMCurvatureMinimization(
        ComputationGrid<dimension>& grid,
        const DataConstraintsManager<dimension>& constraints);
    /// The same, solving with the given options (validated here: invalid
    /// ones throw OpenQuarnException).
    FDMCurvatureMinimization(
        ComputationGrid<dimension>& grid,
        const DataConstraintsManager<dimension>& constraints,
        const Options& options);
    ~FDMCurvatureMinimization();
    FDMCurvatureMinimization(const FDMCurvatureMinimization&) = delete;
    FDMCurvatureMinimization& operator=(const FDMCurvatureMinimization&) =
        delete;

    /// Starts the solver from the values of a double grid-vertex attribute.
    /// Throws OpenQuarnException if there is no such attribute, or after
    /// compute_scalar_function.
    void use_scalar_function_preconditioning(absl::string_view name);

    /// Replaces the solve options. Throws OpenQuarnException for invalid
    /// options, or after compute_scalar_function.
    void set_options(const Options& options);
    const Options& options() const;

    /// Solves and writes the field into the grid-vertex attribute of that
    /// name (replaced if it exists), which becomes the grid's node values.
    /// Data points outside the active cells are logged and skipped. Throws
    /// OpenQuarnException if no data point is left (the constructor's
    /// message), if the solver does not converge, or on a second call (one
    /// object computes once: build another one to compute again).
    void compute_scalar_function(absl::string_view name);

    /// The system's size from construction on; the solver's figures and
    /// times once compute_scalar_function has run (also when it threw).
    const Summary& summary() const;

    /// The implementation; its definition is private to the library (its
    /// own tests inspect the system through it) and is not installed.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

using FDMCurvatureMinimization2D = FDMCurvatureMinimization<2>;
using FDMCurvatureMinimization3D = FDMCurvatureMinimization<3>;

}  // namespace quarn
