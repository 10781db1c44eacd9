// SPDX-License-Identifier: MIT
// The automatic smoothing strength of both front ends: the cross-validation
// search of smoothing_strength_cross_validation.cpp, each trial being a
// multilevel solve of this system without the held-out fold's data rows,
// and each prediction the interpolation of the point's own data row.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>
#include <quarn/numerics/scalar_function/internal/smoothing_strength_cross_validation.hpp>

#include "quarn/numerics/scalar_function/multilevel/strength_family.hpp"

namespace quarn {
namespace internal {
namespace {

/// The trials stop at this tolerance unless the options ask for a looser
/// one. At 1e-5 the held-out errors of neighbouring strengths came out 3%
/// apart in the wrong order on 40^3 cells (each trial starts from another
/// strength's field): the ranking needs the final solve's accuracy.
constexpr double TRIAL_TOLERANCE{1e-6};

/// Keeps the coefficients of the rows written to it.
class CoefficientCapture final : public RowSink {
public:
    void add_coefficient(index_t /*row*/,
                         index_t column,
                         double value) override {
        coefficients.emplace_back(column, value);
    }
    void set_rhs(index_t /*row*/, double /*value*/) override {}

    std::vector<std::pair<index_t, double>> coefficients;
};

/// Collects rows over the family's slots; each finished row goes to the
/// handler with its right-hand side.
template <index_t dimension>
class FamilyRowSink final
    : public RowGroupingSink<FamilyRowSink<dimension>,
                             typename StrengthFamilySolver<dimension>::Entry> {
    using Family = StrengthFamilySolver<dimension>;

public:
    using Handler =
        std::function<void(absl::Span<const typename Family::Entry>, double)>;

    FamilyRowSink(const std::vector<typename Family::Slot>& slots,
                  Handler handler)
        : slots_(slots), handler_(std::move(handler)) {}

    void add_entry(index_t column, double value) {
        this->entries_.push_back({slots_[column], value});
    }
    void finish_row(absl::Span<const typename Family::Entry> entries,
                    double rhs) {
        if (!entries.empty()) {
            handler_(entries, rhs);
        }
    }

private:
    const std::vector<typename Family::Slot>& slots_;
    Handler handler_;
};

/// Restores what the trials change, also when one of them throws.
class TrialState {
public:
    TrialState(double& tolerance,
               RowSink*& sink,
               absl::Span<const char>& held_out)
        : tolerance_(tolerance),
          saved_tolerance_{tolerance},
          sink_(sink),
          held_out_(held_out) {}
    ~TrialState() {
        tolerance_ = saved_tolerance_;
        sink_ = nullptr;
        held_out_ = {};
    }
    TrialState(const TrialState&) = delete;
    TrialState& operator=(const TrialState&) = delete;

private:
    double& tolerance_;
    double saved_tolerance_;
    RowSink*& sink_;
    absl::Span<const char>& held_out_;
};

}  // namespace

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::choose_smoothing_strength() {
    const Timer timer;
    const auto nb_points = constraints_.nb_data_points();
    const auto nb_folds = options_.nb_cross_validation_folds;
    if (nb_points < 2 * nb_folds) {
        throw OpenQuarnException{
            "[FDMCurvatureMinimization::compute_scalar_function] The "
            "automatic smoothing strength needs at least ",
            2 * nb_folds,
            " data points (twice the ",
            nb_folds,
            " cross-validation folds), not ",
            nb_points,
            "."};
    }
    std::vector<double> values(nb_points);
    std::vector<double> weights(nb_points);
    double squared_weights{0.};
    for (index_t p = 0; p < nb_points; ++p) {
        values[p] = constraints_.data_point_value(p);
        weights[p] = constraints_.data_point_weight(p);
        if (!(weights[p] > 0.) || !std::isfinite(weights[p])) {
            throw OpenQuarnException{
                "[FDMCurvatureMinimization::compute_scalar_function] The "
                "automatic smoothing strength needs positive finite "
                "data-point weights: data point ",
                p, " has weight ", weights[p], "."};
        }
        squared_weights += weights[p] * weights[p];
    }

    // The unit-free scale: the curvature weight at which a field bending by
    // its own size over the mean spacing s of the data points costs as much
    // as missing every data point by that size. Rows are weight x (second
    // difference) / |delta|^2, so with s^2 in the weight the rows do not
    // change when the coordinates are scaled; the best strength then lies
    // near 0.1 for data spread over the grid.
    double volume{1.};
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        volume *= static_cast<double>(grid_.nb_cells_in_direction(axis)) *
                  grid_.cell_length_in_direction(axis);
    }
    const auto spacing = std::pow(volume / nb_points, 1. / dimension);
    const auto nb_curvature_rows = std::max(
        1., static_cast<double>(nb_derivatives_) * nb_computation_nodes_);
    const auto reference_weight =
        spacing * spacing * std::sqrt(squared_weights / nb_curvature_rows);
    const auto unit = reference_weight / node_weight_;

    // Each point's prediction is its own data row divided by the row's
    // total weight; a point without row is not scored.
    std::vector<std::vector<std::pair<index_t, double>>> stencils(nb_points);
    {
        CoefficientCapture capture;
        absl::InlinedVector<CellIndices, (1u << dimension)> active_cells;
        row_sink_ = &capture;
        for (index_t p = 0; p < nb_points; ++p) {
            active_cells.clear();
            for (const auto& cell :
                 grid_.cells(constraints_.data_point_position(p))) {
                if (grid_.is_cell_active(cell)) {
                    active_cells.push_back(cell);
                }
            }
            capture.coefficients.clear();
            if (active_cells.empty() ||
                !add_data_matrix_contribution(p, active_cells, 0)) {
                continue;
            }
            double total{0.};
            for (const auto& coefficient : capture.coefficients) {
                total += coefficient.second;
            }
            if (total == 0.) {
                continue;
            }
            stencils[p] = capture.coefficients;
            for (auto& coefficient : stencils[p]) {
                coefficient.second /= total;
            }
        }
        row_sink_ = nullptr;
    }

    // The trials' operators are D_fold + strength^2 C: the curvature part C
    // and each fold's data part D_fold keep their coarse levels, and a trial
    // only combines them. Locked values (which move curvature rows into the
    // right-hand sides) and ghost nodes (extra unknowns) keep the rebuilt
    // solve of each trial.
    const TrialState restore{options_.tolerance, row_sink_, held_out_points_};
    using Family = StrengthFamilySolver<dimension>;
    const auto folds =
        draw_folds(nb_points, nb_folds, options_.cross_validation_seed);
    std::unique_ptr<Family> family;
    std::vector<typename Family::Slot> slots;
    std::vector<double> slot_values;
    bool has_locks{false};
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        has_locks = has_locks || solver_.is_variable_locked(node);
    }
    double setup_seconds{0.};
    index_t nb_trial_iterations{0};
    if (!has_locks &&
        nb_value_nodes_ == grid_.ComputationGrid<dimension>::nb_value_nodes()) {
        const Timer setup;
        typename Family::Indices nb_vertices;
        std::array<double, dimension> lengths;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            nb_vertices[axis] = grid_.nb_vertices_in_direction(axis);
            lengths[axis] = grid_.cell_length_in_direction(axis);
        }
        family = std::make_unique<Family>(nb_vertices, lengths);
        slots.resize(nb_value_nodes_);
        for (index_t node = 0; node < nb_value_nodes_; ++node) {
            slots[node] =
                family->slot(grid_.grid_vertex_indices_from_value_node(node));
            family->activate(slots[node]);
        }
        slot_values.assign(family->nb_slots(), 0.);
        // The curvature part at strength 1.
        const auto saved_strength = smoothing_strength_;
        smoothing_strength_ = 1.;
        {
            FamilyRowSink<dimension> sink{
                slots, [&](absl::Span<const typename Family::Entry> row,
                           double) { family->add_curvature_row(row); }};
            row_sink_ = &sink;
            if (has_plain_curvature_rows()) {
                std::vector<std::uint16_t> masks(family->nb_slots(), 0);
                const auto nb_rows = for_each_curvature_vertex(
                    [&](const VertexIndices& vertex,
                        absl::Span<const index_t> derivatives) {
                        auto& mask = masks[family->slot(vertex)];
                        for (const auto d : derivatives) {
                            mask = static_cast<std::uint16_t>(mask | (1u << d));
                        }
                    });
                add_additional_derivatives_matrix_contribution(nb_rows);
                sink.flush();
                std::vector<typename Family::Direction> directions(
                    nb_derivatives_);
                std::vector<double> curvature_weights(nb_derivatives_);
                std::uint16_t kept{0};
                for (local_index_t d = 0; d < nb_derivatives_; ++d) {
                    const auto& direction = derivative_direction<dimension>(d);
                    for (local_index_t axis = 0; axis < dimension; ++axis) {
                        directions[d][axis] = direction[axis];
                    }
                    curvature_weights[d] =
                        node_weight() * derivative_contribution(d);
                    if (curvature_weights[d] != 0.) {
                        kept = static_cast<std::uint16_t>(kept | (1u << d));
                    }
                }
                for (auto& mask : masks) {
                    mask = static_cast<std::uint16_t>(mask & kept);
                }
                family->add_second_differences(
                    masks, directions, curvature_weights, options_.nb_threads);
            } else {
                assemble_curvature_rows();
                sink.flush();
            }
            row_sink_ = nullptr;
        }
        smoothing_strength_ = saved_strength;
        family->build_curvature_levels(options_.nb_threads);
        // One data part per fold, without its held-out points.
        std::vector<char> is_held_out(nb_points, 0);
        for (index_t fold = 0; fold < nb_folds; ++fold) {
            for (index_t p = 0; p < nb_points; ++p) {
                is_held_out[p] = folds[p] == fold ? 1 : 0;
            }
            std::vector<typename Family::Entry> entries;
            std::vector<std::size_t> row_ends;
            std::vector<double> rhs;
            FamilyRowSink<dimension> sink{
                slots, [&](absl::Span<const typename Family::Entry> row,
                           double value) {
                    entries.insert(entries.end(), row.begin(), row.end());
                    row_ends.push_back(entries.size());
                    rhs.push_back(value);
                }};
            row_sink_ = &sink;
            held_out_points_ = is_held_out;
            assemble_data_rows(0);
            sink.flush();
            held_out_points_ = {};
            row_sink_ = nullptr;
            family->add_data_part(entries, row_ends, rhs, options_.nb_threads);
        }
        setup_seconds = setup.seconds();
        Logger::log_debug(
            "[FDMCurvatureMinimization] Curvature and data levels of the "
            "strength trials built in ",
            setup.duration());
    }

    CrossValidationProblem problem;
    problem.values = values;
    problem.weights = weights;
    problem.initial_field.resize(nb_value_nodes_);
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        problem.initial_field[node] = solver_.variable(node);
    }
    options_.tolerance = std::max(options_.tolerance, TRIAL_TOLERANCE);
    problem.solve = [&](double relative_strength,
                        absl::Span<const char> is_held_out,
                        std::vector<double>& field) {
        // The curvature weight follows the data weight kept, so that a
        // strength balances the two energies as it will on all points.
        double kept{0.};
        for (index_t p = 0; p < nb_points; ++p) {
            if (is_held_out[p] == 0) {
                kept += weights[p] * weights[p];
            }
        }
        smoothing_strength_ =
            relative_strength * unit * std::sqrt(kept / squared_weights);
        if (family != nullptr) {
            // The search holds out one fold at a time, as drawn above.
            index_t fold{nb_folds};
            for (index_t p = 0; p < nb_points && fold == nb_folds; ++p) {
                if (is_held_out[p] != 0) {
                    fold = folds[p];
                }
            }
            for (index_t node = 0; node < nb_value_nodes_; ++node) {
                slot_values[slots[node]] = field[node];
            }
            typename Family::Settings settings;
            settings.tolerance = options_.tolerance;
            settings.max_iterations =
                options_.max_iterations == 0 ? 500 : options_.max_iterations;
            settings.nb_threads = options_.nb_threads;
            const auto result =
                family->solve(fold, smoothing_strength_, slot_values, settings);
            nb_trial_iterations += result.nb_iterations;
            setup_seconds += result.setup_seconds;
            if (!result.converged) {
                throw_multilevel_not_converged(result.nb_iterations,
                                               result.final_error,
                                               options_.tolerance);
            }
            for (index_t node = 0; node < nb_value_nodes_; ++node) {
                field[node] = slot_values[slots[node]];
            }
            return;
        }
        held_out_points_ = is_held_out;
        for (index_t node = 0; node < nb_value_nodes_; ++node) {
            if (!solver_.is_variable_locked(node)) {
                solver_.set_variable(node, field[node]);
            }
        }
        solve_multilevel();
        nb_trial_iterations += summary_.nb_iterations;
        setup_seconds += summary_.assembly_seconds + summary_.setup_seconds;
        held_out_points_ = {};
        for (index_t node = 0; node < nb_value_nodes_; ++node) {
            field[node] = solver_.variable(node);
        }
    };
    problem.predict = [&](const std::vector<double>& field,
                          index_t point) -> std::optional<double> {
        if (stencils[point].empty()) {
            return std::nullopt;
        }
        double value{0.};
        for (const auto& coefficient : stencils[point]) {
            value += coefficient.second * field[coefficient.first];
        }
        return value;
    };
    CrossValidationSettings settings;
    settings.nb_folds = nb_folds;
    settings.seed = options_.cross_validation_seed;
    settings.start_log10 = -1.;
    const auto result = internal::choose_smoothing_strength(problem, settings);

    // The final solve starts where a solve at a fixed strength would.
    for (index_t node = 0; node < nb_value_nodes_; ++node) {
        if (!solver_.is_variable_locked(node)) {
            solver_.set_variable(node, problem.initial_field[node]);
        }
    }
    smoothing_strength_ = result.relative_strength * unit;
    summary_.smoothing_strength = smoothing_strength_;
    summary_.node_weight = node_weight();
    summary_.smoothing_strength_is_automatic = true;
    summary_.relative_smoothing_strength = result.relative_strength;
    summary_.nb_cross_validation_folds = nb_folds;
    summary_.smoothing_strength_trials.clear();
    for (const auto& trial : result.trials) {
        summary_.smoothing_strength_trials.push_back(
            {trial.relative_strength * unit, trial.relative_strength,
             trial.error});
    }
    // The trials' multilevel figures are not the final solve's.
    summary_.initial_error = 0.;
    summary_.nb_levels = 0;
    summary_.nb_coarsest_unknowns = 0;
    summary_.setup_seconds = 0.;
    summary_.nb_operator_bytes = 0;
    summary_.cross_validation_seconds = timer.seconds();
    summary_.cross_validation_setup_seconds = setup_seconds;
    summary_.nb_cross_validation_iterations = nb_trial_iterations;
    Logger::log_debug("[FDMCurvatureMinimization] Smoothing strength ",
                      smoothing_strength_, " chosen by cross-validation from ",
                      result.trials.size(), " trials in ", timer.duration());
}

template void FDMCurvatureMinimizationImpl<2>::choose_smoothing_strength();
template void FDMCurvatureMinimizationImpl<3>::choose_smoothing_strength();

}  // namespace internal
}  // namespace quarn
