// SPDX-License-Identifier: MIT
// Multilinear shape functions of grid cells: products over the axes of the
// 1D hat functions 1 - t and t.
#include "quarn/mesh/grid_shape_functions.hpp"

namespace quarn {
namespace {
// The 1D hat factor of one axis. The point's coordinate, minus the cell's index on that axis,
// gives t, the point's place inside the cell. A corner on the origin side of the axis gets 1 - t
// and the other corner gets t. For example, with cell index 2 and coordinate 2.25, t is 0.25: the
// origin-side corner gets 0.75 and the other corner 0.25.
template <index_t dimension>
double axis_factor(const typename CellArray<dimension>::CellIndices& cell,
                   local_index_t corner,
                   const Point<dimension>& grid_point,
                   local_index_t axis) {
    const auto local = grid_point.value(axis) - cell[axis];
    return local_cell_node_is_on_axis_origin(corner, axis) ? 1. - local : local;
}
}  // namespace

// The shape function is the product of the hat factors over all axes. For example, in 2D with cell
// (0,0), point (0.25, 0.5) and a corner on the origin side of both axes, the value is 0.75 * 0.5 =
// 0.375, and the four corners' values sum to 1.
template <index_t dimension>
double shape_function_value(
    const typename CellArray<dimension>::CellIndices& cell,
    local_index_t corner,
    const Point<dimension>& grid_point) {
    // Corners are numbered below 2^dimension, so there are 4 in 2D and 8 in 3D.
    QUARN_ASSERT(corner < (1u << dimension));
    double value{1.};
    for (local_index_t a = 0; a < dimension; ++a) {
        value *= axis_factor(cell, corner, grid_point, a);
    }
    return value;
}

// This is the derivative along one axis with respect to the local coordinate t; nothing divides by
// a cell length. The factor of that axis becomes the slope of its hat: -1 for 1 - t and +1 for t.
// Every other axis keeps its factor. With the point of the example above, the derivative along
// axis 0 is -1 * 0.5 = -0.5.
template <index_t dimension>
double gradient_shape_function_value(
    const typename CellArray<dimension>::CellIndices& cell,
    local_index_t corner,
    const Point<dimension>& grid_point,
    local_index_t axis) {
    QUARN_ASSERT(corner < (1u << dimension));
    QUARN_ASSERT(axis < dimension);
    double value = local_cell_node_is_on_axis_origin(corner, axis) ? -1. : 1.;
    for (local_index_t a = 0; a < dimension; ++a) {
        if (a != axis) {
            value *= axis_factor(cell, corner, grid_point, a);
        }
    }
    return value;
}

// Only dimensions 2 and 3 are instantiated here.
template QUARN_MESH_API double shape_function_value<2>(
    const CellArray<2>::CellIndices&, local_index_t, const Point<2>&);
template QUARN_MESH_API double shape_function_value<3>(
    const CellArray<3>::CellIndices&, local_index_t, const Point<3>&);
template QUARN_MESH_API double gradient_shape_function_value<2>(
    const CellArray<2>::CellIndices&,
    local_index_t,
    const Point<2>&,
    local_index_t);
template QUARN_MESH_API double gradient_shape_function_value<3>(
    const CellArray<3>::CellIndices&,
    local_index_t,
    const Point<3>&,
    local_index_t);

}  // namespace quarn
