// SPDX-License-Identifier: MIT
// Products with a stored stencil: each stored entry is read once and used
// for both of its products (y_s += N_so x_o and y_o += N_so x_s, o ahead of
// s by at most two planes of the last axis); slabs of two planes run in two
// rounds, even slabs then odd ones, so that no two tasks write the same slot.
#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {

void add_along_line(const double* entries,
                    const double* x,
                    std::ptrdiff_t o,
                    index_t count,
                    double* __restrict__ y) {
    for (index_t i = 0; i < count; ++i) {
        y[i] += entries[i] * x[i + o] + entries[i - o] * x[i - o];
    }
}

/// y_here += e x_ahead and y_ahead += e x_here, on disjoint runs.
void add_both_ways(const double* __restrict__ entries,
                   const double* __restrict__ x_here,
                   const double* __restrict__ x_ahead,
                   index_t count,
                   double* __restrict__ y_here,
                   double* __restrict__ y_ahead) {
    for (index_t i = 0; i < count; ++i) {
        const double entry = entries[i];
        y_here[i] += entry * x_ahead[i];
        y_ahead[i] += entry * x_here[i];
    }
}

template <index_t dimension>
void scatter_line(const Level<dimension>& level,
                  std::size_t line,
                  const double* x,
                  double* y) {
    constexpr auto HALF = Level<dimension>::HALF;
    constexpr auto CENTER = Level<dimension>::CENTER;
    const auto first = level.slot(level.line_vertex(line));
    const auto count = level.nb[0];
    const double* x_here = x + first;
    double* y_here = y + first;
    for (index_t h = 1; h < HALF; ++h) {
        const auto o = level.offsets[CENTER + h];
        const double* entries = &level.stencil[h * level.nb_slots + first];
        if (o < static_cast<std::ptrdiff_t>(count)) {
            // Along the line itself: both products land on the line, read
            // from the entries of this line (and of the padding before it,
            // which hold zeros).
            add_along_line(entries, x_here, o, count, y_here);
        } else {
            add_both_ways(entries, x_here, x_here + o, count, y_here,
                          y_here + o);
        }
    }
}

/// Stencil index of a slot difference on the level; throws when it is not
/// within two steps along every axis.
template <index_t dimension>
index_t stencil_index_of(const Level<dimension>& level,
                         std::ptrdiff_t difference) {
    Offset<dimension> offset;
    // Decompose from the last axis: every component lies in [-2, 2], far
    // below half the padded extent of the axis below it.
    for (index_t axis = dimension; axis-- > 0;) {
        const auto stride = level.stride[axis];
        const auto component = static_cast<std::ptrdiff_t>(std::lround(
            static_cast<double>(difference) / static_cast<double>(stride)));
        offset[axis] = static_cast<int>(component);
        difference -= component * stride;
    }
    for (index_t axis = 0; axis < dimension; ++axis) {
        if (offset[axis] < -2 || offset[axis] > 2) {
            throw OpenQuarnException{
                "[MultilevelNormalSolver::add_row] A row spans more than "
                "two grid steps along axis ",
                axis, "."};
        }
    }
    return stencil_index<dimension>(offset);
}

}  // namespace

template <index_t dimension>
void apply_stencil(const Level<dimension>& level, const double* x, double* y) {
    const auto nb_lines = level.nb_lines;
    parallel_for_ranges(
        0, nb_lines, level.line_grain, [&](std::size_t begin, std::size_t end) {
            for (auto line = begin; line < end; ++line) {
                const auto first = level.slot(level.line_vertex(line));
                for (index_t i = 0; i < level.nb[0]; ++i) {
                    y[first + i] = level.stencil[first + i] * x[first + i];
                }
            }
        });
    const auto lines_per_plane = nb_lines / level.nb[dimension - 1];
    const auto lines_per_slab = 2 * lines_per_plane;
    const auto nb_slabs = (nb_lines + lines_per_slab - 1) / lines_per_slab;
    const auto slab_grain =
        std::max<std::size_t>(1, level.line_grain / lines_per_slab);
    for (std::size_t round = 0; round < 2; ++round) {
        const auto nb_round_slabs = (nb_slabs + 1 - round) / 2;
        parallel_for_ranges(0, nb_round_slabs, slab_grain,
                            [&](std::size_t begin, std::size_t end) {
                                for (auto k = begin; k < end; ++k) {
                                    const auto slab = 2 * k + round;
                                    const auto last = std::min(
                                        nb_lines, (slab + 1) * lines_per_slab);
                                    for (auto line = slab * lines_per_slab;
                                         line < last; ++line) {
                                        scatter_line(level, line, x, y);
                                    }
                                }
                            });
    }
}

template <index_t dimension>
void add_extra_products(const Level<dimension>& level,
                        const double* x,
                        double* y) {
    for (index_t e = 0; e < level.nb_extras; ++e) {
        const auto value_index = level.nb_slots + e;
        double sum{0.};
        for (auto k = level.extra_begin[e]; k < level.extra_begin[e + 1]; ++k) {
            const auto& entry = level.extra_entries[k];
            sum += entry.value * x[entry.slot];
            if (entry.slot < level.nb_slots) {
                y[entry.slot] += entry.value * x[value_index];
            }
        }
        y[value_index] = sum;
    }
}

template <index_t dimension>
index_t stencil_index_of_difference(const Level<dimension>& level,
                                    std::ptrdiff_t difference) {
    return stencil_index_of(level, difference);
}

template <index_t dimension>
void add_row_products(Level<dimension>& level, absl::Span<const RowEntry> row) {
    constexpr auto CENTER = Level<dimension>::CENTER;
    for (const auto& p : row) {
        for (const auto& q : row) {
            const auto difference = static_cast<std::ptrdiff_t>(q.slot) -
                                    static_cast<std::ptrdiff_t>(p.slot);
            const auto k = stencil_index_of(level, difference);
            if (k >= CENTER) {
                level.at(p.slot, k - CENTER) += p.value * q.value;
            }
        }
    }
}

template QUARN_NUMERICS_SCALAR_FUNCTION_API void apply_stencil(const Level<2>&,
                                                               const double*,
                                                               double*);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void apply_stencil(const Level<3>&,
                                                               const double*,
                                                               double*);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void add_extra_products(
    const Level<2>&, const double*, double*);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void add_extra_products(
    const Level<3>&, const double*, double*);
template QUARN_NUMERICS_SCALAR_FUNCTION_API index_t
stencil_index_of_difference(const Level<2>&, std::ptrdiff_t);
template QUARN_NUMERICS_SCALAR_FUNCTION_API index_t
stencil_index_of_difference(const Level<3>&, std::ptrdiff_t);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void add_row_products(
    Level<2>&, absl::Span<const RowEntry>);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void add_row_products(
    Level<3>&, absl::Span<const RowEntry>);

}  // namespace internal
}  // namespace quarn
