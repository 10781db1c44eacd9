// SPDX-License-Identifier: MIT
// Coarse levels that follow the cuts of a cut grid: each level is the box of
// its grid's vertices plus its ghost nodes as extras, and the prolongation
// reads a fine node's correction in the coarse duplicate on the node's side.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <quarn/numerics/scalar_function/cut_grid.hpp>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// Coarsest levels above this many grid vertices are left to the hierarchy
/// on the box alone: they come from grids too thin along an axis for the
/// cut levels, which halve every axis together, and their dense
/// factorization would cost more than the cut saves.
inline constexpr std::size_t MAX_CUT_COARSEST_VERTICES{1000};

/// The grid vertices of the coarsest level build_cut_levels reaches from a
/// grid of that many cells per axis, if every coarsening succeeds.
template <index_t dimension>
std::size_t nb_cut_coarsest_vertices(std::array<index_t, dimension> nb_cells) {
    while (true) {
        bool can_halve{true};
        for (index_t axis = 0; axis < dimension; ++axis) {
            can_halve = can_halve && nb_cells[axis] >= MIN_CELLS_TO_COARSEN;
        }
        if (!can_halve) {
            break;
        }
        for (index_t axis = 0; axis < dimension; ++axis) {
            nb_cells[axis] = (nb_cells[axis] + 1) / 2;
        }
    }
    std::size_t count{1};
    for (index_t axis = 0; axis < dimension; ++axis) {
        count *= nb_cells[axis] + 1;
    }
    return count;
}

/// Appends coarse levels below levels.back(), the level of the grid (its
/// slots the grid's vertices, its extras the grid's ghost nodes in id order,
/// its stencil, extras' rows and inverse diagonal set), each on the
/// coarsen() of the grid above, while every axis has MIN_CELLS_TO_COARSEN
/// cells or more; allocates the work vectors of all levels. A fine unknown
/// takes its correction from the corners of the coarse cell holding it, in
/// the coarse duplicate that holds a point of the fine node's own duplicate;
/// the coarse operators are P^T N P. Returns false, with no level added,
/// when the grid cannot coarsen or is too small to. coarse, if not null, is
/// the grid's coarsen() already made.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API bool build_cut_levels(
    std::vector<Level<dimension>>& levels,
    const CutGrid<dimension>& grid,
    std::unique_ptr<CutGrid<dimension>> coarse = nullptr);

}  // namespace internal
}  // namespace quarn
