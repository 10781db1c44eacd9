// SPDX-License-Identifier: MIT
// The k-fold search of a smoothing strength: a walk by whole steps in log
// strength until the error is bracketed, then parabolic refinement.
#include "quarn/numerics/scalar_function/internal/smoothing_strength_cross_validation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {

/// SplitMix64: a tiny generator whose sequence is fixed by its definition,
/// unlike the standard distributions, whose output may differ between
/// standard libraries.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_{seed} {}

    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15ULL;
        auto z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    /// Uniform in [0, bound), by rejection of the biased tail.
    std::uint64_t below(std::uint64_t bound) {
        const auto limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
        while (true) {
            const auto draw = next();
            if (draw < limit) {
                return draw % bound;
            }
        }
    }

private:
    std::uint64_t state_;
};

class StrengthSearch {
public:
    StrengthSearch(const CrossValidationProblem& problem,
                   const CrossValidationSettings& settings)
        : problem_(problem),
          settings_(settings),
          folds_{draw_folds(static_cast<index_t>(problem.values.size()),
                            settings.nb_folds,
                            settings.seed)},
          fields_(settings.nb_folds, problem.initial_field),
          is_held_out_(problem.values.size(), 0) {}

    CrossValidationResult run() {
        const auto start = std::clamp(settings_.start_log10,
                                      settings_.min_log10, settings_.max_log10);
        evaluate(start);
        // The first step goes up, then down if up was not better; the walk
        // goes on the way that improved until the error rises again.
        double direction{1.};
        if (!try_step(start, direction)) {
            direction = -1.;
            if (!try_step(start, direction)) {
                direction = 0.;
            }
        }
        while (direction != 0. && try_step(best_log10(), direction)) {
        }
        for (index_t r = 0; r < settings_.nb_refinements; ++r) {
            if (!refine()) {
                break;
            }
        }
        CrossValidationResult result;
        const auto least = std::min_element(trials_.begin(), trials_.end(),
                                            [](const Point& a, const Point& b) {
                                                return a.error < b.error;
                                            })
                               ->error;
        auto chosen = trials_.front();
        chosen.log10 = -1e300;
        for (const auto& trial : trials_) {
            if (is_as_good(trial.error, least) && trial.log10 > chosen.log10) {
                chosen = trial;
            }
        }
        result.relative_strength = std::pow(10., chosen.log10);
        result.error = chosen.error;
        for (const auto& trial : order_) {
            result.trials.push_back({std::pow(10., trial.log10), trial.error});
        }
        return result;
    }

private:
    struct Point {
        double log10;
        double error;
    };

    /// Evaluates one step from t along the direction, unless it leaves the
    /// bounds or was evaluated already; true if it beat t.
    bool try_step(double t, double direction) {
        const auto next = t + direction * settings_.bracket_step;
        if (next < settings_.min_log10 - 1e-12 ||
            next > settings_.max_log10 + 1e-12) {
            return false;
        }
        const auto current = find(t)->error;
        if (const auto* known = find(next)) {
            return !is_as_good(current, known->error);
        }
        return !is_as_good(current, evaluate(next));
    }

    /// Whether an error is within the flatness margin above another.
    bool is_as_good(double error, double reference) const {
        return error <= reference * (1. + settings_.flatness);
    }

    const Point* find(double t) const {
        for (const auto& point : trials_) {
            if (std::abs(point.log10 - t) < 1e-9) {
                return &point;
            }
        }
        return nullptr;
    }

    double best_log10() const {
        return std::min_element(trials_.begin(), trials_.end(),
                                [](const Point& a, const Point& b) {
                                    return a.error < b.error;
                                })
            ->log10;
    }

    /// One parabola through the best trial and its nearest neighbours on
    /// each side; false when the best trial has no neighbour on one side
    /// (a bound) or the bracket is already narrow.
    bool refine() {
        std::sort(
            trials_.begin(), trials_.end(),
            [](const Point& a, const Point& b) { return a.log10 < b.log10; });
        // The trial that would be chosen now.
        const auto least = std::min_element(trials_.begin(), trials_.end(),
                                            [](const Point& a, const Point& b) {
                                                return a.error < b.error;
                                            })
                               ->error;
        std::size_t best{0};
        for (std::size_t t = 0; t < trials_.size(); ++t) {
            if (is_as_good(trials_[t].error, least)) {
                best = t;
            }
        }
        if (best == 0 || best + 1 == trials_.size()) {
            return false;
        }
        // Errors fall and rise about geometrically with the strength: the
        // parabola is fitted to their logarithms.
        const auto log_error = [](Point point) {
            point.error = std::log(point.error);
            return point;
        };
        if (is_as_good(trials_[best - 1].error, trials_[best].error)) {
            // A plateau below: look for the largest strength on it.
            const auto next =
                0.5 * (trials_[best].log10 + trials_[best + 1].log10);
            if (trials_[best + 1].log10 - trials_[best].log10 < 0.04 ||
                find(next) != nullptr) {
                return false;
            }
            evaluate(next);
            return true;
        }
        const auto a = log_error(trials_[best - 1]);
        const auto b = log_error(trials_[best]);
        const auto c = log_error(trials_[best + 1]);
        const auto width = c.log10 - a.log10;
        constexpr double NARROWEST{0.02};
        if (width < 2. * NARROWEST) {
            return false;
        }
        const auto left = (b.log10 - a.log10) * (b.error - c.error);
        const auto right = (b.log10 - c.log10) * (b.error - a.error);
        const auto denominator = left - right;
        double next = b.log10 - a.log10 > c.log10 - b.log10
                          ? 0.5 * (a.log10 + b.log10)
                          : 0.5 * (b.log10 + c.log10);
        if (denominator != 0.) {
            const auto vertex = b.log10 - 0.5 *
                                              ((b.log10 - a.log10) * left -
                                               (b.log10 - c.log10) * right) /
                                              denominator;
            if (std::isfinite(vertex)) {
                next = vertex;
            }
        }
        // Keep the new trial inside the bracket and apart from its ends and
        // from the best trial, so that every trial adds information.
        const auto gap = std::max(NARROWEST, 0.05 * width);
        next = std::clamp(next, a.log10 + gap, c.log10 - gap);
        if (std::abs(next - b.log10) < gap) {
            next = b.log10 - a.log10 > c.log10 - b.log10 ? b.log10 - gap
                                                         : b.log10 + gap;
        }
        if (find(next) != nullptr) {
            return false;
        }
        evaluate(next);
        return true;
    }

    /// Solves every fold at 10^t and scores its held-out points.
    double evaluate(double t) {
        const auto strength = std::pow(10., t);
        double sum{0.};
        double weight_sum{0.};
        const auto nb_points = static_cast<index_t>(folds_.size());
        for (index_t fold = 0; fold < settings_.nb_folds; ++fold) {
            for (index_t p = 0; p < nb_points; ++p) {
                is_held_out_[p] = folds_[p] == fold ? 1 : 0;
            }
            problem_.solve(strength, is_held_out_, fields_[fold]);
            for (index_t p = 0; p < nb_points; ++p) {
                if (folds_[p] != fold) {
                    continue;
                }
                const auto predicted = problem_.predict(fields_[fold], p);
                if (!predicted) {
                    continue;
                }
                const auto misfit = *predicted - problem_.values[p];
                sum += problem_.weights[p] * misfit * misfit;
                weight_sum += problem_.weights[p];
            }
        }
        if (!(weight_sum > 0.)) {
            throw OpenQuarnException{
                "[choose_smoothing_strength] No held-out data point lies in "
                "an active cell of the grid: the cross-validation cannot "
                "score a smoothing strength."};
        }
        const auto error = std::sqrt(sum / weight_sum);
        Logger::log_debug("[choose_smoothing_strength] Relative strength ",
                          strength, ": cross-validation error ", error);
        trials_.push_back({t, error});
        order_.push_back({t, error});
        return error;
    }

    const CrossValidationProblem& problem_;
    const CrossValidationSettings& settings_;
    std::vector<index_t> folds_;
    std::vector<std::vector<double>> fields_;
    std::vector<char> is_held_out_;
    std::vector<Point> trials_;
    std::vector<Point> order_;
};

}  // namespace

std::vector<index_t> draw_folds(index_t nb_points,
                                index_t nb_folds,
                                std::uint64_t seed) {
    if (nb_folds < 2) {
        throw OpenQuarnException{
            "[draw_folds] The cross-validation needs at least 2 folds, not ",
            nb_folds, "."};
    }
    if (nb_points < nb_folds) {
        throw OpenQuarnException{"[draw_folds] ", nb_points,
                                 " data points cannot be dealt into ", nb_folds,
                                 " folds."};
    }
    std::vector<index_t> order(nb_points);
    std::iota(order.begin(), order.end(), index_t{0});
    SplitMix64 generator{seed};
    // Fisher-Yates.
    for (index_t i = nb_points - 1; i > 0; --i) {
        const auto j = static_cast<index_t>(generator.below(i + 1u));
        std::swap(order[i], order[j]);
    }
    std::vector<index_t> folds(nb_points);
    for (index_t i = 0; i < nb_points; ++i) {
        folds[order[i]] = i % nb_folds;
    }
    return folds;
}

CrossValidationResult choose_smoothing_strength(
    const CrossValidationProblem& problem,
    const CrossValidationSettings& settings) {
    return StrengthSearch{problem, settings}.run();
}

}  // namespace internal
}  // namespace quarn
