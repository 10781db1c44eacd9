// SPDX-License-Identifier: MIT
// The least-squares system of a scalar field on a computation grid: curvature
// rows along the lattice directions, data rows and enlarged data rows, shared
// by the plain and the cut-grid front ends.
#pragma once

#include <array>
#include <vector>

#include <absl/functional/function_ref.h>
#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <quarn/numerics/core/linear_solver.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_options.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization_summary.hpp>
#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>

namespace quarn {
namespace internal {

/// Weight of the curvature rows for a ratio of curvature equations to data
/// points: 1 up to 10, 0.04 from 1000, 1/w linear in log10(ratio) between.
QUARN_NUMERICS_SCALAR_FUNCTION_API double regularization_weight(double ratio);

/// Throws OpenQuarnException "[FDMCurvatureMinimization::
/// compute_scalar_function] The multilevel solve did not converge in N
/// iterations: estimated error E above the tolerance T.", the one message of
/// every multilevel solve of the front end.
[[noreturn]] void throw_multilevel_not_converged(index_t nb_iterations,
                                                 double final_error,
                                                 double tolerance);

/// Receives the rows of the system instead of the LinearSolver, for solve
/// methods that build their own operator.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void add_coefficient(index_t row, index_t column, double value) = 0;
    virtual void set_rhs(index_t row, double value) = 0;
};

/// A RowSink that groups what it receives into rows, as LinearSolver does:
/// coefficients of consecutive calls with the same row index belong to one
/// row. Derived::add_entry(column, value) files each coefficient (in
/// entries_ or elsewhere); Derived::finish_row(entries, rhs) ends each row,
/// on the next row's first call or on flush(), also a row whose entries
/// are empty (all its coefficients filed elsewhere).
template <typename Derived, typename Entry>
class RowGroupingSink : public RowSink {
public:
    void add_coefficient(index_t row, index_t column, double value) final {
        start(row);
        static_cast<Derived*>(this)->add_entry(column, value);
    }
    void set_rhs(index_t row, double value) final {
        start(row);
        rhs_ = value;
    }
    void flush() {
        static_cast<Derived*>(this)->finish_row(entries_, rhs_);
        entries_.clear();
        rhs_ = 0.;
        row_ = NO_ID;
    }

protected:
    std::vector<Entry> entries_;

private:
    void start(index_t row) {
        if (row != row_) {
            flush();
            row_ = row;
        }
    }

    double rhs_{0.};
    index_t row_{NO_ID};
};

/// One unknown per value node; the grid and the constraints must outlive the
/// object and must not change between construction and
/// compute_scalar_function.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimizationImpl {
public:
    using CellIndices = typename ComputationGrid<dimension>::CellIndices;
    using VertexIndices = typename ComputationGrid<dimension>::VertexIndices;
    using LocalPoint = std::array<double, dimension>;

    FDMCurvatureMinimizationImpl(const FDMCurvatureMinimizationImpl&) = delete;
    FDMCurvatureMinimizationImpl& operator=(
        const FDMCurvatureMinimizationImpl&) = delete;

    /// Initial guess of the value nodes from a double grid-vertex attribute;
    /// locked value nodes keep their value. Throws OpenQuarnException if the
    /// attribute is missing or not double.
    void use_scalar_function_preconditioning(absl::string_view name);
    /// Locks every value node that is not a computation node at the value.
    void add_boundary_value_condition(double value);
    /// Assembles, solves and writes one value per value node into the
    /// grid-vertex attribute of that name (replaced if it exists). Throws
    /// OpenQuarnException, the grid left untouched, if no data point is left
    /// (the constructor's message) or the solver does not converge.
    void compute_scalar_function(absl::string_view name);

    /// Validates and stores the options (solve method, smoothing strength).
    /// Throws OpenQuarnException for invalid options or after
    /// compute_scalar_function.
    void set_options(const FDMCurvatureMinimizationOptions& options);
    const FDMCurvatureMinimizationOptions& options() const { return options_; }

    /// Set-up figures from construction, the rest from the last
    /// compute_scalar_function.
    const FDMCurvatureMinimizationSummary& summary() const { return summary_; }

protected:
    /// Share of the data-row weight given to the enlarged data row.
    static const double ENLARGED_DATA_WEIGHT_RATIO;

    /// Throws OpenQuarnException without data points, or when the data and
    /// curvature equations are fewer than the value nodes.
    FDMCurvatureMinimizationImpl(
        ComputationGrid<dimension>& grid,
        const DataConstraintsManager<dimension>& constraints);
    virtual ~FDMCurvatureMinimizationImpl();

    ComputationGrid<dimension>& grid() const { return grid_; }
    const DataConstraintsManager<dimension>& data_constraints() const {
        return constraints_;
    }
    index_t nb_computation_nodes() const { return nb_computation_nodes_; }
    local_index_t nb_derivatives() const { return nb_derivatives_; }
    /// The curvature-row weight times the smoothing strength (the
    /// options' one, or the one being tried or chosen automatically).
    double node_weight() const { return node_weight_ * smoothing_strength_; }
    /// 1 / |delta|^2 of the direction, times the axis curvature weight
    /// along the axes; 0 for the diagonals under the full-Hessian operator,
    /// whose mixed rows replace them.
    double derivative_contribution(local_index_t id) const {
        if (uses_full_hessian() && id >= dimension) {
            return 0.;
        }
        // The axes are the first directions of the table.
        if (id < dimension && options_.axis_curvature_weight != 1.) {
            return derivative_contributions_[id] *
                   options_.axis_curvature_weight;
        }
        return derivative_contributions_[id];
    }
    bool uses_full_hessian() const {
        return options_.curvature_operator ==
               FDMCurvatureMinimizationOptions::CurvatureOperator::full_hessian;
    }
    /// The system, for inspection.
    const LinearSolver& solver() const { return solver_; }
    void add_matrix_coefficient(index_t row, index_t column, double value) {
        if (row_sink_ != nullptr) {
            row_sink_->add_coefficient(row, column, value);
            return;
        }
        solver_.add_coefficient({row, column, value});
    }
    void lock_node_value(index_t node, double value) {
        solver_.set_variable(node, value);
        solver_.lock_variable(node);
    }
    /// Local coordinates of a grid-coordinate point in the 2x2(x2) block of
    /// cells around the vertex, clamped to [0, 1].
    LocalPoint enlarged_cell_local_coords(const Point<dimension>& point,
                                          const VertexIndices& vertex) const;
    /// Multilinear weight of a corner of that block at local coordinates.
    double enlarged_shape_function_value(local_index_t corner,
                                         const LocalPoint& local) const;

    /// Writes the curvature rows of the front end beyond those of the
    /// computation nodes and border derivatives; returns the next free row.
    virtual index_t add_additional_derivatives_matrix_contribution(
        index_t row) = 0;
    /// Writes the second difference at the vertex along the direction.
    virtual void add_derivative_matrix_contribution(
        index_t row, const VertexIndices& vertex, local_index_t derivative) = 0;
    virtual index_t nb_additional_derivatives() const = 0;
    /// True when add_derivative_matrix_contribution writes the plain
    /// central second difference, which the multilevel solve then builds
    /// directly from the grid instead of row by row.
    virtual bool has_plain_curvature_rows() const { return false; }
    /// Whether add_derivative_matrix_contribution writes the plain central
    /// second difference at that vertex and direction (over the grid's own
    /// value nodes); by default has_plain_curvature_rows(). A multilevel
    /// solve on a grid whose coarse levels follow its cuts builds those rows
    /// directly and writes only the others row by row.
    virtual bool is_plain_curvature_row(const VertexIndices& vertex,
                                        local_index_t derivative) const {
        (void)vertex;
        (void)derivative;
        return has_plain_curvature_rows();
    }
    /// True when the front end writes the full-Hessian operator's mixed
    /// rows as its additional rows.
    virtual bool supports_full_hessian() const { return false; }

private:
    /// The weighted interpolation at the point over its active cells.
    virtual bool add_data_matrix_contribution(
        index_t data_point, absl::Span<const CellIndices> cells, index_t row);
    /// The same over the 2x2(x2) block around the nearest vertex, at a third
    /// of the weight; false where that block is incomplete or inactive.
    virtual bool add_enlarged_data_matrix_contribution(index_t data_point,
                                                       index_t row);

    void assemble_contributions();
    /// Runs visit(vertex, derivatives) for the vertices that carry curvature
    /// rows before the front end's additional ones, in row order: the
    /// computation nodes with every derivative direction, then the border
    /// value nodes with theirs; one row per listed direction. Returns the
    /// number of rows. Both solve methods take their rows from here.
    index_t for_each_curvature_vertex(
        absl::FunctionRef<void(const VertexIndices&, absl::Span<const index_t>)>
            visit) const;
    /// Curvature rows from row 0; returns the next free row.
    index_t assemble_curvature_rows();
    /// Data rows from the row; returns the next free row.
    index_t assemble_data_rows(index_t row);
    void set_rhs(index_t row, double value);
    /// The multilevel solve, up to the values of the solver's variables
    /// (defined in fdm_curvature_minimization_multilevel.cpp).
    void solve_multilevel();
    /// Sets the smoothing strength by cross-validation over the data points
    /// (defined in fdm_curvature_minimization_automatic_strength.cpp);
    /// leaves the solver's variables at their initial values. Throws
    /// OpenQuarnException for non-positive weights or too few points.
    void choose_smoothing_strength();
    void transfer_results(absl::string_view name) const;
    /// Throws if compute_scalar_function has already been called.
    void check_not_computed(absl::string_view call) const;

    ComputationGrid<dimension>& grid_;
    const DataConstraintsManager<dimension>& constraints_;
    index_t nb_value_nodes_;
    index_t nb_computation_nodes_;
    local_index_t nb_derivatives_;
    double node_weight_;
    LinearSolver solver_;
    std::array<double, nb_derivative_directions<dimension>()>
        derivative_contributions_;
    FDMCurvatureMinimizationSummary summary_;
    FDMCurvatureMinimizationOptions options_;
    RowSink* row_sink_{nullptr};
    double smoothing_strength_{1.};
    /// Data points marked 1 write no row (the held-out fold of a
    /// cross-validation trial); empty: every point writes its rows.
    absl::Span<const char> held_out_points_;
    // Set by the first compute_scalar_function: a front end computes once.
    bool computation_started_{false};
};

}  // namespace internal
}  // namespace quarn
