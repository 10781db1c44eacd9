// SPDX-License-Identifier: MIT
// The field computed on a computation grid, evaluated at any point of the
// grid: its value and gradient, multilinear on the cell holding the point.
#pragma once

#include <optional>

#include <quarn/geometry/vector.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>

namespace quarn {

/// The field at a point, and its gradient in world units.
template <index_t dimension>
struct ScalarFunctionSample {
    double value{0.};
    Vector<dimension> gradient;
};

/// The grid's node values (the field computed last) interpolated
/// multilinearly on the active cell holding the point, with the gradient of
/// that interpolation; on a face shared by active cells, the mean over them.
/// Empty outside the grid or the active cells. Throws OpenQuarnException if
/// no node value has been set or computed.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API
    std::optional<ScalarFunctionSample<dimension>>
    evaluate_scalar_function(const ComputationGrid<dimension>& grid,
                             const Point<dimension>& point);

}  // namespace quarn
