// SPDX-License-Identifier: MIT
// The cycle, recursive over the levels: smooth from zero, restrict the
// residual, cycle on the coarse level (twice where the W-cycle applies),
// prolongate the correction, smooth again. The same smoothing before and
// after keeps M symmetric, as conjugate gradient needs.
#include "quarn/numerics/scalar_function/multilevel/multigrid_cycle.hpp"

#include <algorithm>
#include <utility>

#include <Eigen/Dense>

#include "quarn/numerics/scalar_function/multilevel/chebyshev_smoother.hpp"
#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/transfer.hpp"

namespace quarn {
namespace internal {

template <index_t dimension>
struct MultigridCycle<dimension>::Coarsest {
    /// Slots of the coarsest level's unknowns, in matrix order.
    std::vector<std::size_t> slots;
    // Dense LDL^T factorization of the coarsest matrix, reused by every call of solve_coarsest.
    Eigen::LDLT<Eigen::MatrixXd> factorization;
};

// With finest null and no finest product, level 0 products come from its own stencil.
template <index_t dimension>
MultigridCycle<dimension>::MultigridCycle(
    std::vector<Level<dimension>>& levels,
    const FinestOperator<dimension>* finest)
    : levels_(levels),
      finest_{finest},
      coarsest_{std::make_unique<Coarsest>()} {}

// finest_ is null here, so apply takes finest_product for level 0.
template <index_t dimension>
MultigridCycle<dimension>::MultigridCycle(std::vector<Level<dimension>>& levels,
                                          Product finest_product)
    : levels_(levels),
      finest_{nullptr},
      finest_product_{std::move(finest_product)},
      coarsest_{std::make_unique<Coarsest>()} {}

// Not defaulted inline because Coarsest is incomplete in the header.
template <index_t dimension>
MultigridCycle<dimension>::~MultigridCycle() = default;

// Each level's spectrum is estimated through apply, so the finest operator or product must be
// ready first; the factorization reads only the last level's stencil and extras.
template <index_t dimension>
void MultigridCycle<dimension>::set_up() {
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        estimate_spectrum(levels_[l],
                          [&](const double* x, double* y) { apply(l, x, y); });
    }
    factorize_coarsest();
}

template <index_t dimension>
void MultigridCycle<dimension>::apply(std::size_t level,
                                      const double* x,
                                      double* y) const {
    // Level 0 takes, in this order of preference, the finest operator, the finest product, then
    // its own stencil; the extras' rows are added on top on any level.
    if (level == 0 && finest_ != nullptr) {
        finest_->apply(levels_.front(), x, y);
    } else if (level == 0 && finest_product_) {
        finest_product_(x, y);
    } else {
        apply_stencil(levels_[level], x, y);
    }
    if (levels_[level].nb_extras > 0) {
        add_extra_products(levels_[level], x, y);
    }
}

template <index_t dimension>
index_t MultigridCycle<dimension>::nb_coarsest_unknowns() const {
    return static_cast<index_t>(coarsest_->slots.size());
}

template <index_t dimension>
void MultigridCycle<dimension>::cycle(const double* b,
                                      double* x,
                                      double* b_dot_x) {
    cycle(0, b, x, b_dot_x);
}

template <index_t dimension>
void MultigridCycle<dimension>::cycle(std::size_t l,
                                      const double* b,
                                      double* x,
                                      double* b_dot_x) {
    auto& level = levels_[l];
    // The coarsest level is solved directly, so the recursion ends here and b^T x is summed over
    // the slots and the extras.
    if (l + 1 == levels_.size()) {
        solve_coarsest(b, x);
        if (b_dot_x != nullptr) {
            *b_dot_x = level.sum_over_values(
                [&](std::size_t s) { return b[s] * x[s]; });
        }
        return;
    }
    const auto product = [&](const double* in, double* out) {
        apply(l, in, out);
    };
    // Pre-smoothing starts x from zero; q = N x is then the product that restrict_residual takes
    // together with b to form the coarse right-hand side.
    smooth(level, product, b, x, true);
    apply(l, x, level.q.data());
    auto& coarse = levels_[l + 1];
    restrict_residual(level, b, level.q.data(), coarse);
    cycle(l + 1, coarse.b.data(), coarse.x.data(), nullptr);
    // Only where the coarse level is at most a quarter of this one, as
    // semi-coarsened levels would make the W-cycle's cost grow with the
    // number of levels.
    index_t reduction{1};
    // Product of the coarsening factors: 4 for full coarsening in 2D, 8 in 3D, 2 when only one
    // axis is halved.
    for (index_t axis = 0; axis < dimension; ++axis) {
        reduction *= level.factor[axis];
    }
    // l + 2 < size keeps the second cycle off a coarse level that is the coarsest, whose solve is
    // direct.
    if (cycles_per_level<dimension>() > 1 && reduction >= 4 &&
        l + 2 < levels_.size()) {
        // A second coarse cycle, on the coarse residual.
        apply(l + 1, coarse.x.data(), coarse.q.data());
        // w1 is the coarse residual left by the first cycle; the second cycle solves for its
        // correction into w2, which is then added to coarse.x.
        coarse.for_each_value([&](std::size_t s, const auto&) {
            coarse.w1[s] = coarse.b[s] - coarse.q[s];
        });
        cycle(l + 1, coarse.w1.data(), coarse.w2.data(), nullptr);
        coarse.for_each_value(
            [&](std::size_t s, const auto&) { coarse.x[s] += coarse.w2[s]; });
    }
    // The coarse correction is prolongated into x, then post-smoothing, not from zero this time,
    // runs the same way and fills b_dot_x in its last pass.
    prolongate_add(coarse, level, x);
    smooth(level, product, b, x, false, b_dot_x);
}

template <index_t dimension>
void MultigridCycle<dimension>::factorize_coarsest() {
    const auto& level = levels_.back();
    auto& slots = coarsest_->slots;
    slots.clear();
    // position maps a value index to its matrix row, NO_ID for anything that is not an unknown;
    // unknowns are the slots and extras with a positive inverse diagonal, box slots in line order
    // first.
    std::vector<index_t> position(level.nb_values(), NO_ID);
    for (std::size_t line = 0; line < level.nb_lines; ++line) {
        const auto first = level.slot(level.line_vertex(line));
        for (index_t i = 0; i < level.nb[0]; ++i) {
            if (level.inverse_diagonal[first + i] > 0.) {
                position[first + i] = static_cast<index_t>(slots.size());
                slots.push_back(first + i);
            }
        }
    }
    const auto nb_box_unknowns = slots.size();
    for (index_t e = 0; e < level.nb_extras; ++e) {
        const auto value_index = level.nb_slots + e;
        if (level.inverse_diagonal[value_index] > 0.) {
            position[value_index] = static_cast<index_t>(slots.size());
            slots.push_back(value_index);
        }
    }
    const auto n = static_cast<Eigen::Index>(slots.size());
    Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index row = 0; row < static_cast<Eigen::Index>(nb_box_unknowns);
         ++row) {
        const auto s = slots[static_cast<std::size_t>(row)];
        // Box rows read the full stencil through entry, both halves, and drop neighbours that are
        // not unknowns, such as padding.
        for (index_t k = 0; k < Level<dimension>::STENCIL; ++k) {
            const auto neighbour = static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(s) + level.offsets[k]);
            if (position[neighbour] != NO_ID) {
                matrix(row, position[neighbour]) = level.entry(s, k);
            }
        }
    }
    // The extras' rows, and their transposes in the box rows.
    for (index_t e = 0; e < level.nb_extras; ++e) {
        const auto row = position[level.nb_slots + e];
        if (row == NO_ID) {
            continue;
        }
        for (auto k = level.extra_begin[e]; k < level.extra_begin[e + 1]; ++k) {
            const auto& entry = level.extra_entries[k];
            const auto column = position[entry.slot];
            if (column == NO_ID) {
                continue;
            }
            // The box stencil holds no extra columns, so an entry of extra e on box slot s also
            // fills the symmetric entry (s, e); extra-to-extra entries come once from each extra's
            // own row.
            matrix(row, column) += entry.value;
            if (entry.slot < level.nb_slots) {
                matrix(column, row) += entry.value;
            }
        }
    }
    coarsest_->factorization.compute(matrix);
}

template <index_t dimension>
void MultigridCycle<dimension>::solve_coarsest(const double* b, double* x) {
    const auto& slots = coarsest_->slots;
    const auto n = static_cast<Eigen::Index>(slots.size());
    const auto& level = levels_.back();
    // x is zeroed over every value so padding, inactive slots and extras that are not unknowns
    // stay zero; with no unknowns it stays all zero.
    std::fill(x, x + level.nb_values(), 0.);
    if (n == 0) {
        return;
    }
    Eigen::VectorXd rhs(n);
    // The right-hand side is gathered in matrix order and the solution scattered back to the same
    // slots.
    for (Eigen::Index i = 0; i < n; ++i) {
        rhs[i] = b[slots[static_cast<std::size_t>(i)]];
    }
    const Eigen::VectorXd solution = coarsest_->factorization.solve(rhs);
    for (Eigen::Index i = 0; i < n; ++i) {
        x[slots[static_cast<std::size_t>(i)]] = solution[i];
    }
}

// Instantiated for 2D and 3D only.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API MultigridCycle<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API MultigridCycle<3>;

}  // namespace internal
}  // namespace quarn
