// SPDX-License-Identifier: MIT
// Arrays through the buffer protocol, without NumPy: float64 buffers of any
// strides read as points and values, and float64 storage handed out as
// memoryviews (results that the module owns, node values that the grid owns).
#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <quarn/geometry/point.hpp>

namespace quarn {
namespace python {

/// The rows of a float64 buffer of shape (n, dimension), or of a flat one of
/// n * dimension values, as n points. Raises TypeError if the buffer does
/// not hold native float64 values, ValueError for another shape; what names
/// the argument in the messages.
template <index_t dimension>
std::vector<Point<dimension>> read_points(const pybind11::buffer& buffer,
                                          const char* what);

/// The values of a float64 buffer of shape (n,). Raises TypeError if it
/// does not hold native float64 values, ValueError for another shape.
std::vector<double> read_values(const pybind11::buffer& buffer,
                                const char* what);

/// A writable memoryview of C-ordered float64 values of that shape, over
/// storage that the view owns (an EvaluationBuffer).
pybind11::memoryview owned_view(std::vector<double> values,
                                std::vector<pybind11::ssize_t> shape);

/// A memoryview of the grid-vertex attribute of that name of grid (a
/// LightRegularGrid of that dimension), without a copy, shaped like the
/// grid's vertices: item [i, j(, k)] is the value of the vertex of indices
/// (i, j(, k)). It stands on openquarn's own view of the attribute, so it
/// counts as a live attribute view of the grid and keeps the grid and the
/// attribute alive. Read-only unless writable.
template <index_t dimension>
pybind11::memoryview grid_shaped_view(pybind11::object grid,
                                      const std::string& name,
                                      bool writable);

/// Registers the classes of the objects behind those memoryviews.
void bind_array_buffers(pybind11::module_& module);

}  // namespace python
}  // namespace quarn
