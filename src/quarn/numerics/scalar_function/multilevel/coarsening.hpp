// SPDX-License-Identifier: MIT
// Coarsening of the multigrid hierarchy: which axes each level halves, the
// parent and child relations of multilinear prolongation along one axis,
// and the construction of the coarse levels.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// An axis is halved while it has at least that many cells.
inline constexpr index_t MIN_CELLS_TO_COARSEN{6};

/// The coarse indices, one or two, that fine index j along an axis is
/// interpolated from, with their multilinear weights: the same index on an
/// axis that is not coarsened (factor 1), else j / 2 for an even j and the
/// two neighbours at half weight for an odd one.
template <typename Index>
struct AxisParents {
    std::array<std::pair<Index, double>, 2> parents;
    index_t nb{0};
};

template <typename Index>
AxisParents<Index> axis_parents(Index j, index_t factor) {
    if (factor == 1) {
        return {{{{j, 1.}, {}}}, 1};
    }
    if (j % 2 == 0) {
        return {{{{j / 2, 1.}, {}}}, 1};
    }
    return {{{{(j - 1) / 2, 0.5}, {(j + 1) / 2, 0.5}}}, 2};
}

/// The fine indices, up to three, that restrict to coarse index i along an
/// axis of nb_fine fine vertices: their position relative to the centre
/// (-1, 0, 1), index and weight; only i itself on an axis that is not
/// coarsened.
struct AxisChild {
    int position;
    index_t index;
    double weight;
};

struct AxisChildren {
    std::array<AxisChild, 3> children;
    index_t nb{0};
};

inline AxisChildren axis_children(index_t i, index_t factor, index_t nb_fine) {
    AxisChildren result;
    if (factor == 1) {
        result.children[result.nb++] = {0, i, 1.};
        return result;
    }
    const auto center = 2 * i;
    if (center >= 1) {
        result.children[result.nb++] = {-1, center - 1, 0.5};
    }
    if (center < nb_fine) {
        result.children[result.nb++] = {0, center, 1.};
    }
    if (center + 1 < nb_fine) {
        result.children[result.nb++] = {1, center + 1, 0.5};
    }
    return result;
}

/// Appends coarse levels below levels.back() (the finest, its inverse
/// diagonal set) until no axis can be halved or max_levels are reached,
/// each with its Galerkin operator; sets the factors of the levels above
/// and allocates the work vectors of all. Halves the cells along the axes
/// that have MIN_CELLS_TO_COARSEN or more, leaving out those whose cells are
/// already more than twice as long as the shortest of them
/// (semi-coarsening); cell_lengths are the finest level's.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void build_coarse_levels(
    std::vector<Level<dimension>>& levels,
    const typename Level<dimension>::Lengths& cell_lengths,
    std::size_t max_levels = std::numeric_limits<std::size_t>::max());

}  // namespace internal
}  // namespace quarn
