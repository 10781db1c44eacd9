// SPDX-License-Identifier: MIT
// The multilevel solve of the curvature-minimization system: the same rows
// as the LinearSolver path, turned into normal equations on the grid's box
// of vertices (the plain curvature rows directly from the node sets, every
// other row through a row sink) and solved by multigrid-preconditioned
// conjugate gradient. Nodes beyond the grid's vertices (ghost nodes of a cut
// grid) are the solver's extra unknowns; locked values move to the
// right-hand side.
#include <array>
#include <memory>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

#include "quarn/numerics/scalar_function/multilevel/cut_coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/multilevel_normal_solver.hpp"

namespace quarn {
namespace internal {

void throw_multilevel_not_converged(index_t nb_iterations,
                                    double final_error,
                                    double tolerance) {
    throw OpenQuarnException{
        "[FDMCurvatureMinimization::compute_scalar_function] The multilevel "
        "solve did not converge in ",
        nb_iterations,
        " iterations: estimated error ",
        final_error,
        " above the tolerance ",
        tolerance,
        "."};
}

namespace {

constexpr index_t DEFAULT_MAX_ITERATIONS{500};

/// Hands each finished row to the solver. A coefficient on a locked node
/// moves its product with the locked value to the right-hand side.
template <index_t dimension>
class RowCollector final
    : public RowGroupingSink<
          RowCollector<dimension>,
          typename MultilevelNormalSolver<dimension>::Entry> {
    using Solver = MultilevelNormalSolver<dimension>;

public:
    RowCollector(Solver& solver,
                 const std::vector<typename Solver::Slot>& slots,
                 const std::vector<char>& is_locked,
                 const LinearSolver& values)
        : solver_(solver),
          slots_(slots),
          is_locked_(is_locked),
          values_(values) {}

    void add_entry(index_t column, double value) {
        if (is_locked_[column]) {
            locked_part_ += value * values_.variable(column);
            return;
        }
        this->entries_.push_back({slots_[column], value});
    }
    void finish_row(absl::Span<const typename Solver::Entry> entries,
                    double rhs) {
        if (!entries.empty()) {
            solver_.add_row(entries, rhs - locked_part_);
        }
        locked_part_ = 0.;
    }

private:
    Solver& solver_;
    const std::vector<typename Solver::Slot>& slots_;
    const std::vector<char>& is_locked_;
    const LinearSolver& values_;
    double locked_part_{0.};
};

/// Points the assembly at a sink for its lifetime.
class SinkGuard {
public:
    SinkGuard(RowSink*& target, RowSink& sink) : target_(target) {
        target_ = &sink;
    }
    ~SinkGuard() { target_ = nullptr; }
    SinkGuard(const SinkGuard&) = delete;
    SinkGuard& operator=(const SinkGuard&) = delete;

private:
    RowSink*& target_;
};

}  // namespace

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::solve_multilevel() {
    using Solver = MultilevelNormalSolver<dimension>;
    const Timer assembly;
    const auto nb_grid_nodes =
        grid_.ComputationGrid<dimension>::nb_value_nodes();
    typename Solver::Indices nb_vertices;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        nb_vertices[axis] = grid_.nb_vertices_in_direction(axis);
    }
    Solver solver{nb_vertices};
    std::array<double, dimension> lengths;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        lengths[axis] = grid_.cell_length_in_direction(axis);
    }
    solver.set_cell_lengths(lengths);
    // Nodes beyond the grid's vertices are extra unknowns of the solver.
    solver.add_extra_unknowns(nb_value_nodes_ - nb_grid_nodes);
    // The ghost nodes of a cut grid that can coarsen get coarse
    // counterparts, so that no coarse correction crosses a cut.
    const auto* cut_grid = dynamic_cast<const CutGrid<dimension>*>(&grid_);
    std::array<index_t, dimension> nb_cells;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        nb_cells[axis] = grid_.nb_cells_in_direction(axis);
    }
    std::unique_ptr<CutGrid<dimension>> coarse_grid;
    if (cut_grid != nullptr && nb_value_nodes_ > nb_grid_nodes &&
        nb_cut_coarsest_vertices<dimension>(nb_cells) <=
            MAX_CUT_COARSEST_VERTICES) {
        coarse_grid = cut_grid->coarsen();
    }
    const bool follows_cuts = coarse_grid != nullptr;
    if (follows_cuts) {
        solver.follow_cuts(*cut_grid, std::move(coarse_grid));
    }
    std::vector<typename Solver::Slot> slots(nb_value_nodes_);
    std::vector<char> is_locked(nb_value_nodes_, 0);
    bool has_locks{false};
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        if (node >= nb_grid_nodes) {
            slots[node] = solver.extra_slot(node - nb_grid_nodes);
        } else {
            slots[node] =
                solver.slot(grid_.grid_vertex_indices_from_value_node(node));
        }
        if (solver_.is_variable_locked(node)) {
            is_locked[node] = 1;
            has_locks = true;
            continue;
        }
        if (node < nb_grid_nodes) {
            solver.activate(slots[node]);
        }
        // The initial guess set by use_scalar_function_preconditioning.
        solver.set_value(slots[node], solver_.variable(node));
    }

    RowCollector<dimension> collector{solver, slots, is_locked, solver_};
    index_t row{0};
    const bool has_mask_rows =
        !has_locks &&
        ((has_plain_curvature_rows() && nb_value_nodes_ == nb_grid_nodes) ||
         follows_cuts);
    if (has_mask_rows) {
        // The bit masks of the plain rows among those assemble_curvature_rows
        // writes, the others row by row in the same order.
        std::vector<std::uint16_t> masks(solver.nb_slots(), 0);
        const SinkGuard guard{row_sink_, collector};
        const bool are_all_plain = has_plain_curvature_rows();
        index_t next_row{0};
        row = for_each_curvature_vertex(
            [&](const VertexIndices& vertex,
                absl::Span<const index_t> derivatives) {
                auto& mask = masks[solver.slot(vertex)];
                for (const auto d : derivatives) {
                    const auto derivative = static_cast<local_index_t>(d);
                    if (are_all_plain ||
                        is_plain_curvature_row(vertex, derivative)) {
                        mask = static_cast<std::uint16_t>(mask | (1u << d));
                    } else {
                        add_derivative_matrix_contribution(next_row, vertex,
                                                           derivative);
                    }
                    ++next_row;
                }
            });
        row = add_additional_derivatives_matrix_contribution(row);
        collector.flush();
        std::vector<typename Solver::Direction> directions(nb_derivatives_);
        std::vector<double> weights(nb_derivatives_);
        for (local_index_t d = 0; d < nb_derivatives_; ++d) {
            const auto& direction = derivative_direction<dimension>(d);
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                directions[d][axis] = direction[axis];
            }
            weights[d] = node_weight() * derivative_contribution(d);
        }
        // Directions of weight 0 (the diagonals of the full Hessian) add
        // nothing: leave them out of the masks.
        std::uint16_t kept{0};
        for (local_index_t d = 0; d < nb_derivatives_; ++d) {
            if (weights[d] != 0.) {
                kept = static_cast<std::uint16_t>(kept | (1u << d));
            }
        }
        for (auto& mask : masks) {
            mask = static_cast<std::uint16_t>(mask & kept);
        }
        solver.add_second_differences(masks, directions, weights,
                                      options_.nb_threads);
        summary_.nb_curvature_rows = row;
    } else {
        const SinkGuard guard{row_sink_, collector};
        row = assemble_curvature_rows();
        collector.flush();
    }
    {
        const SinkGuard guard{row_sink_, collector};
        row = assemble_data_rows(row);
        collector.flush();
    }
    summary_.nb_rows = row;
    summary_.assembly_seconds = assembly.seconds();
    Logger::log_debug("[FDMCurvatureMinimization] Assembly of ",
                      summary_.nb_rows, " rows completed in ",
                      assembly.duration());

    typename Solver::Settings settings;
    settings.tolerance = options_.tolerance;
    settings.max_iterations = options_.max_iterations == 0
                                  ? DEFAULT_MAX_ITERATIONS
                                  : options_.max_iterations;
    settings.nb_threads = options_.nb_threads;
    const auto result = solver.solve(settings);
    summary_.nb_iterations = result.nb_iterations;
    summary_.estimated_error = result.final_error;
    summary_.initial_error = result.initial_error;
    summary_.nb_levels = result.nb_levels;
    summary_.nb_coarsest_unknowns = result.nb_coarsest_unknowns;
    summary_.setup_seconds = result.setup_seconds;
    summary_.solve_seconds = result.setup_seconds + result.solve_seconds;
    summary_.nb_operator_bytes = result.nb_bytes;
    if (!result.converged) {
        throw_multilevel_not_converged(result.nb_iterations, result.final_error,
                                       options_.tolerance);
    }
    Logger::log_debug("[FDMCurvatureMinimization] Multilevel solve on ",
                      result.nb_levels, " levels succeeded in ",
                      Timer::format_duration(summary_.solve_seconds), ", ",
                      result.nb_iterations,
                      " iterations, estimated error: ", result.final_error);
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        if (!is_locked[node]) {
            solver_.set_variable(node, solver.value(slots[node]));
        }
    }
}

template void FDMCurvatureMinimizationImpl<2>::solve_multilevel();
template void FDMCurvatureMinimizationImpl<3>::solve_multilevel();

}  // namespace internal
}  // namespace quarn
