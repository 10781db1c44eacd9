// SPDX-License-Identifier: MIT
// The lattice directions along which second differences are written: one of
// each +/- pair of vectors with components in {-1, 0, 1}.
#pragma once

#include <array>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {
namespace internal {

/// Number of curvature directions: 4 in 2D, 13 in 3D.
template <index_t dimension>
constexpr local_index_t nb_derivative_directions() {
    return dimension == 2 ? 4 : 13;
}

/// Direction of that id: the axes first, then the diagonals. Throws
/// OpenQuarnException for an id of nb_derivative_directions() or more.
template <index_t dimension>
const std::array<signed_index_t, dimension>& derivative_direction(
    local_index_t id);

template <>
QUARN_NUMERICS_SCALAR_FUNCTION_API const std::array<signed_index_t, 2>&
derivative_direction<2>(local_index_t id);
template <>
QUARN_NUMERICS_SCALAR_FUNCTION_API const std::array<signed_index_t, 3>&
derivative_direction<3>(local_index_t id);

}  // namespace internal
}  // namespace quarn
