// SPDX-License-Identifier: MIT
// The Galerkin coarse operator P^T N P of a level, P the multilinear
// prolongation from the next coarser level.
#pragma once

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// Writes P^T N P into the coarse level's stencil and inverse diagonal
/// (zero where the coarse diagonal is not positive), N the fine level's
/// stencil (rows of fine vertices without an inverse diagonal ignored) and
/// P the prolongation by fine.factor. Where the fine level marks constant
/// rows, their products come from its constant_row, and the coarse level
/// marks the vertices whose children all have it.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void galerkin_operator(
    const Level<dimension>& fine, Level<dimension>& coarse);

}  // namespace internal
}  // namespace quarn
