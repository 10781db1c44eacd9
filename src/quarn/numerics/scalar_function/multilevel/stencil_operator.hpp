// SPDX-License-Identifier: MIT
// Products with a level's stored stencil and the assembly of least-squares
// rows into it.
#pragma once

#include <cstddef>

#include <absl/types/span.h>

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// y = N x on the unpadded vertices of the level, from its stored half
/// stencil; the padding of y is left as it is. Runs in parallel, with a
/// result that does not depend on the number of threads.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void apply_stencil(
    const Level<dimension>& level, const double* x, double* y);

/// Adds the products of the level's extras to y (y = N x already on the
/// box): their rows to y's extras (written, not added) and the transposed
/// entries to the box. On the calling thread.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void add_extra_products(
    const Level<dimension>& level, const double* x, double* y);

/// Stencil index of the difference of two slots of the level. Throws as
/// add_row_products when it is more than two steps along an axis.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API index_t stencil_index_of_difference(
    const Level<dimension>& level, std::ptrdiff_t difference);

/// Adds a a^T to the stored stencil, a the row (slots of the level; entries
/// of one slot add up). Throws OpenQuarnException
/// "[MultilevelNormalSolver::add_row] A row spans more than two grid steps
/// along axis ..." when two entries are more than two steps apart along an
/// axis.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void add_row_products(
    Level<dimension>& level, absl::Span<const RowEntry> row);

}  // namespace internal
}  // namespace quarn
