// SPDX-License-Identifier: MIT
// Direction tables of the curvature rows.
#include "quarn/numerics/scalar_function/internal/derivative_direction.hpp"

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {
// clang-format off
constexpr std::array<std::array<signed_index_t, 2>, 4> DIRECTIONS_2D{{
    {1, 0}, {0, 1}, {1, 1}, {1, -1}}};
// The three axes, the six face diagonals and the four body diagonals. Each direction appears with
// one sign only, because its opposite spans the same line.
constexpr std::array<std::array<signed_index_t, 3>, 13> DIRECTIONS_3D{{
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
    {1, 1, 0}, {1, -1, 0}, {1, 0, 1}, {1, 0, -1}, {0, 1, 1}, {0, 1, -1},
    {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}}};
// clang-format on
}  // namespace

// Valid ids are 0 to 3; larger ids throw. The returned reference points into a constant table, so
// it stays valid for the whole run.
template <>
const std::array<signed_index_t, 2>& derivative_direction<2>(local_index_t id) {
    if (id >= DIRECTIONS_2D.size()) {
        throw OpenQuarnException{
            "Only four directional derivatives have been implemented for the "
            "2D case."};
    }
    return DIRECTIONS_2D[id];
}

// Valid ids are 0 to 12, indexing the 3D table; larger ids throw.
template <>
const std::array<signed_index_t, 3>& derivative_direction<3>(local_index_t id) {
    if (id >= DIRECTIONS_3D.size()) {
        throw OpenQuarnException{
            "Only thirteen directional derivatives have been implemented for "
            "the 3D case."};
    }
    return DIRECTIONS_3D[id];
}

}  // namespace internal
}  // namespace quarn
