// SPDX-License-Identifier: MIT
// Assembly of the curvature-minimization system: rows are written in a fixed
// order (curvature rows of the computation nodes, border curvature rows, the
// front end's additional rows, then for each data point its data row and its
// enlarged data row), and the system is shrunk to the rows written.
#include "quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp"

#include <algorithm>
#include <cmath>

#include <absl/container/inlined_vector.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/mesh/grid_shape_functions.hpp>

namespace quarn {
namespace internal {
namespace {

/// Checked at construction and again at computation: data points may have
/// been removed in between.
template <index_t dimension>
void check_has_data_points(
    const DataConstraintsManager<dimension>& constraints) {
    // Without this check, the integer division in checked_node_weight would divide by zero.
    if (constraints.nb_data_points() == 0) {
        throw OpenQuarnException{
            "[regularization_weight] Should have at least one data point to "
            "be able to compute regularization weight."};
    }
}

// The node weight is sqrt(cell_size) times regularization_weight of the integer ratio of curvature
// rows to data points. For example, 1500 curvature rows over 100 data points gives ratio 15.
// Integer division drops the fraction, so 1599 rows over 100 points also gives 15.
template <index_t dimension>
double checked_node_weight(
    const ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints) {
    check_has_data_points(constraints);
    const auto nb_data_points = constraints.nb_data_points();
    // Integer ratio, as the count of equations per data point.
    const index_t ratio = nb_derivative_directions<dimension>() *
                          grid.nb_computation_nodes() / nb_data_points;
    return std::sqrt(grid.cell_size()) *
           regularization_weight(static_cast<double>(ratio));
}

}  // namespace

// The weight is 1 below ratio 10 and 0.04 above ratio 1000. In between it is 1/((1 - 12) +
// 12·log10(ratio)), which meets both ends. At ratio 10 this gives 1/(1-12+12) = 1, at 1000 it
// gives 1/(1-12+36) = 0.04, and at 100 it gives 1/13 ≈ 0.077.
double regularization_weight(double ratio) {
    if (ratio < 10.) {
        return 1.;
    }
    if (ratio > 1000.) {
        return 0.04;
    }
    // This evaluates to 0.96 / (2 × 0.04) = 12, the slope that makes the curve reach 0.04 at ratio
    // 1000.
    const double slope = 0.96 / (std::log10(100.) * 0.04);
    return 1. / ((1. - slope * std::log10(10.)) + slope * std::log10(ratio));
}

// Enlarged data rows use a third of the data point's weight, in both their matrix coefficients and
// their right-hand side.
template <index_t dimension>
const double
    FDMCurvatureMinimizationImpl<dimension>::ENLARGED_DATA_WEIGHT_RATIO =
        1. / 3.;

// node_weight_ comes from checked_node_weight, so building the object without data points throws.
template <index_t dimension>
FDMCurvatureMinimizationImpl<dimension>::FDMCurvatureMinimizationImpl(
    ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints)
    : grid_(grid),
      constraints_(constraints),
      nb_value_nodes_{grid.nb_value_nodes()},
      nb_computation_nodes_{grid.nb_computation_nodes()},
      nb_derivatives_{nb_derivative_directions<dimension>()},
      node_weight_{checked_node_weight(grid, constraints)},
      solver_{nb_value_nodes_} {
    const auto nb_curvature_equations =
        static_cast<index_t>(nb_derivatives_) * nb_computation_nodes_;
    // With fewer rows than unknowns the least-squares system would be underdetermined, so
    // construction refuses it.
    if (constraints.nb_data_points() + nb_curvature_equations <
        nb_value_nodes_) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::Initialization] There are not enough "
            "data and computation points, the scalar function computation "
            "cannot be achieved ( There are ",
            nb_curvature_equations, " equations from computation nodes, and ",
            nb_value_nodes_, " node on which a value is computed)."};
    }
    // Each derivative direction gets the inverse squared length of its step in world units. For
    // direction (1, 1) with cell lengths 2 and 1, this is 1/(4 + 1) = 0.2. Squaring the direction
    // component makes a -1 component count the same as +1.
    for (local_index_t d = 0; d < nb_derivatives_; ++d) {
        const auto& direction = derivative_direction<dimension>(d);
        double squared_length{0.};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            const auto length = grid.cell_length_in_direction(axis);
            squared_length +=
                length * (direction[axis] * direction[axis] * length);
        }
        derivative_contributions_[d] = 1. / squared_length;
    }
    // This method name holds until set_options replaces it with the name of the chosen method.
    summary_.method = "least_squares_conjugate_gradient";
    summary_.nb_variables = nb_value_nodes_;
    summary_.node_weight = node_weight();
    summary_.smoothing_strength = options_.smoothing_strength;
}

template <index_t dimension>
FDMCurvatureMinimizationImpl<dimension>::~FDMCurvatureMinimizationImpl() =
    default;

// computation_started_ is never reset here, so each object computes at most once. Every later
// guarded call throws.
template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::check_not_computed(
    absl::string_view call) const {
    if (computation_started_) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::", call,
            "] The scalar function has already been computed by this object: "
            "build a new FDMCurvatureMinimization to compute again."};
    }
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<
    dimension>::use_scalar_function_preconditioning(absl::string_view name) {
    check_not_computed("use_scalar_function_preconditioning");
    // The attribute's value at each value node's grid vertex becomes the starting value of that
    // node's variable in the solver.
    const auto attribute =
        grid_.grid_vertex_attribute_manager().template find_attribute<double>(
            name);
    // The grid's own value nodes, without a cut grid's ghost nodes.
    const auto nb_nodes = grid_.ComputationGrid<dimension>::nb_value_nodes();
    // Nodes are counted with the base-class nb_value_nodes, so ghost nodes keep their existing
    // starting values.
    for (index_t node = 0; node < nb_nodes; ++node) {
        // A value locked by add_boundary_value_condition stays, whichever
        // of the two calls came first.
        if (solver_.is_variable_locked(node)) {
            continue;
        }
        solver_.set_variable(
            node, attribute->value(grid_.vertex_index(
                      grid_.grid_vertex_indices_from_value_node(node))));
    }
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::add_boundary_value_condition(
    double value) {
    const auto nb_nodes = grid_.ComputationGrid<dimension>::nb_value_nodes();
    // Every value node that is not also a computation node is locked to the given value.
    for (index_t node = 0; node < nb_nodes; ++node) {
        if (!grid_.computation_node_from_grid_vertex_indices(
                grid_.grid_vertex_indices_from_value_node(node))) {
            lock_node_value(node, value);
        }
    }
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::set_options(
    const FDMCurvatureMinimizationOptions& options) {
    // Options are validated before anything is stored, so an invalid set leaves the previous
    // options in place.
    check_not_computed("set_options");
    options.validate();
    if (options.curvature_operator ==
            FDMCurvatureMinimizationOptions::CurvatureOperator::full_hessian &&
        !supports_full_hessian()) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::set_options] The full-Hessian "
            "curvature operator is only available on the plain front end."};
    }
    options_ = options;
    // The working strength is reset from the options. An automatic choice overwrites it later, in
    // compute_scalar_function.
    smoothing_strength_ = options_.smoothing_strength;
    summary_.method =
        FDMCurvatureMinimizationOptions::method_name(options_.method);
    summary_.node_weight = node_weight();
    summary_.smoothing_strength = options_.smoothing_strength;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::compute_scalar_function(
    absl::string_view name) {
    check_not_computed("compute_scalar_function");
    check_has_data_points(constraints_);
    // The flag is set before any work, so a computation that throws also blocks another attempt on
    // this object.
    computation_started_ = true;
    const Timer total;
    summary_.field_is_computed = false;
    summary_.nb_data_points = constraints_.nb_data_points();
    // The automatic strength is chosen before either solve path, so both paths use the chosen
    // smoothing_strength_.
    if (options_.automatic_smoothing_strength) {
        choose_smoothing_strength();
    }
    if (options_.method ==
        FDMCurvatureMinimizationOptions::Method::multilevel) {
        // Fills the summary and leaves the solution in the solver's
        // variables; throws, the grid untouched, if it does not converge.
        solve_multilevel();
        transfer_results(name);
        summary_.field_is_computed = true;
        summary_.total_seconds = total.seconds();
        return;
    }
    // This is an upper bound on the row count. It allows two rows per data point (its data row and
    // its enlarged row), every border derivative, the additional rows, and one curvature row per
    // derivative per computation node. assemble_contributions shrinks it afterwards.
    const index_t nb_rows =
        2 * constraints_.nb_data_points() + grid_.nb_border_derivatives() +
        nb_additional_derivatives() +
        static_cast<index_t>(nb_derivatives_) * nb_computation_nodes_;
    const Timer assembly;
    solver_.create_system(nb_rows);
    assemble_contributions();
    summary_.assembly_seconds = assembly.seconds();
    summary_.nb_rows = solver_.nb_rows();
    Logger::log_debug("[FDMCurvatureMinimization] Assembly of ",
                      summary_.nb_rows, " rows completed in ",
                      assembly.duration());
    // The solver's figures are wanted after a failed solve too.
    const Timer solve;
    // The timings and solver figures are recorded on both the success path and the failure path.
    const auto record_solve = [&] {
        summary_.solve_seconds = solve.seconds();
        summary_.nb_iterations = solver_.nb_iterations();
        summary_.estimated_error = solver_.estimated_error();
        summary_.total_seconds = total.seconds();
    };
    try {
        solver_.solve();
    } catch (...) {
        record_solve();
        // The exception is rethrown after recording, so the caller sees the failure and the
        // summary still holds the iteration count and error.
        throw;
    }
    record_solve();
    transfer_results(name);
    summary_.field_is_computed = true;
    summary_.total_seconds = total.seconds();
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::assemble_contributions() {
    // Curvature rows take rows 0 up to row. Data rows follow, and the system is cut down to the
    // last row written: skipped points and refused enlarged rows leave the bound unused.
    const auto row = assemble_curvature_rows();
    solver_.resize_nb_rows(assemble_data_rows(row));
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::set_rhs(index_t row,
                                                      double value) {
    // While a row sink is set, as it is when rows are being captured instead of assembled,
    // right-hand sides go to the sink and the solver is not touched.
    if (row_sink_ != nullptr) {
        row_sink_->set_rhs(row, value);
        return;
    }
    solver_.add_rhs(row, value);
}

// Computation nodes are visited first, each with every derivative direction. Border value nodes
// follow, each with only its listed directions. The returned count is the number of curvature rows
// this order produces, so row numbering depends on keeping that order.
template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::for_each_curvature_vertex(
    absl::FunctionRef<void(const VertexIndices&, absl::Span<const index_t>)>
        visit) const {
    // This lists every direction index, so a computation node visits all derivatives.
    std::array<index_t, nb_derivative_directions<dimension>()> all;
    for (local_index_t d = 0; d < nb_derivatives_; ++d) {
        all[d] = d;
    }
    index_t nb_rows{0};
    for (index_t node = 0; node < nb_computation_nodes_; ++node) {
        visit(grid_.grid_vertex_indices_from_computation_node(node), all);
        nb_rows += nb_derivatives_;
    }
    for (const auto& entry : grid_.border_value_nodes_derivatives()) {
        visit(grid_.grid_vertex_indices_from_value_node(entry.first),
              entry.second);
        nb_rows += static_cast<index_t>(entry.second.size());
    }
    return nb_rows;
}

// Rows are numbered consecutively in the visiting order, and the front end's additional rows are
// appended after them. The returned value is the first row left free for data rows.
template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::assemble_curvature_rows() {
    index_t row{0};
    for_each_curvature_vertex([&](const VertexIndices& vertex,
                                  absl::Span<const index_t> derivatives) {
        for (const auto d : derivatives) {
            add_derivative_matrix_contribution(row++, vertex,
                                               static_cast<local_index_t>(d));
        }
    });
    row = add_additional_derivatives_matrix_contribution(row);
    summary_.nb_curvature_rows = row;
    return row;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::assemble_data_rows(
    index_t row) {
    const auto first_row = row;
    summary_.nb_skipped_data_points = 0;
    absl::InlinedVector<CellIndices, (1u << dimension)> active_cells;
    for (index_t p = 0; p < constraints_.nb_data_points(); ++p) {
        // held_out_points_ is non-empty only while cross-validation trials run, and it is indexed
        // by data point.
        if (!held_out_points_.empty() && held_out_points_[p] != 0) {
            continue;
        }
        const auto& position = constraints_.data_point_position(p);
        const auto cells = grid_.cells(position);
        // Cross-validation trials stay quiet: the final solve logs once.
        const bool is_trial = !held_out_points_.empty();
        if (cells.empty()) {
            if (!is_trial) {
                Logger::log_warn(
                    "[FDMCurvatureMinimization::Constraints] Constraint data "
                    "point ",
                    position.string(), " is outside of the grid.");
            }
            // Points outside the grid, and below, points touching no active cell, add no rows but
            // are counted as skipped.
            ++summary_.nb_skipped_data_points;
            continue;
        }
        active_cells.clear();
        for (const auto& cell : cells) {
            if (grid_.is_cell_active(cell)) {
                active_cells.push_back(cell);
            }
        }
        if (active_cells.empty()) {
            if (!is_trial) {
                Logger::log_trace(
                    "[FDMCurvatureMinimization::Constraints] Constraint data "
                    "point ",
                    position.string(),
                    " is not in an active cell of the grid.");
            }
            ++summary_.nb_skipped_data_points;
            continue;
        }
        const auto weight = constraints_.data_point_weight(p);
        const auto value = constraints_.data_point_value(p);
        // The row index advances only when a row was actually written, so the numbering stays
        // dense.
        if (add_data_matrix_contribution(p, active_cells, row)) {
            set_rhs(row++, weight * value);
        }
        // The enlarged row's right-hand side carries the same one-third weight factor as its
        // matrix coefficients.
        if (options_.enlarged_data_rows &&
            add_enlarged_data_matrix_contribution(p, row)) {
            set_rhs(row++, value * (weight * ENLARGED_DATA_WEIGHT_RATIO));
        }
    }
    summary_.nb_data_rows = row - first_row;
    return row;
}

// The point's weight is split evenly over the active cells that contain it. Each cell adds its
// corner shape-function values, so a point on a face shared by two active cells gives each cell
// half of the weight.
template <index_t dimension>
bool FDMCurvatureMinimizationImpl<dimension>::add_data_matrix_contribution(
    index_t data_point, absl::Span<const CellIndices> cells, index_t row) {
    const auto point = grid_.grid_coordinate_system().coordinates(
        constraints_.data_point_position(data_point));
    const auto weight = constraints_.data_point_weight(data_point) /
                        static_cast<double>(cells.size());
    for (const auto& cell : cells) {
        for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
            // The value() call requires every corner of an active cell to be a value node.
            const auto node = grid_
                                  .value_node_from_grid_vertex_indices(
                                      grid_.cell_vertex_indices(cell, corner))
                                  .value();
            add_matrix_coefficient(
                row, node,
                shape_function_value<dimension>(cell, corner, point) * weight);
        }
    }
    return true;
}

// This builds an enlarged cell two cells wide on each axis, centred on the vertex closest to the
// point. It refuses, writing nothing, unless all 2^dimension cells around that vertex exist and
// are active.
template <index_t dimension>
bool FDMCurvatureMinimizationImpl<
    dimension>::add_enlarged_data_matrix_contribution(index_t data_point,
                                                      index_t row) {
    const auto& position = constraints_.data_point_position(data_point);
    const auto point = grid_.grid_coordinate_system().coordinates(position);
    const auto vertex = grid_.closest_vertex(position);
    const auto cells = grid_.cells_around(vertex);
    constexpr index_t NB_CORNERS = 1u << dimension;
    if (cells.size() != NB_CORNERS) {
        return false;
    }
    for (const auto& cell : cells) {
        if (!grid_.is_cell_active(cell)) {
            return false;
        }
    }
    const auto local = enlarged_cell_local_coords(point, vertex);
    const auto weight =
        constraints_.data_point_weight(data_point) * ENLARGED_DATA_WEIGHT_RATIO;
    for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
        // Corner k of the block: one step up along axis a where bit a of k
        // is set, one step down otherwise.
        VertexIndices enlarged_corner{vertex};
        // Corners that local_cell_node_is_on_axis_origin places on the origin take vertex-1 on
        // that axis, and the others take vertex+1. This matches the 1-t and t factors in
        // enlarged_shape_function_value.
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (local_cell_node_is_on_axis_origin(corner, axis)) {
                enlarged_corner[axis] -= 1;
            } else {
                enlarged_corner[axis] += 1;
            }
        }
        const auto node =
            grid_.value_node_from_grid_vertex_indices(enlarged_corner).value();
        add_matrix_coefficient(
            row, node, weight * enlarged_shape_function_value(corner, local));
    }
    return true;
}

template <index_t dimension>
typename FDMCurvatureMinimizationImpl<dimension>::LocalPoint
FDMCurvatureMinimizationImpl<dimension>::enlarged_cell_local_coords(
    const Point<dimension>& point, const VertexIndices& vertex) const {
    LocalPoint local;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Grid coordinates are in cells, so [vertex-1, vertex+1] maps onto [0, 1]. For example, x
        // = vertex + 0.3 gives t = 0.65. The clamp keeps t inside the enlarged cell.
        const auto t =
            (point.value(axis) - static_cast<double>(vertex[axis]) + 1.) * 0.5;
        local[axis] = std::clamp(t, 0., 1.);
    }
    return local;
}

// This is the multilinear weight: 1-t on axes where the corner is at the origin, t elsewhere. In
// 2D with local = (0.65, 0.5), the corner at the origin on both axes gets 0.35 × 0.5 = 0.175.
template <index_t dimension>
double FDMCurvatureMinimizationImpl<dimension>::enlarged_shape_function_value(
    local_index_t corner, const LocalPoint& local) const {
    double value{1.};
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        value *= local_cell_node_is_on_axis_origin(corner, axis)
                     ? 1. - local[axis]
                     : local[axis];
    }
    return value;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::transfer_results(
    absl::string_view name) const {
    auto& manager = grid_.grid_vertex_attribute_manager();
    // An existing attribute with the requested name is deleted first, so the result replaces it
    // rather than reusing it.
    if (manager.attribute_exists(name)) {
        manager.delete_attribute(name);
    }
    grid_.set_node_values_attribute_name(name);
    // All value nodes are written, including any ghost nodes counted in nb_value_nodes_.
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        grid_.set_node_value(node, solver_.variable(node));
    }
}

// Only dimensions 2 and 3 are instantiated, matching the front end.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API
    FDMCurvatureMinimizationImpl<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API
    FDMCurvatureMinimizationImpl<3>;

}  // namespace internal
}  // namespace quarn
