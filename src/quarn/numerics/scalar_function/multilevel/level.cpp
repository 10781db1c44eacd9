// SPDX-License-Identifier: MIT
// Layout and storage of a multigrid level: strides of the padded box, slot
// offsets of the stencil entries, and the vectors it holds.
#include "quarn/numerics/scalar_function/multilevel/level.hpp"

#include <algorithm>
#include <utility>

namespace quarn {
namespace internal {

// Strides grow axis by axis over the padded extents, axis 0 fastest, and nb_lines multiplies the
// vertex counts of axes 1 and up; for nb = {4, 3} in 2D, stride is {1, 4 + 2 * PADDING} and
// nb_lines is 3.
template <index_t dimension>
Level<dimension>::Level(const Indices& nb_vertices) : nb(nb_vertices) {
    std::ptrdiff_t size{1};
    nb_lines = 1;
    for (index_t axis = 0; axis < dimension; ++axis) {
        stride[axis] = size;
        size *= static_cast<std::ptrdiff_t>(nb[axis] + 2 * PADDING);
        if (axis > 0) {
            nb_lines *= nb[axis];
        }
    }
    nb_slots = static_cast<std::size_t>(size);
    // Below SERIAL_SLOTS one range holds every line, so the loops stay on the calling thread;
    // above it a task gets about SLOTS_PER_TASK vertices (nb[0] = 100 gives 8192 / 100 = 81 lines
    // per task), and a line longer than SLOTS_PER_TASK is a task of its own.
    line_grain = nb_slots < SERIAL_SLOTS
                     ? nb_lines
                     : std::max<std::size_t>(1, SLOTS_PER_TASK / nb[0]);
    // Each stencil index's displacement becomes one slot difference, so a neighbour is read as
    // slot + offsets[k] with no arithmetic per axis.
    for (index_t k = 0; k < STENCIL; ++k) {
        const auto offset = stencil_offset<dimension>(k);
        std::ptrdiff_t linear{0};
        for (index_t axis = 0; axis < dimension; ++axis) {
            linear += offset[axis] * stride[axis];
        }
        offsets[k] = linear;
    }
    stencil.assign(nb_slots * HALF, 0.);
    inverse_diagonal.assign(nb_slots, 0.);
    // Factors stay 1 until coarsening sets them, so the reduction computed from them is 1 on a
    // level that has no coarser one.
    factor.fill(1);
}

// Vectors span nb_values(), so extras set by set_extras before this call get their entries; each
// vector allocated here is zeroed on every call.
template <index_t dimension>
void Level<dimension>::allocate_work(bool with_solution) {
    const auto size = nb_values();
    if (with_solution) {
        x.assign(size, 0.);
        b.assign(size, 0.);
        w1.assign(size, 0.);
        w2.assign(size, 0.);
    }
    r.assign(size, 0.);
    d.assign(size, 0.);
    q.assign(size, 0.);
}

template <index_t dimension>
std::size_t Level<dimension>::nb_bytes() const {
    return sizeof(double) *
               (stencil.capacity() + inverse_diagonal.capacity() +
                x.capacity() + b.capacity() + r.capacity() + d.capacity() +
                q.capacity() + cut_begin.capacity() + cut_rows.capacity() +
                extra_begin.capacity()) +
           sizeof(RowEntry) *
               (extra_entries.capacity() + cut_entries.capacity());
}

// An extra's diagonal sums every entry on its own value index, duplicates included: with nb_slots
// = 1000, entries {1000: 2.0, 1000: 0.5, 37: -1.0} for extra 0 give 2.5 and an inverse of 0.4. The
// resize keeps the box slots' inverses and zeroes the extras' before they are set.
template <index_t dimension>
void set_extras(Level<dimension>& level,
                index_t count,
                std::vector<std::size_t> begin,
                std::vector<RowEntry> entries) {
    level.nb_extras = count;
    level.extra_begin = std::move(begin);
    level.extra_entries = std::move(entries);
    level.inverse_diagonal.resize(level.nb_values(), 0.);
    for (index_t e = 0; e < count; ++e) {
        const auto value_index = level.nb_slots + e;
        double diagonal{0.};
        for (auto k = level.extra_begin[e]; k < level.extra_begin[e + 1]; ++k) {
            if (level.extra_entries[k].slot == value_index) {
                diagonal += level.extra_entries[k].value;
            }
        }
        level.inverse_diagonal[value_index] =
            diagonal > 0. ? 1. / diagonal : 0.;
    }
}

template <index_t dimension>
void invert_diagonal(Level<dimension>& level,
                     absl::Span<const char> is_active) {
    // Entry 0 of the stored half is the centre N(s, s); each vertex writes only its own slot's
    // entries, so the parallel lines share no writes.
    level.for_each_vertex([&](std::size_t s, const auto&) {
        const double diagonal = level.at(s, 0);
        if (is_active[s] && diagonal > 0.) {
            level.inverse_diagonal[s] = 1. / diagonal;
        } else {
            // No row touches the slot: its row and column are zero.
            for (index_t h = 0; h < Level<dimension>::HALF; ++h) {
                level.at(s, h) = 0.;
            }
        }
    });
}

template struct QUARN_NUMERICS_SCALAR_FUNCTION_API Level<2>;
template struct QUARN_NUMERICS_SCALAR_FUNCTION_API Level<3>;
template QUARN_NUMERICS_SCALAR_FUNCTION_API void set_extras(
    Level<2>&, index_t, std::vector<std::size_t>, std::vector<RowEntry>);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void set_extras(
    Level<3>&, index_t, std::vector<std::size_t>, std::vector<RowEntry>);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void invert_diagonal(
    Level<2>&, absl::Span<const char>);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void invert_diagonal(
    Level<3>&, absl::Span<const char>);

}  // namespace internal
}  // namespace quarn
