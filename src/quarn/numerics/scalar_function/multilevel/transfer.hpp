// SPDX-License-Identifier: MIT
// Transfers between two levels of the hierarchy: restriction of a residual
// and prolongation of a correction, multilinear along the halved axes.
#pragma once

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// coarse.b = P^T (b - q) on the coarse vertices that carry an unknown
/// (inverse diagonal not zero), 0 on the others; P the prolongation by
/// fine.factor. Needs coarse.b allocated.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void restrict_residual(
    const Level<dimension>& fine,
    const double* b,
    const double* q,
    Level<dimension>& coarse);

/// x += P coarse.x on the fine vertices that carry an unknown.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void prolongate_add(
    const Level<dimension>& coarse, const Level<dimension>& fine, double* x);

}  // namespace internal
}  // namespace quarn
