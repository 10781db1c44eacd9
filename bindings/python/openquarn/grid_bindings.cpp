// SPDX-License-Identifier: MIT
// Regular grids of the base library. Every index is checked here: the
// library trusts its callers, a script must get an IndexError instead.
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <pybind11/stl.h>

#include <quarn/mesh/algorithm/grid_conversion.hpp>
#include <quarn/mesh/light_regular_grid.hpp>

#include "attribute_bindings.hpp"
#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// Checks each axis index against the vertex count along that axis. For a grid of 2 × 3 cells,
// vertex indices run from 0 to 2 along x and from 0 to 3 along y.
template <index_t dimension>
void check_vertex(const Grid<dimension>& grid,
                  const std::array<index_t, dimension>& vertex) {
    for (local_index_t a = 0; a < dimension; ++a) {
        check_index(vertex[a], grid.nb_vertices_in_direction(a),
                    "vertex along axis");
    }
}

// Checks each axis index against the cell count along that axis. For the same 2 × 3 grid, cells
// run from 0 to 1 along x and from 0 to 2 along y.
template <index_t dimension>
void check_cell(const Grid<dimension>& grid,
                const std::array<index_t, dimension>& cell) {
    for (local_index_t a = 0; a < dimension; ++a) {
        check_index(cell[a], grid.nb_cells_in_direction(a), "cell along axis");
    }
}

// Binds one light regular grid class of the given dimension. Every method that takes an axis,
// vertex or cell index checks it before calling the library.
template <index_t dimension>
void bind_grid(py::module_& module, const char* name) {
    using G = LightRegularGrid<dimension>;
    using Indices = std::array<index_t, dimension>;
    // Built at run time because the text contains the dimension.
    const auto doc = absl::StrCat(
        "A regular ", dimension,
        "D grid of cells along the axes, from an origin, with double (and "
        "other) attributes on its vertices and cells. A vertex or cell is "
        "given by its ",
        dimension,
        " indices along the axes, or by its single index; len() is the "
        "number of cells.");
    // The counts and lengths are std::arrays, so each must be a sequence of exactly D numbers.
    // Counts and lengths are checked by the library itself.
    py::class_<G>{module, name, doc.c_str()}
        .def(py::init<const Point<dimension>&, const Indices&,
                      const std::array<double, dimension>&>(),
             py::arg("origin"), py::arg("cells_number"),
             py::arg("cells_length"),
             "A grid of cells_number[a] cells of length cells_length[a] "
             "along each axis a, from origin. OpenQuarnError if a count is "
             "zero or a length is not positive and finite.")
        .def("origin", &G::origin, "The corner of the grid's first vertex.")
        .def("nb_cells", &G::nb_cells, "The number of cells.")
        .def(
            "nb_cells_in_direction",
            [](const G& grid, index_t axis) {
                // The axis must be checked here; the library would index past its arrays
                // otherwise.
                check_index(axis, dimension, "axis");
                return grid.nb_cells_in_direction(
                    static_cast<local_index_t>(axis));
            },
            py::arg("axis"), "The number of cells along an axis.")
        .def("nb_grid_vertices", &G::nb_grid_vertices,
             "The number of grid vertices.")
        .def(
            "nb_vertices_in_direction",
            [](const G& grid, index_t axis) {
                // The axis is checked before the library call, as in nb_cells_in_direction.
                check_index(axis, dimension, "axis");
                return grid.nb_vertices_in_direction(
                    static_cast<local_index_t>(axis));
            },
            py::arg("axis"),
            "The number of grid vertices along an axis (cells plus one).")
        .def("nb_vertices_on_borders", &G::nb_vertices_on_borders,
             "The number of grid vertices on the border of the grid.")
        .def(
            "cell_length_in_direction",
            [](const G& grid, index_t axis) {
                // The axis is checked before the library call, as in nb_cells_in_direction.
                check_index(axis, dimension, "axis");
                return grid.cell_length_in_direction(
                    static_cast<local_index_t>(axis));
            },
            py::arg("axis"), "The length of the cells along an axis.")
        .def("cell_size", &G::cell_size,
             "The area (2D) or volume (3D) of a cell.")
        .def(
            "vertex_index",
            [](const G& grid, const Indices& vertex) {
                // For a 2 × 3 cell grid, vertex (1, 2) gives 1 + (2 + 1) × 2 = 7.
                check_vertex<dimension>(grid, vertex);
                return grid.vertex_index(vertex);
            },
            py::arg("vertex"),
            "The single index of a grid vertex given by its indices along "
            "the axes: i + (nx + 1) (j + (ny + 1) k).")
        .def(
            "vertex_indices",
            [](const G& grid, index_t index) {
                // Single vertex indices run from 0 to nb_grid_vertices() - 1; for a 2 × 3 grid
                // that is 0 to 11.
                check_index(index, grid.nb_grid_vertices(), "vertex");
                return grid.vertex_indices(index);
            },
            py::arg("index"),
            "The indices along the axes of the grid vertex of that single "
            "index.")
        .def(
            "cell_index",
            [](const G& grid, const Indices& cell) {
                // Each axis is checked before the single index is computed, so an index too big on
                // one axis cannot spill into the next.
                check_cell<dimension>(grid, cell);
                return grid.cell_index(cell);
            },
            py::arg("cell"),
            "The single index of a cell given by its indices along the axes.")
        .def(
            "cell_indices",
            [](const G& grid, index_t index) {
                // Single cell indices run from 0 to nb_cells() - 1.
                check_index(index, grid.nb_cells(), "cell");
                return grid.cell_indices(index);
            },
            py::arg("index"),
            "The indices along the axes of the cell of that single index.")
        .def(
            "is_grid_vertex_on_border",
            [](const G& grid, const Indices& vertex) {
                // Uses the same per-axis vertex check as vertex_index.
                check_vertex<dimension>(grid, vertex);
                return grid.is_grid_vertex_on_border(vertex);
            },
            py::arg("vertex"),
            "Whether the grid vertex is on the border of the grid.")
        .def(
            "grid_point",
            [](const G& grid, const Indices& vertex) {
                // Uses the same per-axis vertex check as vertex_index.
                check_vertex<dimension>(grid, vertex);
                return grid.grid_point(vertex);
            },
            py::arg("vertex"), "The position of a grid vertex.")
        .def(
            "cells",
            [](const G& grid, const Point<dimension>& point) {
                // Copies whatever range cells() returns into a vector, which pybind11 converts to
                // a list of index lists; a point outside the grid gives an empty list.
                const auto cells = grid.cells(point);
                return std::vector<Indices>(cells.begin(), cells.end());
            },
            py::arg("point"),
            "Every cell containing the point, by increasing cell index: one "
            "inside a cell, several on shared faces, none outside the grid.")
        .def("contains", &G::contains, py::arg("point"),
             "Whether the point is in the closed grid.")
        .def("closest_vertex", &G::closest_vertex, py::arg("point"),
             "The indices of the grid vertex nearest to the point, clamped "
             "into the grid.")
        .def("bounding_box", &G::bounding_box, "The box of the grid.")
        .def(
            "native_extension",
            [](const G& grid) { return std::string{grid.native_extension()}; },
            "The extension of the grid's native file, \"qn_lrgd2d\" or "
            "\"qn_lrgd3d\".")
        .def(
            "grid_vertex_attribute_names",
            [](const G& grid) {
                // The list of names comes straight from the vertex attribute manager.
                return grid.grid_vertex_attribute_manager().attribute_names();
            },
            "The names of the grid-vertex attributes, in alphabetical order.")
        .def(
            "cell_attribute_names",
            [](const G& grid) {
                // The list of names comes straight from the cell attribute manager.
                return grid.cell_attribute_manager().attribute_names();
            },
            "The names of the cell attributes, in alphabetical order.")
        .def(
            "grid_vertex_attribute",
            [](const G& grid, const std::string& attribute) {
                // Returns a copy of the values, so later edits to the list leave the grid
                // unchanged.
                return read_double_attribute(
                    grid.grid_vertex_attribute_manager(), attribute);
            },
            py::arg("name"),
            "A copy of the values of a double grid-vertex attribute, as a "
            "list indexed by vertex index. OpenQuarnError if the attribute "
            "is missing or not double.")
        .def(
            "set_grid_vertex_attribute",
            [](G& grid, const std::string& attribute,
               const std::vector<double>& values) {
                // The grid is taken by non-const reference because the manager is modified.
                write_double_attribute(grid.grid_vertex_attribute_manager(),
                                       attribute, values);
            },
            py::arg("name"), py::arg("values"),
            "Creates or overwrites a double grid-vertex attribute from one "
            "value per vertex; ValueError if the count differs.")
        .def(
            "grid_vertex_attribute_view",
            [](py::object self, const std::string& attribute) {
                // self is taken as a Python object rather than a grid reference so that it can be
                // passed to attribute_view as owner. The view then keeps this Python grid, and
                // with it the manager, alive. The cast only reaches the C++ grid that self holds.
                const auto& grid = self.cast<const G&>();
                // read_only is left at its default, so the view is writable.
                return attribute_view(
                    self, grid.grid_vertex_attribute_manager(), attribute);
            },
            py::arg("name"),
            "A writable memoryview of a grid-vertex attribute's values, "
            "without a copy, indexed by vertex index. The view keeps the "
            "grid alive. TypeError for value types without a view.")
        .def(
            "cell_attribute",
            [](const G& grid, const std::string& attribute) {
                // Returns a copy of the cell values, indexed by cell index.
                return read_double_attribute(grid.cell_attribute_manager(),
                                             attribute);
            },
            py::arg("name"),
            "A copy of the values of a double cell attribute, as a list "
            "indexed by cell index.")
        .def(
            "set_cell_attribute",
            [](G& grid, const std::string& attribute,
               const std::vector<double>& values) {
                // The grid is taken by non-const reference because the manager is modified.
                write_double_attribute(grid.cell_attribute_manager(), attribute,
                                       values);
            },
            py::arg("name"), py::arg("values"),
            "Creates or overwrites a double cell attribute from one value per "
            "cell; ValueError if the count differs.")
        .def(
            "cell_attribute_view",
            [](py::object self, const std::string& attribute) {
                // self is kept as a Python object so that the view holds the grid alive.
                const auto& grid = self.cast<const G&>();
                // read_only is left at its default, so the view is writable.
                return attribute_view(self, grid.cell_attribute_manager(),
                                      attribute);
            },
            py::arg("name"),
            "A writable memoryview of a cell attribute's values, without a "
            "copy, indexed by cell index. The view keeps the grid alive.")
        .def("__len__", &G::nb_cells, "The number of cells.")
        .def("__repr__", [](py::object self) {
            // self stays a Python object so that the name is read from its run-time type; a Python
            // subclass shows its own class name.
            const auto& grid = self.cast<const G&>();
            const auto type_name = py::str(py::type::of(self).attr("__name__"))
                                       .cast<std::string>();
            // Gathers the count and length along each axis for the text.
            std::array<index_t, dimension> cells;
            std::array<double, dimension> lengths;
            for (local_index_t a = 0; a < dimension; ++a) {
                cells[a] = grid.nb_cells_in_direction(a);
                lengths[a] = grid.cell_length_in_direction(a);
            }
            // Gives text such as LightRegularGrid2D(origin=[0 0], cells=[2, 3], lengths=[1, 0.5]);
            // the origin uses space-separated coordinates and the lists use commas.
            return absl::StrCat(type_name, "(origin=[", grid.origin().string(),
                                "], cells=[", absl::StrJoin(cells, ", "),
                                "], lengths=[", absl::StrJoin(lengths, ", "),
                                "])");
        });
}

}  // namespace

// Registers both grid classes before the two conversion functions, whose signatures name those
// grid types.
void bind_grids(py::module_& module) {
    bind_grid<2>(module, "LightRegularGrid2D");
    bind_grid<3>(module, "LightRegularGrid3D");
    // Only a 2D grid converts to a triangulated surface; passing a 3D grid fails argument
    // conversion.
    module.def(
        "convert_grid_into_triangulated_surface",
        [](const LightRegularGrid<2>& grid) {
            return convert_grid_into_triangulated_surface(grid);
        },
        py::arg("grid"),
        "A triangulated surface of two triangles per cell of a 2D grid, its "
        "vertices carrying the grid-vertex attributes.");
    // Only a 3D grid converts to a hybrid solid; passing a 2D grid fails argument conversion.
    module.def(
        "convert_grid_into_hybrid_solid",
        [](const LightRegularGrid<3>& grid) {
            return convert_grid_into_hybrid_solid(grid);
        },
        py::arg("grid"),
        "A hybrid solid of one hexahedron per cell of a 3D grid, its "
        "vertices carrying the grid-vertex attributes.");
}

}  // namespace python
}  // namespace quarn
