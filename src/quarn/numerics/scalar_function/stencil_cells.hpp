// SPDX-License-Identifier: MIT
// The cells of a grid holding both ends of one step of a curvature stencil,
// shared by the cut grid's ghost stencils and the cut-grid curvature rows.
#pragma once

#include <array>
#include <optional>

#include <absl/container/inlined_vector.h>

#include <quarn/mesh/grid.hpp>

namespace quarn {
namespace internal {

template <index_t dimension>
using StencilCells = absl::InlinedVector<std::array<index_t, dimension>,
                                         (1u << (dimension - 1))>;

/// v + offset (offset components in {-1, 0, 1}), empty outside the grid.
template <index_t dimension>
std::optional<std::array<index_t, dimension>> stencil_neighbour(
    const Grid<dimension>& grid,
    const std::array<index_t, dimension>& vertex,
    const std::array<signed_index_t, dimension>& offset) {
    std::array<index_t, dimension> neighbour;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Unsigned wrap-around turns a step below 0 into a huge index.
        neighbour[axis] = vertex[axis] + static_cast<index_t>(offset[axis]);
        if (neighbour[axis] >= grid.nb_vertices_in_direction(axis)) {
            return std::nullopt;
        }
    }
    return neighbour;
}

/// Every cell having both the vertex and vertex + offset (inside the grid) as
/// corners. The first is the cell c with c_a = v_a + min(o_a, 0), except on
/// an axis with o_a = 0 where v is on the high border of the grid, which has
/// no such cell: there c_a = v_a - 1. The others take v_a - 1 instead of v_a
/// on axes with o_a = 0.
template <index_t dimension>
StencilCells<dimension> cells_holding_stencil_step(
    const Grid<dimension>& grid,
    const std::array<index_t, dimension>& vertex,
    const std::array<signed_index_t, dimension>& offset) {
    std::array<index_t, dimension> first;
    std::array<bool, dimension> has_second{};
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        if (offset[axis] < 0) {
            first[axis] = vertex[axis] - 1;
        } else if (offset[axis] > 0 ||
                   vertex[axis] < grid.nb_cells_in_direction(axis)) {
            first[axis] = vertex[axis];
            has_second[axis] = offset[axis] == 0 && vertex[axis] > 0;
        } else {
            first[axis] = vertex[axis] - 1;
        }
    }
    StencilCells<dimension> cells;
    for (index_t mask = 0; mask < (1u << dimension); ++mask) {
        auto cell = first;
        bool exists = true;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if ((mask >> axis) & 1u) {
                if (!has_second[axis]) {
                    exists = false;
                    break;
                }
                cell[axis] = vertex[axis] - 1;
            }
        }
        if (exists) {
            cells.push_back(cell);
        }
    }
    return cells;
}

}  // namespace internal
}  // namespace quarn
