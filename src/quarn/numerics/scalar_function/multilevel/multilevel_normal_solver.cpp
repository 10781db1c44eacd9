// SPDX-License-Identifier: MIT
// The multilevel solve put together: rows go into the finest level's
// stencil (their box part) and the extra-unknowns blocks; solve builds the
// coarse levels, the cycle and the extras' factorization, then runs
// preconditioned conjugate gradient, all within the thread count asked for.
// When the finest rows are second differences given by masks plus a few
// other rows, the finest stencil is released once the coarse levels are
// built and its products come from the masks.
#include "quarn/numerics/scalar_function/multilevel/multilevel_normal_solver.hpp"

#include <algorithm>
#include <vector>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/conjugate_gradient.hpp"
#include "quarn/numerics/scalar_function/multilevel/cut_coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/extra_unknowns.hpp"
#include "quarn/numerics/scalar_function/multilevel/finest_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/level.hpp"
#include "quarn/numerics/scalar_function/multilevel/multigrid_cycle.hpp"

namespace quarn {
namespace internal {

template <index_t dimension>
class MultilevelNormalSolver<dimension>::Impl {
public:
    explicit Impl(const Indices& nb_vertices)
        : levels_{make_finest(nb_vertices)}, extras_{levels_.front().nb_slots} {
        const auto& fine = levels_.front();
        is_active_.assign(fine.nb_slots, 0);
        values_.assign(fine.nb_slots, 0.);
        rhs_.assign(fine.nb_slots, 0.);
        cell_lengths_.fill(1.);
    }

    Slot slot(const Indices& vertex) const {
        return levels_.front().slot(vertex);
    }
    void activate(Slot slot) { is_active_[slot] = 1; }
    void set_cell_lengths(const std::array<double, dimension>& lengths) {
        cell_lengths_ = lengths;
    }
    void set_value(Slot slot, double value) { values_[slot] = value; }
    double value(Slot slot) const { return values_[slot]; }
    std::size_t nb_slots() const { return levels_.front().nb_slots; }

    void follow_cuts(const CutGrid<dimension>& grid,
                     std::unique_ptr<CutGrid<dimension>> coarse) {
        cut_grid_ = &grid;
        first_coarse_grid_ = std::move(coarse);
    }

    void add_extra_unknowns(index_t count) {
        extras_.add(count);
        const auto total = nb_slots() + extras_.nb();
        values_.resize(total, 0.);
        rhs_.resize(total, 0.);
    }
    Slot extra_slot(index_t extra) const { return nb_slots() + extra; }

    void add_row(absl::Span<const Entry> row, double rhs) {
        const auto first_extra = nb_slots();
        bool has_extra{false};
        for (const auto& p : row) {
            if (p.slot >= first_extra) {
                if (p.slot - first_extra >= extras_.nb()) {
                    throw OpenQuarnException{
                        "[MultilevelNormalSolver::add_row] The slot ", p.slot,
                        " is beyond the box and the ", extras_.nb(),
                        " extra unknowns."};
                }
                has_extra = true;
            }
        }
        if (!has_extra) {
            add_box_row(row, rhs);
            return;
        }
        // The box part goes into the stencil, the rest into the extras'
        // blocks.
        box_part_.clear();
        for (const auto& p : row) {
            if (p.slot < first_extra) {
                box_part_.push_back(p);
            } else {
                rhs_[p.slot] += p.value * rhs;
            }
        }
        if (cut_grid_ != nullptr) {
            add_extra_row_products(row);
        } else {
            extras_.add_row_products(row);
        }
        if (!box_part_.empty()) {
            add_box_row(box_part_, rhs);
        }
    }

    void add_second_differences(absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights,
                                index_t nb_threads) {
        run_with_threads(nb_threads, [&] {
            finest_.add_second_differences(levels_.front(), masks, directions,
                                           weights);
        });
    }

    Result solve(const Settings& settings) {
        Result result;
        run_with_threads(settings.nb_threads,
                         [&] { solve_with_threads(settings, result); });
        return result;
    }

private:
    /// The levels, with only the finest one yet (built in place: a level
    /// is too large to copy).
    static std::vector<Level<dimension>> make_finest(
        const Indices& nb_vertices) {
        std::vector<Level<dimension>> levels;
        levels.emplace_back(nb_vertices);
        return levels;
    }

    /// The normal equations over the box vertices and the extra unknowns,
    /// for conjugate gradient.
    class Problem {
    public:
        Problem(Impl& impl, MultigridCycle<dimension>& cycle)
            : impl_(impl), cycle_(cycle) {}
        std::size_t size() const {
            return impl_.nb_slots() + impl_.extras_.nb();
        }
        bool is_unknown(std::size_t i) const {
            const auto& fine = impl_.levels_.front();
            if (i < fine.nb_slots || impl_.cut_grid_ != nullptr) {
                return fine.inverse_diagonal[i] > 0.;
            }
            return !impl_.extras_.is_held(
                static_cast<index_t>(i - fine.nb_slots));
        }
        void apply(const double* x, double* y) {
            cycle_.apply(0, x, y);
            if (impl_.cut_grid_ == nullptr) {
                impl_.extras_.add_products(x, y);
            }
        }
        double precondition(const double* r, double* z) {
            // The extras of a cut hierarchy are unknowns of every level.
            if (impl_.extras_.nb() == 0 || impl_.cut_grid_ != nullptr) {
                double r_dot_z{0.};
                cycle_.cycle(r, z, &r_dot_z);
                return r_dot_z;
            }
            return impl_.extras_.precondition(
                r, z, [&](const double* b, double* x) { cycle_.cycle(b, x); });
        }

    private:
        Impl& impl_;
        MultigridCycle<dimension>& cycle_;
    };

    void add_box_row(absl::Span<const Entry> row, double rhs) {
        for (const auto& p : row) {
            rhs_[p.slot] += p.value * rhs;
        }
        finest_.add_row(levels_.front(), row);
    }

    /// The products of a row with its extras, into the extras' rows of the
    /// finest level.
    void add_extra_row_products(absl::Span<const Entry> row) {
        for (const auto& p : row) {
            if (p.slot < nb_slots()) {
                continue;
            }
            for (const auto& q : row) {
                extra_products_.push_back(
                    {static_cast<index_t>(p.slot - nb_slots()), q.slot,
                     p.value * q.value});
            }
        }
    }

    /// The finest level's extras from the row products, sorted and summed.
    void set_finest_extras() {
        std::sort(extra_products_.begin(), extra_products_.end(),
                  [](const ExtraProduct& a, const ExtraProduct& b) {
                      return a.extra != b.extra ? a.extra < b.extra
                                                : a.column < b.column;
                  });
        std::vector<std::size_t> begin(extras_.nb() + 1, 0);
        std::vector<RowEntry> entries;
        for (const auto& product : extra_products_) {
            if (!entries.empty() && begin[product.extra + 1] > 0 &&
                entries.back().slot == product.column) {
                entries.back().value += product.value;
                continue;
            }
            entries.push_back({product.column, product.value});
            begin[product.extra + 1] = entries.size();
        }
        std::vector<ExtraProduct>{}.swap(extra_products_);
        // Extras without products end where the one before ends.
        for (std::size_t e = 1; e < begin.size(); ++e) {
            begin[e] = std::max(begin[e], begin[e - 1]);
        }
        set_extras(levels_.front(), extras_.nb(), std::move(begin),
                   std::move(entries));
    }

    void solve_with_threads(const Settings& settings, Result& result) {
        if (cut_grid_ != nullptr) {
            solve_following_cuts(settings, result);
            return;
        }
        const Timer setup;
        invert_diagonal(levels_.front(), is_active_);
        const bool is_matrix_free = finest_.has_second_differences();
        if (is_matrix_free) {
            finest_.mark_constant_rows(levels_.front());
        }
        build_coarse_levels(levels_, cell_lengths_);
        // The finest stencil goes once the coarse operators are built;
        // without coarse levels, the cycle is a direct solve that needs it.
        const bool drops_stencil = is_matrix_free && levels_.size() > 1;
        if (drops_stencil) {
            finest_.drop_stencil(levels_.front());
        }
        MultigridCycle<dimension> cycle{levels_,
                                        drops_stencil ? &finest_ : nullptr};
        cycle.set_up();
        extras_.set_up(levels_.front().inverse_diagonal);
        result.nb_levels = static_cast<index_t>(levels_.size());
        result.nb_coarsest_unknowns = cycle.nb_coarsest_unknowns();
        result.setup_seconds = setup.seconds();
        run_conjugate_gradient(settings, cycle, result);
    }

    /// The solve on a hierarchy that follows the cuts: the ghost nodes of
    /// every level are unknowns of that level.
    void solve_following_cuts(const Settings& settings, Result& result) {
        const Timer setup;
        invert_diagonal(levels_.front(), is_active_);
        set_finest_extras();
        // As on a grid without cuts, the finest box products come from the
        // masks and the kept rows once the coarse levels are built; the
        // extras' rows add theirs.
        const bool is_matrix_free = finest_.has_second_differences();
        if (is_matrix_free) {
            finest_.mark_constant_rows(levels_.front());
        }
        build_cut_levels(levels_, *cut_grid_, std::move(first_coarse_grid_));
        const bool drops_stencil = is_matrix_free && levels_.size() > 1;
        if (drops_stencil) {
            finest_.drop_stencil(levels_.front());
        }
        MultigridCycle<dimension> cycle{levels_,
                                        drops_stencil ? &finest_ : nullptr};
        cycle.set_up();
        result.nb_levels = static_cast<index_t>(levels_.size());
        result.nb_coarsest_unknowns = cycle.nb_coarsest_unknowns();
        result.setup_seconds = setup.seconds();
        run_conjugate_gradient(settings, cycle, result);
    }

    void run_conjugate_gradient(const Settings& settings,
                                MultigridCycle<dimension>& cycle,
                                Result& result) {
        const Timer solve;
        Problem problem{*this, cycle};
        const auto outcome = solve_by_conjugate_gradient(
            problem, settings.tolerance, settings.max_iterations, values_, rhs_,
            vectors_);
        result.converged = outcome.converged;
        result.nb_iterations = outcome.nb_iterations;
        result.initial_error = outcome.initial_error;
        result.final_error = outcome.final_error;
        result.solve_seconds = solve.seconds();
        for (const auto& level : levels_) {
            result.nb_bytes += level.nb_bytes();
        }
        result.nb_bytes +=
            sizeof(double) * (values_.capacity() + rhs_.capacity()) +
            vectors_.nb_bytes() + is_active_.capacity() + extras_.nb_bytes();
    }

    struct ExtraProduct {
        index_t extra;
        std::size_t column;
        double value;
    };

    std::vector<Level<dimension>> levels_;
    const CutGrid<dimension>* cut_grid_{nullptr};
    std::unique_ptr<CutGrid<dimension>> first_coarse_grid_;
    std::vector<ExtraProduct> extra_products_;
    std::array<double, dimension> cell_lengths_;
    FinestOperator<dimension> finest_;
    ExtraUnknowns extras_;
    std::vector<Entry> box_part_;
    std::vector<char> is_active_;
    // The values and right-hand sides of the box slots, then of the extra
    // unknowns.
    std::vector<double> values_;
    std::vector<double> rhs_;
    ConjugateGradientVectors vectors_;
};

template <index_t dimension>
MultilevelNormalSolver<dimension>::MultilevelNormalSolver(
    const Indices& nb_vertices)
    : impl_{std::make_unique<Impl>(nb_vertices)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
MultilevelNormalSolver<dimension>::~MultilevelNormalSolver() = default;

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Slot
MultilevelNormalSolver<dimension>::slot(const Indices& vertex) const {
    return impl_->slot(vertex);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::activate(Slot slot) {
    impl_->activate(slot);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::set_cell_lengths(
    const std::array<double, dimension>& lengths) {
    impl_->set_cell_lengths(lengths);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::set_value(Slot slot, double value) {
    impl_->set_value(slot, value);
}

template <index_t dimension>
double MultilevelNormalSolver<dimension>::value(Slot slot) const {
    return impl_->value(slot);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_row(absl::Span<const Entry> row,
                                                double rhs) {
    impl_->add_row(row, rhs);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_second_differences(
    absl::Span<const std::uint16_t> masks,
    absl::Span<const Direction> directions,
    absl::Span<const double> weights,
    index_t nb_threads) {
    impl_->add_second_differences(masks, directions, weights, nb_threads);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::add_extra_unknowns(index_t count) {
    impl_->add_extra_unknowns(count);
}

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Slot
MultilevelNormalSolver<dimension>::extra_slot(index_t extra) const {
    return impl_->extra_slot(extra);
}

template <index_t dimension>
void MultilevelNormalSolver<dimension>::follow_cuts(
    const CutGrid<dimension>& grid,
    std::unique_ptr<CutGrid<dimension>> coarse) {
    impl_->follow_cuts(grid, std::move(coarse));
}

template <index_t dimension>
std::size_t MultilevelNormalSolver<dimension>::nb_slots() const {
    return impl_->nb_slots();
}

template <index_t dimension>
typename MultilevelNormalSolver<dimension>::Result
MultilevelNormalSolver<dimension>::solve(const Settings& settings) {
    return impl_->solve(settings);
}

template class QUARN_NUMERICS_SCALAR_FUNCTION_API MultilevelNormalSolver<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API MultilevelNormalSolver<3>;

}  // namespace internal
}  // namespace quarn
