// The multilevel solve of the curvature-minimization system: the same rows
// as the LinearSolver path, turned into normal equations on the grid's box
// of vertices (the plain curvature rows directly from the node sets, every
// other row through a row sink) and solved by multigrid-preconditioned
// conjugate gradient.
#include <array>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

#include "quarn/numerics/scalar_function/multilevel_normal_solver.hpp"

namespace quarn {
namespace internal {
namespace {

constexpr index_t DEFAULT_MAX_ITERATIONS{500};

/// Collects the coefficients of one row at a time and hands each finished
/// row to the solver; coefficients of consecutive calls with the same row
/// index belong to one row, as in LinearSolver.
template <index_t dimension>
class RowCollector final : public RowSink {
    using Solver = MultilevelNormalSolver<dimension>;

public:
    RowCollector(Solver& solver,
                 const std::vector<typename Solver::Slot>& slots)
        : solver_(solver), slots_(slots) {}

    void add_coefficient(index_t row, index_t column, double value) override {
        if (row != row_) {
            flush();
            row_ = row;
        }
        entries_.push_back({slots_[column], value});
    }

    void set_rhs(index_t row, double value) override {
        if (row != row_) {
            flush();
            row_ = row;
        }
        rhs_ = value;
    }

    void flush() {
        if (!entries_.empty()) {
            solver_.add_row(entries_, rhs_);
        }
        entries_.clear();
        rhs_ = 0.;
        row_ = NO_ID;
    }

private:
    Solver& solver_;
    const std::vector<typename Solver::Slot>& slots_;
    std::vector<typename Solver::Entry> entries_;
    double rhs_{0.};
    index_t row_{NO_ID};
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
    if (nb_value_nodes_ != grid_.ComputationGrid<dimension>::nb_value_nodes()) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::compute_scalar_function] The "
            "multilevel method solves for grid vertices only, and this grid "
            "has nodes beyond its vertices: use the least-squares conjugate "
            "gradient."};
    }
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
    std::vector<typename Solver::Slot> slots(nb_value_nodes_);
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        if (solver_.is_variable_locked(node)) {
            throw OpenQuarnException{
                "[FDMCurvatureMinimization::compute_scalar_function] The "
                "multilevel method does not take locked node values: use the "
                "least-squares conjugate gradient."};
        }
        const auto slot =
            solver.slot(grid_.grid_vertex_indices_from_value_node(node));
        slots[node] = slot;
        solver.activate(slot);
        // The initial guess set by use_scalar_function_preconditioning.
        solver.set_value(slot, solver_.variable(node));
    }

    RowCollector<dimension> collector{solver, slots};
    index_t row{0};
    if (has_plain_curvature_rows()) {
        std::vector<std::uint16_t> masks(solver.nb_slots(), 0);
        const auto all =
            static_cast<std::uint16_t>((1u << nb_derivatives_) - 1);
        for (index_t node = 0; node < nb_computation_nodes_; ++node) {
            masks[solver.slot(
                grid_.grid_vertex_indices_from_computation_node(node))] = all;
        }
        row = nb_derivatives_ * nb_computation_nodes_;
        for (const auto& entry : grid_.border_value_nodes_derivatives()) {
            auto& mask = masks[slots[entry.first]];
            for (const auto d : entry.second) {
                mask = static_cast<std::uint16_t>(mask | (1u << d));
                ++row;
            }
        }
        std::vector<typename Solver::Direction> directions(nb_derivatives_);
        std::vector<double> weights(nb_derivatives_);
        for (local_index_t d = 0; d < nb_derivatives_; ++d) {
            const auto& direction = derivative_direction<dimension>(d);
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                directions[d][axis] = direction[axis];
            }
            weights[d] = node_weight() * derivative_contributions_[d];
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
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::compute_scalar_function] The "
            "multilevel solve did not converge in ",
            result.nb_iterations,
            " iterations: estimated error ",
            result.final_error,
            " above the tolerance ",
            options_.tolerance,
            "."};
    }
    Logger::log_debug("[FDMCurvatureMinimization] Multilevel solve on ",
                      result.nb_levels, " levels succeeded in ",
                      Timer::format_duration(summary_.solve_seconds), ", ",
                      result.nb_iterations,
                      " iterations, estimated error: ", result.final_error);
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        solver_.set_variable(node, solver.value(slots[node]));
    }
}

template void FDMCurvatureMinimizationImpl<2>::solve_multilevel();
template void FDMCurvatureMinimizationImpl<3>::solve_multilevel();

}  // namespace internal
}  // namespace quarn
