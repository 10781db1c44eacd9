// SPDX-License-Identifier: MIT
// Products of the finest operator from the second-difference masks: vertex
// by vertex where some difference around is missing, one constant stencil
// on runs of vertices where all are written, then the kept rows one by one.
// This reads a few bytes per vertex instead of the stencil's 63 doubles in
// 3D.
#include "quarn/numerics/scalar_function/multilevel/finest_operator.hpp"

#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"

namespace quarn {
namespace internal {
namespace {

// The hot parts of the products, free functions of this file so that they
// inline into the loops (members of an exported class would not).

/// y = c x + sum of the terms' coefficient x shifted, on a run of count
/// slots from first, the number of terms known: each value of y written
/// once.
template <std::size_t nb_terms>
void uniform_run_fixed(const std::pair<std::ptrdiff_t, double>* terms,
                       double center,
                       std::size_t first,
                       index_t count,
                       const double* __restrict__ x,
                       double* __restrict__ y) {
    std::array<std::ptrdiff_t, nb_terms> shifts;
    std::array<double, nb_terms> coefficients;
    for (std::size_t t = 0; t < nb_terms; ++t) {
        shifts[t] = terms[t].first;
        coefficients[t] = terms[t].second;
    }
    const double* x_run = x + first;
    double* y_run = y + first;
    // Reads x at i plus each shift, so slots up to two steps away along every direction must exist
    // around the run.
    for (index_t i = 0; i < count; ++i) {
        double sum = center * x_run[i];
        for (std::size_t t = 0; t < nb_terms; ++t) {
            sum += coefficients[t] * x_run[i + shifts[t]];
        }
        y_run[i] = sum;
    }
}

// drop_stencil emits four terms per direction, so 16 terms mean exactly four directions. Otherwise
// y is set to the centre term and then swept once per term over the whole run.
void uniform_run(const std::vector<std::pair<std::ptrdiff_t, double>>& terms,
                 double center,
                 std::size_t first,
                 index_t count,
                 const double* __restrict__ x,
                 double* __restrict__ y) {
    if (terms.size() == 16) {
        // The four directions of a plane: one pass with every term.
        uniform_run_fixed<16>(terms.data(), center, first, count, x, y);
        return;
    }
    const double* x_run = x + first;
    double* y_run = y + first;
    for (index_t i = 0; i < count; ++i) {
        y_run[i] = center * x_run[i];
    }
    for (const auto& term : terms) {
        const double* shifted = x_run + term.first;
        const double coefficient = term.second;
        for (index_t i = 0; i < count; ++i) {
            y_run[i] += coefficient * shifted[i];
        }
    }
}

/// Row s of the second-difference part: the rows centred at s - d, s and
/// s + d that are written, for every direction d.
double masked_product(std::size_t s,
                      const double* x,
                      const std::vector<std::uint16_t>& masks,
                      const std::vector<std::ptrdiff_t>& steps,
                      const std::vector<double>& squared) {
    // Direction d's second difference at v is D_v = x(v - d) - 2 x(v) + x(v + d). Row s of the sum
    // of squared-weight D_v^2 collects D at s - d with factor 1, at s with factor -2 and at s + d
    // with factor 1, each only when written. When all three are written, the term is x(s - 2d) - 4
    // x(s - d) + 6 x(s) - 4 x(s + d) + x(s + 2d), the uniform stencil.
    double sum{0.};
    const auto here = static_cast<std::ptrdiff_t>(s);
    const auto at = [](std::ptrdiff_t slot) {
        return static_cast<std::size_t>(slot);
    };
    for (std::size_t d = 0; d < steps.size(); ++d) {
        const auto bit = static_cast<std::uint16_t>(1u << d);
        const auto step = steps[d];
        const bool is_below = (masks[at(here - step)] & bit) != 0;
        const bool is_here = (masks[s] & bit) != 0;
        const bool is_above = (masks[at(here + step)] & bit) != 0;
        // When no difference along d touches s, the direction adds nothing and x at two steps away
        // is never read.
        if (!(is_below || is_here || is_above)) {
            continue;
        }
        const double x0 = x[s];
        const double below = x[at(here - step)];
        const double above = x[at(here + step)];
        double term{0.};
        if (is_below) {
            term += x[at(here - 2 * step)] - 2. * below + x0;
        }
        if (is_here) {
            term -= 2. * (below - 2. * x0 + above);
        }
        if (is_above) {
            term += x0 - 2. * above + x[at(here + 2 * step)];
        }
        sum += squared[d] * term;
    }
    return sum;
}

}  // namespace

// First, each direction is turned into a slot step and the stored-half indices one and two steps
// away. Then each vertex's stored-half row receives the entries of the written differences. The
// masks, steps and squared weights are also kept for apply after the stencil is dropped.
template <index_t dimension>
void FinestOperator<dimension>::add_second_differences(
    Level<dimension>& fine,
    absl::Span<const std::uint16_t> masks,
    absl::Span<const Direction> directions,
    absl::Span<const double> weights) {
    constexpr auto CENTER = Level<dimension>::CENTER;
    const auto nb_directions = directions.size();
    std::vector<std::ptrdiff_t> step(nb_directions);
    std::vector<index_t> h1(nb_directions);
    std::vector<index_t> h2(nb_directions);
    std::vector<double> squared(nb_directions);
    for (std::size_t d = 0; d < nb_directions; ++d) {
        Offset<dimension> once;
        Offset<dimension> twice;
        for (index_t axis = 0; axis < dimension; ++axis) {
            once[axis] = directions[d][axis];
            twice[axis] = 2 * directions[d][axis];
        }
        // Written towards the stored half of the stencil.
        if (stencil_index<dimension>(once) < CENTER) {
            // A second difference reads the same with d negated, so flipping the direction keeps
            // the row and makes +step land in the stored half.
            for (index_t axis = 0; axis < dimension; ++axis) {
                once[axis] = -once[axis];
                twice[axis] = -twice[axis];
            }
        }
        const auto k1 = stencil_index<dimension>(once);
        step[d] = fine.offsets[k1];
        h1[d] = k1 - CENTER;
        h2[d] = stencil_index<dimension>(twice) - CENTER;
        // The row is weight times the difference, so the normal operator carries the weight
        // squared.
        squared[d] = weights[d] * weights[d];
    }
    masks_.assign(masks.begin(), masks.end());
    steps_ = step;
    squared_ = squared;
    has_second_differences_ = true;
    fine.for_each_vertex([&](std::size_t s, const auto&) {
        for (std::size_t d = 0; d < nb_directions; ++d) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << d);
            const auto up = static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(s) + step[d]);
            const auto down = static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(s) - step[d]);
            const double here = (masks[s] & bit) ? squared[d] : 0.;
            const double above = (masks[up] & bit) ? squared[d] : 0.;
            const double below = (masks[down] & bit) ? squared[d] : 0.;
            // Centre: D at s - d, s and s + d give 1, 4 and 1 times the squared weight. The entry
            // one step up is shared by D_s and D_{s+d}, giving -2 each. The entry two steps up is
            // shared only by D_{s+d}. The lower entries belong to the neighbours' rows.
            fine.at(s, 0) += below + 4. * here + above;
            fine.at(s, h1[d]) += -2. * (here + above);
            fine.at(s, h2[d]) += above;
        }
    });
}

template <index_t dimension>
void FinestOperator<dimension>::add_row(Level<dimension>& fine,
                                        absl::Span<const RowEntry> row) {
    // rows_ holds all kept rows back to back, and row_ends_ gives each row's end there. A row
    // begins where the previous one ends, or at 0.
    rows_.insert(rows_.end(), row.begin(), row.end());
    row_ends_.push_back(rows_.size());
    add_row_products(fine, row);
}

template <index_t dimension>
void FinestOperator<dimension>::mark_uniform_vertices(
    const Level<dimension>& fine) {
    // A mask with one bit per direction; with three directions it is 0b111 = 7.
    const auto all = static_cast<std::uint16_t>((1u << steps_.size()) - 1);
    is_uniform_.assign(fine.nb_slots, 0);
    fine.for_each_vertex([&](std::size_t s, const auto&) {
        // A vertex is uniform only when its own mask and both neighbours' masks along every step
        // are full. Then every branch of masked_product is taken and its row equals the uniform
        // stencil.
        if (masks_[s] != all) {
            return;
        }
        for (const auto step : steps_) {
            if (masks_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s) +
                                                step)] != all ||
                masks_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s) -
                                                step)] != all) {
                return;
            }
        }
        is_uniform_[s] = 1;
    });
}

template <index_t dimension>
void FinestOperator<dimension>::mark_constant_rows(Level<dimension>& fine) {
    // Vertices that a kept row reaches are excluded, since their stencil rows carry the row
    // products as well.
    std::vector<char> is_in_row(fine.nb_slots, 0);
    for (const auto& entry : rows_) {
        is_in_row[entry.slot] = 1;
    }
    mark_uniform_vertices(fine);
    fine.is_constant.assign(fine.nb_slots, 0);
    bool has_constant{false};
    for (std::size_t s = 0; s < fine.nb_slots; ++s) {
        if (is_uniform_[s] && !is_in_row[s]) {
            fine.is_constant[s] = 1;
            if (!has_constant) {
                has_constant = true;
                // The first qualifying vertex's stored half becomes the shared row; the others are
                // marked but not compared with it.
                for (index_t h = 0; h < Level<dimension>::HALF; ++h) {
                    fine.constant_row[h] = fine.at(s, h);
                }
            }
        }
    }
    if (!has_constant) {
        // An empty is_constant tells galerkin_operator that the level has no constant rows.
        fine.is_constant.clear();
    }
}

template <index_t dimension>
void FinestOperator<dimension>::drop_stencil(Level<dimension>& fine) {
    // Where it holds: sum over d of w_d^2 (1, -4, 6, -4, 1) along d.
    uniform_center_ = 0.;
    // Each direction adds 6 w^2 at the centre, -4 w^2 one step either way and w^2 two steps either
    // way. With four directions this makes the 16 terms that uniform_run handles in one pass.
    uniform_stencil_.clear();
    for (std::size_t d = 0; d < steps_.size(); ++d) {
        uniform_center_ += 6. * squared_[d];
        for (const int sign : {-1, 1}) {
            uniform_stencil_.emplace_back(sign * steps_[d], -4. * squared_[d]);
            uniform_stencil_.emplace_back(2 * sign * steps_[d], squared_[d]);
        }
    }
    // After the swap, the stencil is empty; apply reads only the masks, steps and rows.
    std::vector<double>{}.swap(fine.stencil);
}

template <index_t dimension>
void FinestOperator<dimension>::apply(const Level<dimension>& fine,
                                      const double* x,
                                      double* y) const {
    parallel_for_ranges(
        0, fine.nb_lines, fine.line_grain,
        [&](std::size_t begin, std::size_t end) {
            for (auto line = begin; line < end; ++line) {
                // Each line holds nb[0] consecutive slots starting at its first vertex's slot, so
                // i indexes the line directly.
                const auto first = fine.slot(fine.line_vertex(line));
                const auto count = fine.nb[0];
                index_t i{0};
                while (i < count) {
                    if (!is_uniform_[first + i]) {
                        y[first + i] = masked_product(first + i, x, masks_,
                                                      steps_, squared_);
                        ++i;
                        continue;
                    }
                    // Extends the run over consecutive uniform vertices so that one uniform_run
                    // call covers them all.
                    auto run_end = i;
                    while (run_end < count && is_uniform_[first + run_end]) {
                        ++run_end;
                    }
                    uniform_run(uniform_stencil_, uniform_center_, first + i,
                                run_end - i, x, y);
                    i = run_end;
                }
            }
        });
    // Each kept row r adds r (r^T x). Example: entries (slot 4, 2) and (slot 9, -1) give product =
    // 2 x4 - x9, then y4 += 2 product and y9 -= product. This runs after the parallel loop, one
    // row at a time, because different rows can add to the same slot.
    for (std::size_t r = 0; r < row_ends_.size(); ++r) {
        const auto row_begin = r == 0 ? 0 : row_ends_[r - 1];
        double product{0.};
        for (auto e = row_begin; e < row_ends_[r]; ++e) {
            product += rows_[e].value * x[rows_[e].slot];
        }
        for (auto e = row_begin; e < row_ends_[r]; ++e) {
            y[rows_[e].slot] += rows_[e].value * product;
        }
    }
}

// The 2D and 3D operators are instantiated here; other dimensions have no definitions in this
// file.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FinestOperator<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FinestOperator<3>;

}  // namespace internal
}  // namespace quarn
