// Meshes of the base library: point sets, triangulated surfaces, tetrahedral
// and hybrid solids, with their vertex attributes, a few building calls and
// VTK export. Every index is checked here before it reaches the library.
#include <absl/strings/str_cat.h>
#include <pybind11/stl.h>

#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/mesh/io/vtk_output.hpp>

#include "attribute_bindings.hpp"
#include "openquarn_bindings.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

template <typename Mesh>
std::string mesh_repr(const Mesh& mesh, const std::string& elements) {
    return absl::StrCat(mesh.type_name(), "(", mesh.nb_vertices(), " vertices",
                        elements, ")");
}

void check_vertices(const VertexSet& mesh, absl::Span<const index_t> vertices) {
    for (const auto v : vertices) {
        check_index(v, mesh.nb_vertices(), "vertex");
    }
}

void bind_vertex_set(py::module_& module) {
    py::class_<VertexSet>{module, "VertexSet"}
        .def("nb_vertices", &VertexSet::nb_vertices)
        .def("type_name", &VertexSet::type_name)
        .def("native_extension", &VertexSet::native_extension)
        .def("vertex_attribute_names",
             [](const VertexSet& mesh) {
                 return mesh.vertex_attribute_manager().attribute_names();
             })
        .def(
            "vertex_attribute",
            [](const VertexSet& mesh, const std::string& name) {
                return read_double_attribute(mesh.vertex_attribute_manager(),
                                             name);
            },
            py::arg("name"), "The values of a double vertex attribute.")
        .def(
            "set_vertex_attribute",
            [](VertexSet& mesh, const std::string& name,
               const std::vector<double>& values) {
                write_double_attribute(mesh.vertex_attribute_manager(), name,
                                       values);
            },
            py::arg("name"), py::arg("values"));
}

template <index_t dimension, typename Mesh, typename Class>
void bind_points(Class& type) {
    type.def("point",
             [](const Mesh& mesh, index_t v) {
                 check_index(v, mesh.nb_vertices(), "vertex");
                 return mesh.point(v);
             })
        .def("points",
             [](const Mesh& mesh) {
                 std::vector<Point<dimension>> points;
                 points.reserve(mesh.nb_vertices());
                 for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                     points.push_back(mesh.point(v));
                 }
                 return points;
             })
        .def("bounding_box", &Mesh::bounding_box)
        .def("save_vtk", [](const Mesh& mesh, const std::string& filename) {
            save_vtk(mesh, filename);
        });
}

template <index_t dimension>
void bind_point_set(py::module_& module, const char* name) {
    using Mesh = PointSet<dimension>;
    py::class_<Mesh, VertexSet> type{module, name};
    type.def(py::init(&Mesh::create))
        .def("create_point",
             [](Mesh& mesh, const Point<dimension>& point) {
                 return PointSetBuilder<dimension>::create(mesh)->create_point(
                     point);
             })
        .def("set_point",
             [](Mesh& mesh, index_t v, const Point<dimension>& point) {
                 check_index(v, mesh.nb_vertices(), "vertex");
                 PointSetBuilder<dimension>::create(mesh)->set_point(v, point);
             })
        .def("__len__", &Mesh::nb_vertices)
        .def("__repr__", [](const Mesh& mesh) { return mesh_repr(mesh, ""); });
    bind_points<dimension, Mesh>(type);
}

template <index_t dimension>
void bind_triangulated_surface(py::module_& module, const char* name) {
    using Mesh = TriangulatedSurface<dimension>;
    py::class_<Mesh, VertexSet> type{module, name};
    type.def(py::init(&Mesh::create))
        .def("nb_polygons", &Mesh::nb_polygons)
        .def("polygon_vertices",
             [](const Mesh& mesh, index_t polygon) {
                 check_index(polygon, mesh.nb_polygons(), "polygon");
                 const auto vertices = mesh.polygon_vertices(polygon);
                 return std::vector<index_t>(vertices.begin(), vertices.end());
             })
        .def("create_point",
             [](Mesh& mesh, const Point<dimension>& point) {
                 return TriangulatedSurfaceBuilder<dimension>::create(mesh)
                     ->create_point(point);
             })
        .def("create_triangle",
             [](Mesh& mesh, const std::array<index_t, 3>& vertices) {
                 check_vertices(mesh, vertices);
                 return TriangulatedSurfaceBuilder<dimension>::create(mesh)
                     ->create_triangle(vertices);
             })
        .def("compute_polygon_adjacencies",
             [](Mesh& mesh) {
                 TriangulatedSurfaceBuilder<dimension>::create(mesh)
                     ->compute_polygon_adjacencies();
             })
        .def("__repr__", [](const Mesh& mesh) {
            return mesh_repr(
                mesh, absl::StrCat(", ", mesh.nb_polygons(), " triangles"));
        });
    bind_points<dimension, Mesh>(type);
}

template <typename Mesh, typename Builder, size_t nb_corners, typename Class>
void bind_solid_common(Class& type, const char* create_name) {
    type.def(py::init(&Mesh::create))
        .def("nb_polyhedra", &Mesh::nb_polyhedra)
        .def("polyhedron_vertices",
             [](const Mesh& mesh, index_t polyhedron) {
                 check_index(polyhedron, mesh.nb_polyhedra(), "polyhedron");
                 const auto vertices = mesh.polyhedron_vertices(polyhedron);
                 return std::vector<index_t>(vertices.begin(), vertices.end());
             })
        .def("polyhedron_volume",
             [](const Mesh& mesh, index_t polyhedron) {
                 check_index(polyhedron, mesh.nb_polyhedra(), "polyhedron");
                 return mesh.polyhedron_volume(polyhedron);
             })
        .def("create_point",
             [](Mesh& mesh, const Point<3>& point) {
                 return Builder::create(mesh)->create_point(point);
             })
        .def(create_name,
             [create_name](Mesh& mesh,
                           const std::array<index_t, nb_corners>& vertices) {
                 check_vertices(mesh, vertices);
                 auto builder = Builder::create(mesh);
                 if constexpr (nb_corners == 4) {
                     return builder->create_tetrahedron(vertices);
                 } else {
                     return builder->create_hexahedron(vertices);
                 }
             })
        .def("compute_polyhedron_adjacencies",
             [](Mesh& mesh) {
                 Builder::create(mesh)->compute_polyhedron_adjacencies();
             })
        .def("__repr__", [](const Mesh& mesh) {
            return mesh_repr(
                mesh, absl::StrCat(", ", mesh.nb_polyhedra(), " polyhedra"));
        });
    bind_points<3, Mesh>(type);
}

}  // namespace

void bind_meshes(py::module_& module) {
    bind_vertex_set(module);
    bind_point_set<2>(module, "PointSet2D");
    bind_point_set<3>(module, "PointSet3D");
    bind_triangulated_surface<2>(module, "TriangulatedSurface2D");
    bind_triangulated_surface<3>(module, "TriangulatedSurface3D");
    py::class_<TetrahedralSolid<3>, VertexSet> tetrahedral{
        module, "TetrahedralSolid3D"};
    bind_solid_common<TetrahedralSolid<3>, TetrahedralSolidBuilder<3>, 4>(
        tetrahedral, "create_tetrahedron");
    py::class_<HybridSolid<3>, VertexSet> hybrid{module, "HybridSolid3D"};
    bind_solid_common<HybridSolid<3>, HybridSolidBuilder<3>, 8>(
        hybrid, "create_hexahedron");
}

}  // namespace python
}  // namespace quarn
