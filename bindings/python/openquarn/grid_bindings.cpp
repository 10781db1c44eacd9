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

template <index_t dimension>
void check_vertex(const Grid<dimension>& grid,
                  const std::array<index_t, dimension>& vertex) {
    for (local_index_t a = 0; a < dimension; ++a) {
        check_index(vertex[a], grid.nb_vertices_in_direction(a),
                    "vertex along axis");
    }
}

template <index_t dimension>
void check_cell(const Grid<dimension>& grid,
                const std::array<index_t, dimension>& cell) {
    for (local_index_t a = 0; a < dimension; ++a) {
        check_index(cell[a], grid.nb_cells_in_direction(a), "cell along axis");
    }
}

template <index_t dimension>
void bind_grid(py::module_& module, const char* name) {
    using G = LightRegularGrid<dimension>;
    using Indices = std::array<index_t, dimension>;
    py::class_<G>{module, name}
        .def(py::init<const Point<dimension>&, const Indices&,
                      const std::array<double, dimension>&>(),
             py::arg("origin"), py::arg("cells_number"),
             py::arg("cells_length"))
        .def("origin", &G::origin)
        .def("nb_cells", &G::nb_cells)
        .def("nb_cells_in_direction",
             [](const G& grid, index_t axis) {
                 check_index(axis, dimension, "axis");
                 return grid.nb_cells_in_direction(
                     static_cast<local_index_t>(axis));
             })
        .def("nb_grid_vertices", &G::nb_grid_vertices)
        .def("nb_vertices_in_direction",
             [](const G& grid, index_t axis) {
                 check_index(axis, dimension, "axis");
                 return grid.nb_vertices_in_direction(
                     static_cast<local_index_t>(axis));
             })
        .def("nb_vertices_on_borders", &G::nb_vertices_on_borders)
        .def("cell_length_in_direction",
             [](const G& grid, index_t axis) {
                 check_index(axis, dimension, "axis");
                 return grid.cell_length_in_direction(
                     static_cast<local_index_t>(axis));
             })
        .def("cell_size", &G::cell_size)
        .def("vertex_index",
             [](const G& grid, const Indices& vertex) {
                 check_vertex<dimension>(grid, vertex);
                 return grid.vertex_index(vertex);
             })
        .def("vertex_indices",
             [](const G& grid, index_t index) {
                 check_index(index, grid.nb_grid_vertices(), "vertex");
                 return grid.vertex_indices(index);
             })
        .def("cell_index",
             [](const G& grid, const Indices& cell) {
                 check_cell<dimension>(grid, cell);
                 return grid.cell_index(cell);
             })
        .def("cell_indices",
             [](const G& grid, index_t index) {
                 check_index(index, grid.nb_cells(), "cell");
                 return grid.cell_indices(index);
             })
        .def("is_grid_vertex_on_border",
             [](const G& grid, const Indices& vertex) {
                 check_vertex<dimension>(grid, vertex);
                 return grid.is_grid_vertex_on_border(vertex);
             })
        .def("grid_point",
             [](const G& grid, const Indices& vertex) {
                 check_vertex<dimension>(grid, vertex);
                 return grid.grid_point(vertex);
             })
        .def(
            "cells",
            [](const G& grid, const Point<dimension>& point) {
                const auto cells = grid.cells(point);
                return std::vector<Indices>(cells.begin(), cells.end());
            },
            "Every cell containing the point (several on shared faces).")
        .def("contains", &G::contains)
        .def("closest_vertex", &G::closest_vertex)
        .def("bounding_box", &G::bounding_box)
        .def("native_extension",
             [](const G& grid) { return std::string{grid.native_extension()}; })
        .def("grid_vertex_attribute_names",
             [](const G& grid) {
                 return grid.grid_vertex_attribute_manager().attribute_names();
             })
        .def("cell_attribute_names",
             [](const G& grid) {
                 return grid.cell_attribute_manager().attribute_names();
             })
        .def(
            "grid_vertex_attribute",
            [](const G& grid, const std::string& attribute) {
                return read_double_attribute(
                    grid.grid_vertex_attribute_manager(), attribute);
            },
            py::arg("name"),
            "The values of a double grid-vertex attribute, by vertex index.")
        .def(
            "set_grid_vertex_attribute",
            [](G& grid, const std::string& attribute,
               const std::vector<double>& values) {
                write_double_attribute(grid.grid_vertex_attribute_manager(),
                                       attribute, values);
            },
            py::arg("name"), py::arg("values"))
        .def(
            "cell_attribute",
            [](const G& grid, const std::string& attribute) {
                return read_double_attribute(grid.cell_attribute_manager(),
                                             attribute);
            },
            py::arg("name"))
        .def(
            "set_cell_attribute",
            [](G& grid, const std::string& attribute,
               const std::vector<double>& values) {
                write_double_attribute(grid.cell_attribute_manager(), attribute,
                                       values);
            },
            py::arg("name"), py::arg("values"))
        .def("__len__", &G::nb_cells)
        .def("__repr__", [](py::object self) {
            const auto& grid = self.cast<const G&>();
            const auto type_name = py::str(py::type::of(self).attr("__name__"))
                                       .cast<std::string>();
            std::array<index_t, dimension> cells;
            std::array<double, dimension> lengths;
            for (local_index_t a = 0; a < dimension; ++a) {
                cells[a] = grid.nb_cells_in_direction(a);
                lengths[a] = grid.cell_length_in_direction(a);
            }
            return absl::StrCat(type_name, "(origin=[", grid.origin().string(),
                                "], cells=[", absl::StrJoin(cells, ", "),
                                "], lengths=[", absl::StrJoin(lengths, ", "),
                                "])");
        });
}

}  // namespace

void bind_grids(py::module_& module) {
    bind_grid<2>(module, "LightRegularGrid2D");
    bind_grid<3>(module, "LightRegularGrid3D");
    module.def(
        "convert_grid_into_triangulated_surface",
        [](const LightRegularGrid<2>& grid) {
            return convert_grid_into_triangulated_surface(grid);
        },
        "Two triangles per cell, with the grid-vertex attributes.");
    module.def(
        "convert_grid_into_hybrid_solid",
        [](const LightRegularGrid<3>& grid) {
            return convert_grid_into_hybrid_solid(grid);
        },
        "One hexahedron per cell, with the grid-vertex attributes.");
}

}  // namespace python
}  // namespace quarn
