// SPDX-License-Identifier: MIT
// Choice of a smoothing strength by k-fold cross-validation over the data
// points, generic over the front end that solves and evaluates the field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <absl/types/span.h>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {
namespace internal {

/// Fold of each point: a permutation drawn from the seed (its own
/// generator, so the draw is the same on every platform and thread count)
/// dealt round-robin, so fold sizes differ by one at most. Throws
/// OpenQuarnException if nb_folds < 2 or nb_points < nb_folds.
QUARN_NUMERICS_SCALAR_FUNCTION_API std::vector<index_t> draw_folds(
    index_t nb_points, index_t nb_folds, std::uint64_t seed);

/// What the search needs of a front end. Strengths are relative (unit-free);
/// the front end maps them to its curvature weights.
struct CrossValidationProblem {
    /// Value and weight of each data point.
    absl::Span<const double> values;
    absl::Span<const double> weights;
    /// Solves with the relative strength, leaving out the points marked 1,
    /// starting from the field given and writing the solution into it.
    std::function<void(double relative_strength,
                       absl::Span<const char> is_held_out,
                       std::vector<double>& field)>
        solve;
    /// The field at a data point; empty where the front end cannot
    /// evaluate it (outside the active cells): such points are not scored.
    std::function<std::optional<double>(const std::vector<double>& field,
                                        index_t point)>
        predict;
    /// Start of every fold's first solve.
    std::vector<double> initial_field;
};

struct CrossValidationSettings {
    index_t nb_folds{5};
    std::uint64_t seed{0};
    /// First trial, in log10 of the relative strength.
    double start_log10{0.};
    /// Step of the bracketing walk, in decades, and its bounds.
    double bracket_step{0.5};
    double min_log10{-8.};
    double max_log10{8.};
    /// Parabolic refinements (in log strength and log error) once the
    /// minimum is bracketed.
    index_t nb_refinements{2};
    /// Errors within this relative margin of each other count as equal: a
    /// step must beat the best trial by more to go on, and the choice is
    /// the largest strength within the margin of the least error (the
    /// smoothest field that predicts as well; smaller strengths also cost
    /// more iterations).
    double flatness{1e-3};
};

struct CrossValidationTrial {
    double relative_strength{0.};
    /// sqrt(sum w (f - v)^2 / sum w) over the scored held-out points.
    double error{0.};
};

struct CrossValidationResult {
    double relative_strength{0.};
    double error{0.};
    /// In the order they ran.
    std::vector<CrossValidationTrial> trials;
};

/// Walks in log strength by bracket_step until the cross-validation error
/// stops falling on both sides of the best trial (or a bound is reached),
/// then refines by parabolas through the best trial and its two neighbours
/// (towards the larger neighbour where the smaller one is as good: a
/// plateau of small strengths).
/// Each fold keeps its own field: a trial starts from that fold's previous
/// solution. Throws what solve throws, and OpenQuarnException if no held-out
/// point can be scored.
QUARN_NUMERICS_SCALAR_FUNCTION_API CrossValidationResult
choose_smoothing_strength(const CrossValidationProblem& problem,
                          const CrossValidationSettings& settings);

}  // namespace internal
}  // namespace quarn
