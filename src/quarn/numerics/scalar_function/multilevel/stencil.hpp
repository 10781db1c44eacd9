// SPDX-License-Identifier: MIT
// The 5^D stencils of the multilevel operators: their sizes, the stored
// upper half, and the mapping between stencil indices and offsets.
#pragma once

#include <array>
#include <cstddef>

#include <quarn/basic/common.hpp>

namespace quarn {
namespace internal {

/// One coefficient of a least-squares row: the slot of its unknown (a
/// padded vertex index of the finest level, or beyond for extra unknowns)
/// and its value.
struct RowEntry {
    std::size_t slot;
    double value;
};

/// Vertices of padding on every side of a level's box: stencil reads
/// (two steps at most) never leave the arrays, and padded entries stay 0.
inline constexpr index_t PADDING{2};

template <index_t dimension>
constexpr index_t stencil_size() {
    return dimension == 2 ? 25 : 125;
}
/// Entries stored per vertex: the centre and the offsets after it (the
/// operator is symmetric).
template <index_t dimension>
constexpr index_t half_stencil_size() {
    return (stencil_size<dimension>() + 1) / 2;
}
template <index_t dimension>
constexpr index_t stencil_center() {
    return half_stencil_size<dimension>() - 1;
}

/// Offset of a stencil entry along each axis, in [-2, 2].
template <index_t dimension>
using Offset = std::array<int, dimension>;

/// Stencil index of an offset: base-5 digits, axis 0 first.
template <index_t dimension>
index_t stencil_index(const Offset<dimension>& offset) {
    index_t index{0};
    index_t factor{1};
    for (index_t axis = 0; axis < dimension; ++axis) {
        index_t shifted = static_cast<index_t>(offset[axis] + 2);
        index += shifted * factor;
        factor *= 5;
    }
    return index;
}

template <index_t dimension>
Offset<dimension> stencil_offset(index_t index) {
    Offset<dimension> offset;
    for (index_t axis = 0; axis < dimension; ++axis) {
        offset[axis] = static_cast<int>(index % 5) - 2;
        index /= 5;
    }
    return offset;
}

/// Advances digits to the next combination, digit a running over
/// 0..count(a) - 1 and the first digit fastest; false, with every digit back
/// at 0, once all combinations have been visited.
template <std::size_t size, typename Count>
bool next_combination(std::array<index_t, size>& digits, const Count& count) {
    for (std::size_t a = 0; a < size; ++a) {
        if (++digits[a] < count(static_cast<index_t>(a))) {
            return true;
        }
        digits[a] = 0;
    }
    return false;
}

}  // namespace internal
}  // namespace quarn
