// SPDX-License-Identifier: MIT
// The curvature part keeps its hierarchy (finest products from the masks),
// each data part its coarse stencils, its rows and its diagonal; a solve
// writes strength^2 C + D into one set of combined levels (a pass over the
// coarse stencils), estimates the smoother's bounds, factorizes the coarsest
// level and runs preconditioned conjugate gradient.
#include "quarn/numerics/scalar_function/multilevel/strength_family.hpp"

#include <utility>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/conjugate_gradient.hpp"
#include "quarn/numerics/scalar_function/multilevel/finest_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/galerkin_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/level.hpp"
#include "quarn/numerics/scalar_function/multilevel/multigrid_cycle.hpp"
#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"

namespace quarn {
namespace internal {

// Impl keeps the curvature hierarchy in curvature_, one Part per data part, and one set of
// combined levels that every solve overwrites. Calls must come in order: construction, activate
// and curvature rows, build_curvature_levels, add_data_part, solve. add_data_part throws until
// combined_ exists, and solve reads parts_ by index.
template <index_t dimension>
class StrengthFamilySolver<dimension>::Impl {
public:
    Impl(const Indices& nb_vertices,
         const std::array<double, dimension>& cell_lengths)
        : cell_lengths_(cell_lengths) {
        // The finest curvature level spans the whole vertex box, padding included. Every later
        // level, scratch or combined, copies its sizes and factors.
        curvature_.emplace_back(nb_vertices);
        // One flag per padded slot, all zero until activate. combine reads it so that only
        // activated finest slots can carry an unknown.
        is_active_.assign(curvature_.front().nb_slots, 0);
    }

    Slot slot(const Indices& vertex) const {
        return curvature_.front().slot(vertex);
    }
    std::size_t nb_slots() const { return curvature_.front().nb_slots; }
    // slot must lie below nb_slots(), as returned by slot() for a vertex of this box.
    void activate(Slot slot) { is_active_[slot] = 1; }

    void add_second_differences(absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights,
                                index_t nb_threads) {
        run_with_threads(nb_threads, [&] {
            finest_.add_second_differences(curvature_.front(), masks,
                                           directions, weights);
        });
    }

    void add_curvature_row(absl::Span<const Entry> row) {
        finest_.add_row(curvature_.front(), row);
    }

    void build_curvature_levels(index_t nb_threads) {
        run_with_threads(nb_threads, [&] {
            auto& fine = curvature_.front();
            // The inverse diagonal is set from the activity flags before the coarse levels are
            // built from this level.
            invert_diagonal(fine, is_active_);
            // The finest curvature diagonal is copied out here, while the stencil still exists.
            // combine needs it on every solve, and the stencil may be released a few steps below.
            curvature_diagonal_.assign(fine.nb_slots, 0.);
            fine.for_each_vertex([&](std::size_t s, const auto&) {
                curvature_diagonal_[s] = fine.at(s, 0);
            });
            // Mask-based second differences make the finest product matrix-free. Only then are
            // constant rows marked and the stencil later dropped.
            is_matrix_free_ = finest_.has_second_differences();
            if (is_matrix_free_) {
                finest_.mark_constant_rows(fine);
            }
            // The coarse levels are built from the finest one with the cell lengths. Their count
            // fixes how many coarse levels every data part gets.
            build_coarse_levels(curvature_, cell_lengths_);
            // Without coarse levels the cycle solves the finest level
            // directly, from a combined stencil.
            if (is_matrix_free_ && curvature_.size() > 1) {
                // The stencil is dropped only when coarse levels exist. A single level keeps it,
                // so the combined stencil has something to combine.
                finest_.drop_stencil(curvature_.front());
            }
            combined_.clear();
            // combined_ mirrors curvature_ level by level in size and factor. The argument of
            // allocate_work is false only for the finest level, whose solution and right-hand side
            // are the caller's values and rhs_.
            for (std::size_t l = 0; l < curvature_.size(); ++l) {
                combined_.emplace_back(curvature_[l].nb);
                combined_.back().factor = curvature_[l].factor;
                combined_.back().allocate_work(l > 0);
            }
            if (curvature_.size() > 1) {
                // With coarse levels, combine never writes the combined finest stencil, and
                // apply_finest never reads it, so its storage is freed. Swapping with an empty
                // vector releases the capacity, which clear would keep.
                std::vector<double>{}.swap(combined_.front().stencil);
            }
        });
    }

    index_t add_data_part(absl::Span<const Entry> entries,
                          absl::Span<const std::size_t> row_ends,
                          absl::Span<const double> rhs,
                          index_t nb_threads) {
        if (combined_.empty()) {
            throw OpenQuarnException{
                "[StrengthFamilySolver::add_data_part] The curvature levels "
                "must be built before the data parts."};
        }
        Part part;
        part.entries.assign(entries.begin(), entries.end());
        part.row_ends.assign(row_ends.begin(), row_ends.end());
        // part.rhs accumulates A^T c slot by slot. For example, an entry (s, 2) in a row with
        // right-hand side 3 adds 6 to part.rhs[s].
        part.rhs.assign(nb_slots(), 0.);
        run_with_threads(nb_threads, [&] {
            // The finest data stencil is built in a scratch level shared by
            // the parts: a fresh one per part would cost more in page faults
            // than the rest of the part.
            if (scratch_.empty()) {
                // The scratch level is created on the first part with the finest curvature size
                // and factor, so Galerkin coarsens the data exactly as the curvature.
                scratch_.emplace_back(curvature_.front().nb);
                scratch_.front().factor = curvature_.front().factor;
            }
            auto& fine = scratch_.front();
            // One row per row_ends entry. rhs must hold at least row_ends.size() values.
            for (std::size_t r = 0; r < row_ends.size(); ++r) {
                const auto row = row_span(part, r);
                for (const auto& entry : row) {
                    part.rhs[entry.slot] += entry.value * rhs[r];
                }
                // Throws, leaving the part unstored, when the row spans more than two steps along
                // an axis.
                add_row_products(fine, row);
            }
            // Rows reach active slots only, and a slot with a zero diagonal
            // has a zero row: the inverse diagonal is all Galerkin needs.
            part.diagonal.assign(fine.nb_slots, 0.);
            fine.for_each_vertex([&](std::size_t s, const auto&) {
                const double diagonal = fine.at(s, 0);
                // The finest data diagonal is kept per part, because combine adds it to the scaled
                // curvature diagonal on every solve.
                part.diagonal[s] = diagonal;
                fine.inverse_diagonal[s] = diagonal > 0. ? 1. / diagonal : 0.;
            });
            // The same coarsening as the curvature part's.
            std::vector<Level<dimension>> levels;
            // part.levels[l] is built from level l of the data (the scratch for l = 0) with the
            // size and factor of curvature_[l + 1]. The two hierarchies therefore line up index
            // for index.
            for (std::size_t l = 0; l + 1 < curvature_.size(); ++l) {
                Level<dimension> coarse{curvature_[l + 1].nb};
                coarse.factor = curvature_[l + 1].factor;
                galerkin_operator(l == 0 ? fine : levels.back(), coarse);
                levels.push_back(std::move(coarse));
            }
            if (curvature_.size() == 1) {
                // The only level: the cycle factorizes the combined stencil.
                Level<dimension> copy{fine.nb};
                copy.stencil = fine.stencil;
                levels.push_back(std::move(copy));
            }
            part.levels = std::move(levels);
            // Back to zero for the next part, row by row.
            for (const auto& entry : part.entries) {
                for (index_t h = 0; h < Level<dimension>::HALF; ++h) {
                    fine.at(entry.slot, h) = 0.;
                }
            }
        });
        parts_.push_back(std::move(part));
        // The index is the part's position in parts_. solve reads it with at, so an unknown index
        // throws.
        return static_cast<index_t>(parts_.size() - 1);
    }

    Result solve(index_t part_index,
                 double strength,
                 std::vector<double>& values,
                 const Settings& settings) {
        Result result;
        run_with_threads(settings.nb_threads, [&] {
            const Timer setup;
            const auto& part = parts_.at(part_index);
            // The curvature part enters squared. For example, strength 0.5 weights C by 0.25.
            const double scale = strength * strength;
            // combine must run before the cycle's set_up, which works on combined_ as combine
            // leaves it. Each solve rebuilds every combined level for its own part and strength.
            combine(part, scale);
            // The product captures part and scale by reference. Both outlive every use, since
            // cycle and problem die with this lambda.
            const typename MultigridCycle<dimension>::Product product =
                [&](const double* x, double* y) {
                    apply_finest(part, scale, x, y);
                };
            MultigridCycle<dimension> cycle{combined_, product};
            cycle.set_up();
            result.nb_levels = static_cast<index_t>(combined_.size());
            result.nb_coarsest_unknowns = cycle.nb_coarsest_unknowns();
            result.setup_seconds = setup.seconds();
            const Timer solve_timer;
            // The conjugate gradient sees the combined finest level, whose inverse diagonal
            // combine has just set. That inverse diagonal decides which slots are unknowns.
            Problem problem{combined_.front(), product, cycle};
            // rhs_ is a member buffer reused across solves, refilled from the part each time.
            rhs_ = part.rhs;
            const auto outcome = solve_by_conjugate_gradient(
                problem, settings.tolerance, settings.max_iterations, values,
                rhs_, vectors_);
            result.converged = outcome.converged;
            result.nb_iterations = outcome.nb_iterations;
            result.initial_error = outcome.initial_error;
            result.final_error = outcome.final_error;
            result.solve_seconds = solve_timer.seconds();
            // Only the combined levels are counted, not the curvature levels, the parts or the
            // scratch.
            for (const auto& level : combined_) {
                result.nb_bytes += level.nb_bytes();
            }
        });
        return result;
    }

private:
    // A data part: its rows as given, plus everything derived from them once in add_data_part and
    // reused by every solve.
    struct Part {
        std::vector<Entry> entries;
        std::vector<std::size_t> row_ends;
        /// Normal right-hand side and finest diagonal, one per slot.
        std::vector<double> rhs;
        std::vector<double> diagonal;
        /// The Galerkin levels below the finest, or the finest stencil when
        /// it is the only level.
        std::vector<Level<dimension>> levels;
    };

    // Gives the conjugate gradient its size, unknown test, product and preconditioner. It holds
    // references only, so it must not outlive the objects built in solve.
    class Problem {
    public:
        Problem(const Level<dimension>& fine,
                const typename MultigridCycle<dimension>::Product& product,
                MultigridCycle<dimension>& cycle)
            : fine_(fine), product_(product), cycle_(cycle) {}
        std::size_t size() const { return fine_.nb_slots; }
        bool is_unknown(std::size_t i) const {
            return fine_.inverse_diagonal[i] > 0.;
        }
        void apply(const double* x, double* y) { product_(x, y); }
        double precondition(const double* r, double* z) {
            double r_dot_z{0.};
            // The cycle writes r^T z through its third argument, which the conjugate gradient uses
            // as its inner product.
            cycle_.cycle(r, z, &r_dot_z);
            return r_dot_z;
        }

    private:
        const Level<dimension>& fine_;
        const typename MultigridCycle<dimension>::Product& product_;
        MultigridCycle<dimension>& cycle_;
    };

    // Row r is entries [row_ends[r - 1], row_ends[r]), starting at 0. For example, with row_ends
    // {2, 5}, row 1 holds entries 2, 3 and 4.
    static absl::Span<const Entry> row_span(const Part& part, std::size_t r) {
        const auto begin = r == 0 ? 0 : part.row_ends[r - 1];
        return absl::MakeConstSpan(part.entries.data() + begin,
                                   part.row_ends[r] - begin);
    }

    /// scale C + D on every level: the finest one's inverse diagonal, the
    /// coarse ones' stencils and inverse diagonals.
    void combine(const Part& part, double scale) {
        constexpr auto HALF = Level<dimension>::HALF;
        auto& fine = combined_.front();
        // The finest inverse diagonal comes from the stored diagonals, since the finest stencils
        // may be released. A slot is an unknown only if it is active and its combined diagonal is
        // positive.
        fine.for_each_vertex([&](std::size_t s, const auto&) {
            const double diagonal =
                scale * curvature_diagonal_[s] + part.diagonal[s];
            fine.inverse_diagonal[s] =
                is_active_[s] && diagonal > 0. ? 1. / diagonal : 0.;
        });
        // With coarse levels, the combined finest stencil is skipped, because apply_finest never
        // reads it. A single level starts at 0.
        const auto first = combined_.size() > 1 ? 1 : 0;
        for (std::size_t l = first; l < combined_.size(); ++l) {
            auto& level = combined_[l];
            const auto& curvature = curvature_[l];
            // part.levels holds the levels below the finest, hence l - 1. With a single level, its
            // entry 0 is the copied finest data stencil.
            const auto& data = part.levels[combined_.size() > 1 ? l - 1 : 0];
            level.for_each_vertex([&](std::size_t s, const auto&) {
                for (index_t h = 0; h < HALF; ++h) {
                    // Entry by entry, scale C_l + D_l is the Galerkin operator of scale C + D,
                    // because restriction and prolongation are linear.
                    level.at(s, h) = scale * curvature.at(s, h) + data.at(s, h);
                }
                // Level 0 keeps the inverse diagonal set above, which also requires activity.
                // Recomputing it from the stencil would ignore is_active_.
                if (l > 0) {
                    const double diagonal = level.at(s, 0);
                    level.inverse_diagonal[s] =
                        diagonal > 0. ? 1. / diagonal : 0.;
                }
            });
        }
        if (first == 0) {
            // The only level: rows of slots without an unknown are zero.
            fine.for_each_vertex([&](std::size_t s, const auto&) {
                if (fine.inverse_diagonal[s] == 0.) {
                    for (index_t h = 0; h < HALF; ++h) {
                        fine.at(s, h) = 0.;
                    }
                }
            });
        }
    }

    /// y = (scale C + D) x on the finest level's unpadded vertices.
    void apply_finest(const Part& part,
                      double scale,
                      const double* x,
                      double* y) const {
        const auto& fine = curvature_.front();
        // A single level reads the combined stencil, which combine has written and zeroed on rows
        // without an unknown.
        if (combined_.size() == 1) {
            apply_stencil(combined_.front(), x, y);
            return;
        }
        // Otherwise the curvature product comes from the masks, or from the kept finest curvature
        // stencil, before scaling.
        if (is_matrix_free_) {
            finest_.apply(fine, x, y);
        } else {
            apply_stencil(fine, x, y);
        }
        // Only the curvature product is scaled. The data rows are added after it unscaled, as D =
        // A^T A applied row by row.
        fine.for_each_vertex(
            [&](std::size_t s, const auto&) { y[s] *= scale; });
        for (std::size_t r = 0; r < part.row_ends.size(); ++r) {
            const auto row = row_span(part, r);
            double dot{0.};
            // y += a (a . x) per row. For example, entries (s1, 1) and (s2, -1) give dot = x1 -
            // x2, then y1 += dot and y2 -= dot.
            for (const auto& entry : row) {
                dot += entry.value * x[entry.slot];
            }
            for (const auto& entry : row) {
                y[entry.slot] += entry.value * dot;
            }
        }
    }

    std::array<double, dimension> cell_lengths_;
    std::vector<Level<dimension>> curvature_;
    FinestOperator<dimension> finest_;
    bool is_matrix_free_{false};
    // Kept because the finest curvature stencil may be released before any solve.
    std::vector<double> curvature_diagonal_;
    std::vector<char> is_active_;
    std::vector<Part> parts_;
    // Empty until the first data part, then holding one level that every later part reuses.
    std::vector<Level<dimension>> scratch_;
    // Overwritten by every solve with the combined operator of that solve's part and strength.
    std::vector<Level<dimension>> combined_;
    std::vector<double> rhs_;
    ConjugateGradientVectors vectors_;
};

template <index_t dimension>
StrengthFamilySolver<dimension>::StrengthFamilySolver(
    const Indices& nb_vertices,
    const std::array<double, dimension>& cell_lengths)
    : impl_{std::make_unique<Impl>(nb_vertices, cell_lengths)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
StrengthFamilySolver<dimension>::~StrengthFamilySolver() = default;

template <index_t dimension>
typename StrengthFamilySolver<dimension>::Slot
StrengthFamilySolver<dimension>::slot(const Indices& vertex) const {
    return impl_->slot(vertex);
}

template <index_t dimension>
std::size_t StrengthFamilySolver<dimension>::nb_slots() const {
    return impl_->nb_slots();
}

template <index_t dimension>
void StrengthFamilySolver<dimension>::activate(Slot slot) {
    impl_->activate(slot);
}

template <index_t dimension>
void StrengthFamilySolver<dimension>::add_second_differences(
    absl::Span<const std::uint16_t> masks,
    absl::Span<const Direction> directions,
    absl::Span<const double> weights,
    index_t nb_threads) {
    impl_->add_second_differences(masks, directions, weights, nb_threads);
}

template <index_t dimension>
void StrengthFamilySolver<dimension>::add_curvature_row(
    absl::Span<const Entry> row) {
    impl_->add_curvature_row(row);
}

template <index_t dimension>
void StrengthFamilySolver<dimension>::build_curvature_levels(
    index_t nb_threads) {
    impl_->build_curvature_levels(nb_threads);
}

template <index_t dimension>
index_t StrengthFamilySolver<dimension>::add_data_part(
    absl::Span<const Entry> entries,
    absl::Span<const std::size_t> row_ends,
    absl::Span<const double> rhs,
    index_t nb_threads) {
    return impl_->add_data_part(entries, row_ends, rhs, nb_threads);
}

template <index_t dimension>
typename StrengthFamilySolver<dimension>::Result
StrengthFamilySolver<dimension>::solve(index_t part,
                                       double strength,
                                       std::vector<double>& values,
                                       const Settings& settings) {
    return impl_->solve(part, strength, values, settings);
}

// Only dimensions 2 and 3 are instantiated, so other dimensions do not link.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API StrengthFamilySolver<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API StrengthFamilySolver<3>;

}  // namespace internal
}  // namespace quarn
