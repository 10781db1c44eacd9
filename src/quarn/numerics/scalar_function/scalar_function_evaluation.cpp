// SPDX-License-Identifier: MIT
// Multilinear evaluation of node values on the active cells holding a point.
#include "quarn/numerics/scalar_function/scalar_function_evaluation.hpp"

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/grid_shape_functions.hpp>

namespace quarn {

// Interpolates the node values multilinearly in each active cell that grid.cells(point) returns,
// sums the results and their gradients, then averages over those cells, so a point on a face or
// corner shared by several cells gets the mean of their interpolants. Returns empty when none of
// the returned cells is active.
template <index_t dimension>
std::optional<ScalarFunctionSample<dimension>> evaluate_scalar_function(
    const ComputationGrid<dimension>& grid, const Point<dimension>& point) {
    // Checked before the attribute lookup below, whose values would not hold a solution otherwise.
    if (!grid.node_values_are_set()) {
        throw OpenQuarnException{
            "[evaluate_scalar_function] No node value has been set or "
            "computed on the computation grid."};
    }
    const auto values =
        grid.grid_vertex_attribute_manager().template find_attribute<double>(
            grid.node_values_attribute_name());
    // The point's coordinates in the grid's own system, which the shape functions of every cell
    // read.
    const auto local = grid.grid_coordinate_system().coordinates(point);
    ScalarFunctionSample<dimension> sample;
    index_t nb_active_cells{0};
    for (const auto& cell : grid.cells(point)) {
        if (!grid.is_cell_active(cell)) {
            continue;
        }
        ++nb_active_cells;
        for (local_index_t corner = 0; corner < grid.nb_cell_vertices();
             ++corner) {
            const auto corner_value =
                values->value(grid.cell_vertex_index(cell, corner));
            sample.value +=
                shape_function_value<dimension>(cell, corner, local) *
                corner_value;
            // Accumulated in grid units: a derivative per cell length, scaled at the end.
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                sample.gradient.set_value(
                    axis, sample.gradient.value(axis) +
                              gradient_shape_function_value<dimension>(
                                  cell, corner, local, axis) *
                                  corner_value);
            }
        }
    }
    // Points outside the grid, or only in inactive cells, give no sample, not a zero one.
    if (nb_active_cells == 0) {
        return std::nullopt;
    }
    // From the sum over the cells to their mean, and from grid units (one
    // per cell) to world units.
    const auto nb_cells = static_cast<double>(nb_active_cells);
    sample.value /= nb_cells;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Example: two active cells with cell length 0.5 along x and an x-derivative summed to 4
        // give 4 / (2 * 0.5) = 4 per world unit.
        sample.gradient.set_value(
            axis, sample.gradient.value(axis) /
                      (nb_cells * grid.cell_length_in_direction(axis)));
    }
    return sample;
}

// Explicit instantiations for 2D and 3D; the template body is only in this file.
template QUARN_NUMERICS_SCALAR_FUNCTION_API
    std::optional<ScalarFunctionSample<2>>
    evaluate_scalar_function(const ComputationGrid<2>&, const Point<2>&);
template QUARN_NUMERICS_SCALAR_FUNCTION_API
    std::optional<ScalarFunctionSample<3>>
    evaluate_scalar_function(const ComputationGrid<3>&, const Point<3>&);

}  // namespace quarn
