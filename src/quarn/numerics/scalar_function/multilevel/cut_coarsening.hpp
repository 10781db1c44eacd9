// SPDX-License-Identifier: MIT
// Coarse levels that follow the cuts of a cut grid: each level is the box of
// its grid's vertices plus its ghost nodes as extras, and the prolongation
// reads a fine node's correction in the coarse duplicate on the node's side.
#pragma once

#include <memory>
#include <vector>

#include <quarn/numerics/scalar_function/cut_grid.hpp>

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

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
