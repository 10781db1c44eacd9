// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a cut grid from scattered data points:
// every stencil reads its nodes in the cell duplicate on its own side of the
// cuts, and ghost nodes get curvature rows of their own.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/numerics/scalar_function/cut_grid.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_options.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_summary.hpp>

namespace quarn {

/// Usage: construct on a cut grid whose ghost set-up is done and on data
/// points (both must outlive the object); optionally
/// use_scalar_function_preconditioning and add_boundary_value_condition, in
/// either order; then compute_scalar_function once. One unknown per grid
/// value node and per ghost node. The multilevel method runs its cycle on
/// the grid's vertices and solves the ghost nodes exactly beside it; locked
/// values are moved to the right-hand side.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGridFDMCurvatureMinimization {
public:
    using Summary = FDMCurvatureMinimizationSummary;
    using Options = FDMCurvatureMinimizationOptions;

    /// Throws OpenQuarnException without data points, or when the data and
    /// curvature equations are fewer than the value and ghost nodes.
    CutGridFDMCurvatureMinimization(
        CutGrid<dimension>& grid,
        const DataConstraintsManager<dimension>& constraints);
    /// The same, solving with the given options (validated here: invalid
    /// ones throw OpenQuarnException).
    CutGridFDMCurvatureMinimization(
        CutGrid<dimension>& grid,
        const DataConstraintsManager<dimension>& constraints,
        const Options& options);
    ~CutGridFDMCurvatureMinimization();
    CutGridFDMCurvatureMinimization(const CutGridFDMCurvatureMinimization&) =
        delete;
    CutGridFDMCurvatureMinimization& operator=(
        const CutGridFDMCurvatureMinimization&) = delete;

    /// Starts the solver from the values of a double grid-vertex attribute;
    /// ghost nodes start at 0 and value nodes locked by
    /// add_boundary_value_condition keep their value. Throws
    /// OpenQuarnException if there is no such attribute, or after
    /// compute_scalar_function.
    void use_scalar_function_preconditioning(absl::string_view name);

    /// Holds every grid value node that is not a computation node at the
    /// value. Before compute_scalar_function only (throws afterwards).
    void add_boundary_value_condition(double value);

    /// Replaces the solve options. Throws OpenQuarnException for invalid
    /// options, or after compute_scalar_function.
    void set_options(const Options& options);
    const Options& options() const;

    /// Solves and writes the field into the grid-vertex attribute of that
    /// name (replaced if it exists) and the ghost values of the grid. Throws
    /// OpenQuarnException if the solver does not converge, if the cut grid
    /// hands a node id beyond its value and ghost nodes, if a ghost node's
    /// listed stencil is gone (ghost set-up not redone after a change), or
    /// on a second call.
    void compute_scalar_function(absl::string_view name);

    /// The system's size from construction on; the solver's figures and
    /// times once compute_scalar_function has run.
    const Summary& summary() const;

    /// The implementation; its definition is private to the library (its
    /// own tests inspect the system through it) and is not installed.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

using CutGridFDMCurvatureMinimization2D = CutGridFDMCurvatureMinimization<2>;
using CutGridFDMCurvatureMinimization3D = CutGridFDMCurvatureMinimization<3>;

}  // namespace quarn
