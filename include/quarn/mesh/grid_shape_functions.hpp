// SPDX-License-Identifier: MIT
// Multilinear shape functions of grid cells, evaluated at points given in
// grid coordinates (one unit per cell along each axis).
#pragma once

#include <quarn/geometry/point.hpp>
#include <quarn/mesh/cell_array.hpp>

namespace quarn {

/// Whether the corner lies on the low side of its cell along the axis, that
/// is whether bit axis of the corner is 0.
constexpr bool local_cell_node_is_on_axis_origin(local_index_t corner,
                                                 local_index_t axis) {
    return ((corner >> axis) & 1u) == 0;
}

/// Multilinear interpolation weight of the cell corner at a point in grid
/// coordinates: the product over the axes of t_a or 1 - t_a, t_a the
/// point's offset from the cell's low corner. The weights of the 2^D corners
/// sum to 1; outside the cell they extrapolate.
template <index_t dimension>
QUARN_MESH_API double shape_function_value(
    const typename CellArray<dimension>::CellIndices& cell,
    local_index_t corner,
    const Point<dimension>& grid_point);

/// Derivative of shape_function_value along the axis, in grid coordinates
/// (divide by the cell length along the axis for world units).
template <index_t dimension>
QUARN_MESH_API double gradient_shape_function_value(
    const typename CellArray<dimension>::CellIndices& cell,
    local_index_t corner,
    const Point<dimension>& grid_point,
    local_index_t axis);

}  // namespace quarn
