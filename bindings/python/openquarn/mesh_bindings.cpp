// SPDX-License-Identifier: MIT
// Meshes of the base library: point sets, edged curves, triangulated and
// polygonal surfaces, tetrahedral and hybrid solids, with their vertex
// attributes, a few building calls and VTK export. Every index is checked
// here before it reaches the library, and every building call refuses the
// read-only meshes of models.
#include <absl/strings/str_cat.h>
#include <pybind11/stl.h>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/mesh/io/vtk_output.hpp>

#include "attribute_bindings.hpp"
#include "openquarn_bindings.hpp"
#include "read_only_meshes.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

// Builds the text returned by __repr__: the mesh's type name, its vertex count, then the caller's
// element text as given. For example, an EdgedCurve3D with 4 vertices and 3 edges passes ", 3
// edges" and gets "EdgedCurve3D(4 vertices, 3 edges)"; point sets pass "" and end right after
// "vertices".
template <typename Mesh>
std::string mesh_repr(const Mesh& mesh, const std::string& elements) {
    return absl::StrCat(mesh.type_name(), "(", mesh.nb_vertices(), " vertices",
                        elements, ")");
}

// Checks each vertex index against the current vertex count before a builder sees it, so a bad
// index raises in Python instead of reaching the library. Every caller runs it after
// editable_mesh, so a read-only mesh is refused before its indices are looked at.
void check_vertices(const VertexSet& mesh, absl::Span<const index_t> vertices) {
    // The loop stops at the first index out of range; an empty span passes unchecked, and
    // create_polygon leaves a short vertex list for the builder to refuse.
    for (const auto v : vertices) {
        check_index(v, mesh.nb_vertices(), "vertex");
    }
}

// Adding a vertex resizes every vertex attribute, which would leave a live
// attribute view pointing to freed memory.
void check_vertices_can_grow(const VertexSet& mesh, const char* call) {
    check_no_attribute_views(mesh.vertex_attribute_manager(), call);
}

// Walks the vertex positions of a mesh. The end is tested against the
// current number of vertices, as a Python list does: a loop sees the
// vertices added during it, and a mesh that shrinks ends the loop instead
// of being read past its end.
template <typename Mesh>
class VertexPointIterator {
public:
    // The start iterator gets vertex 0 and the end iterator NO_ID; the end is never compared by
    // index, only through is_at_end.
    VertexPointIterator(const Mesh& mesh, index_t vertex)
        : mesh_{&mesh}, vertex_{vertex} {}

    // Reads the position from the mesh at each step; py::make_iterator's copy policy turns it into
    // a new Python object.
    const auto& operator*() const { return mesh_->point(vertex_); }
    VertexPointIterator& operator++() {
        ++vertex_;
        return *this;
    }
    // Any two iterators that are both at the end compare equal, whatever their indices. For a mesh
    // of 3 vertices, the begin iterator reaches index 3 after three increments and then equals the
    // NO_ID end. If a vertex is added first, index 3 is a real vertex and the loop goes on.
    bool operator==(const VertexPointIterator& other) const {
        if (is_at_end() || other.is_at_end()) {
            return is_at_end() && other.is_at_end();
        }
        return vertex_ == other.vertex_;
    }
    bool operator!=(const VertexPointIterator& other) const {
        return !(*this == other);
    }

private:
    // Asks the mesh each time instead of storing a count, which is what makes the loop follow
    // vertices added or removed while it runs.
    bool is_at_end() const { return vertex_ >= mesh_->nb_vertices(); }

    // A pointer rather than a reference keeps the iterator copy-assignable; the mesh's lifetime
    // rests on the keep_alive given in __iter__.
    const Mesh* mesh_;
    index_t vertex_;
};

// Registers the base class that every mesh class below names as its base, so it must run before
// them; it has no constructor, so Python gets instances only through the derived classes.
void bind_vertex_set(py::module_& module) {
    py::class_<VertexSet>{
        module, "VertexSet",
        "The base class of the meshes: vertices and their named, typed "
        "attributes. Not built directly."}
        .def("nb_vertices", &VertexSet::nb_vertices, "The number of vertices.")
        .def("type_name", &VertexSet::type_name,
             "The name of the mesh type, as in \"TetrahedralSolid3D\".")
        .def("native_extension", &VertexSet::native_extension,
             "The extension of the mesh type's native file, as in "
             "\"qn_tso3d\".")
        .def(
            "vertex_attribute_names",
            [](const VertexSet& mesh) {
                return mesh.vertex_attribute_manager().attribute_names();
            },
            "The names of the vertex attributes, in alphabetical order.")
        .def(
            "vertex_attribute",
            [](const VertexSet& mesh, const std::string& name) {
                // Returns a copy, so later edits to the mesh do not show in the list; the name and
                // type checks happen in read_double_attribute.
                return read_double_attribute(mesh.vertex_attribute_manager(),
                                             name);
            },
            py::arg("name"),
            "A copy of the values of a double vertex attribute, as a list "
            "indexed by vertex. OpenQuarnError if the attribute is missing "
            "or not double.")
        .def(
            "set_vertex_attribute",
            [](VertexSet& mesh, const std::string& name,
               const std::vector<double>& values) {
                // Unlike create_point, this goes through neither editable_mesh nor the view check,
                // so attributes stay writable on the read-only meshes of models.
                write_double_attribute(mesh.vertex_attribute_manager(), name,
                                       values);
            },
            py::arg("name"), py::arg("values"),
            "Creates or overwrites a double vertex attribute from one value "
            "per vertex; ValueError if the count differs.")
        .def(
            "vertex_attribute_view",
            [](py::object self, const std::string& name) {
                // self is taken as a py::object, not as the mesh, so it can be handed to
                // attribute_view to keep the mesh alive, and so is_read_only can read the mark the
                // model put on the Python object.
                const auto& mesh = self.cast<const VertexSet&>();
                const auto& manager = mesh.vertex_attribute_manager();
                // The attributes a mesh keeps for itself (the positions)
                // stay as they are in a model's mesh.
                const bool read_only = is_read_only(self) &&
                                       manager.attribute_exists(name) &&
                                       manager.is_attribute_reserved(name);
                // Attributes that are not reserved stay writable even on a read-only mesh; the &&
                // chain asks is_attribute_reserved only about a name that exists.
                return attribute_view(self, manager, name, read_only);
            },
            py::arg("name"),
            "A writable memoryview of a vertex attribute's values, without "
            "a copy: one item per vertex, or rows of D floats for points and "
            "vectors (\"points\" are the vertex positions). The view keeps "
            "the mesh alive; while it exists, create_point raises "
            "BufferError. TypeError for value types without a view. On a "
            "read-only mesh, the view of an attribute the mesh keeps for "
            "itself (\"points\") is read-only.")
        .def(
            "is_read_only", [](py::object self) { return is_read_only(self); },
            "Whether the mesh belongs to a BRep: its vertices and elements "
            "cannot be edited from Python (TypeError), its attributes can.");
}

// Adds the read-only vertex calls shared by every concrete mesh class; dimension picks the Point
// type, so the 2D classes return 2D points.
template <index_t dimension, typename Mesh, typename Class>
void bind_points(Class& type) {
    type.def(
            "point",
            [](const Mesh& mesh, index_t v) {
                // Checked here so that a bad index raises IndexError before mesh.point reads it.
                check_index(v, mesh.nb_vertices(), "vertex");
                return mesh.point(v);
            },
            py::arg("vertex"),
            "A copy of the position of a vertex; IndexError beyond the "
            "vertices.")
        .def(
            "points",
            [](const Mesh& mesh) {
                std::vector<Point<dimension>> points;
                // One reserve for the whole vertex count, so the loop never reallocates; an empty
                // mesh gives an empty list.
                points.reserve(mesh.nb_vertices());
                for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                    points.push_back(mesh.point(v));
                }
                return points;
            },
            "Copies of the vertex positions, as a list indexed by vertex.")
        .def("__len__", &Mesh::nb_vertices, "The number of vertices.")
        .def(
            "__iter__",
            [](const Mesh& mesh) {
                // The end iterator is built with NO_ID, and is_at_end treats any index at or past
                // the vertex count as the end, so the end is never fixed to the count at the time
                // of the call. keep_alive<0, 1> ties the mesh to the returned iterator, because
                // each step reads the mesh through a raw pointer.
                return py::make_iterator<py::return_value_policy::copy>(
                    VertexPointIterator<Mesh>{mesh, 0},
                    VertexPointIterator<Mesh>{mesh, NO_ID});
            },
            py::keep_alive<0, 1>(),
            "The vertex positions (copies) in vertex order, including the "
            "vertices added during the loop; the iterator keeps the mesh "
            "alive.")
        .def("bounding_box", &Mesh::bounding_box,
             "The smallest box containing every vertex.")
        .def(
            "save_vtk",
            [](const Mesh& mesh, const std::string& filename) {
                // Wrapped in a lambda so that the templated save_vtk is called with the concrete
                // Mesh type.
                save_vtk(mesh, filename);
            },
            py::arg("filename"),
            "Writes the mesh and its numeric attributes to a VTK XML file "
            "(.vtp or .vtu).");
}

// Bound for each mesh type with its own builder, since each concrete mesh has its own builder
// class.
template <index_t dimension, typename Mesh, typename Builder, typename Class>
void bind_create_point(Class& type) {
    type.def(
        "create_point",
        [](py::object self, const Point<dimension>& point) {
            // The order matters: a read-only mesh raises TypeError first, then a live vertex
            // attribute view raises BufferError, and only then does the builder add the vertex and
            // resize the vertex attributes.
            auto& mesh = editable_mesh<Mesh>(self, "create_point");
            check_vertices_can_grow(mesh, "create_point");
            // A builder is created for this one call; it returns the new vertex's index, which is
            // the old vertex count.
            return Builder::create(mesh)->create_point(point);
        },
        py::arg("point"),
        "Adds a vertex at the point and returns its index. BufferError "
        "while a vertex attribute view of the mesh exists, TypeError on a "
        "read-only mesh.");
}

// Bound only on point sets and curves; the surface and solid classes get create_point but not
// this.
template <index_t dimension, typename Mesh, typename Builder, typename Class>
void bind_set_point(Class& type) {
    type.def(
        "set_point",
        [](py::object self, index_t v, const Point<dimension>& point) {
            // The read-only check comes before the index check, so a model's mesh raises TypeError
            // even for a bad index.
            auto& mesh = editable_mesh<Mesh>(self, "set_point");
            check_index(v, mesh.nb_vertices(), "vertex");
            // Moving a vertex changes no vertex count, so unlike create_point it does not ask for
            // the attribute views to be gone.
            Builder::create(mesh)->set_point(v, point);
        },
        py::arg("vertex"), py::arg("point"),
        "Moves a vertex; IndexError beyond the vertices, TypeError on a "
        "read-only mesh.");
}

template <index_t dimension>
void bind_point_set(py::module_& module, const char* name) {
    using Mesh = PointSet<dimension>;
    // The class docstring depends on the dimension, so it is built at run time; pybind11 copies
    // docstrings when they are registered, so this local string can be freed when the function
    // returns.
    const auto doc = absl::StrCat(
        "A set of ", dimension,
        "D points with vertex attributes. Iterating yields the vertex "
        "positions; len() is the number of vertices.");
    py::class_<Mesh, VertexSet> type{module, name, doc.c_str()};
    // py::init with the library's create factory makes Python own the new mesh returned by it.
    type.def(py::init(&Mesh::create), "An empty point set.")
        .def("__repr__", [](const Mesh& mesh) { return mesh_repr(mesh, ""); });
    bind_create_point<dimension, Mesh, PointSetBuilder<dimension>>(type);
    bind_set_point<dimension, Mesh, PointSetBuilder<dimension>>(type);
    bind_points<dimension, Mesh>(type);
}

// Only the 3D curve is bound, the kind a model line carries.
void bind_edged_curve(py::module_& module) {
    using Mesh = EdgedCurve<3>;
    using Builder = EdgedCurveBuilder<3>;
    py::class_<Mesh, VertexSet> type{
        module, "EdgedCurve3D",
        "A 3D curve of edges between vertices (the mesh of a model line). "
        "Iterating yields the vertex positions; len() is the number of "
        "vertices."};
    type.def(py::init(&Mesh::create), "An empty curve.")
        .def("nb_edges", &Mesh::nb_edges, "The number of edges.")
        .def(
            "edge_vertices",
            [](const Mesh& mesh, index_t edge) {
                // Edge indices are checked like vertex indices, against the current edge count.
                check_index(edge, mesh.nb_edges(), "edge");
                return mesh.edge_vertices(edge);
            },
            py::arg("edge"),
            "The two vertex indices of an edge; IndexError beyond the "
            "edges.")
        .def(
            "edge_length",
            [](const Mesh& mesh, index_t edge) {
                check_index(edge, mesh.nb_edges(), "edge");
                return mesh.edge_length(edge);
            },
            py::arg("edge"),
            "The length of an edge; IndexError beyond the edges.")
        .def(
            "create_edge",
            [](py::object self, index_t v0, index_t v1) {
                // Both ends are checked before the builder runs; the same vertex given twice is
                // passed through as it stands.
                auto& mesh = editable_mesh<Mesh>(self, "create_edge");
                check_vertices(mesh, {v0, v1});
                // An edge adds no vertex, so no attribute view check is needed here.
                return Builder::create(mesh)->create_edge(v0, v1);
            },
            py::arg("v0"), py::arg("v1"),
            "Adds an edge between two existing vertices and returns its "
            "index; IndexError for a vertex that does not exist, TypeError "
            "on a read-only mesh.")
        .def("__repr__", [](const Mesh& mesh) {
            return mesh_repr(mesh,
                             absl::StrCat(", ", mesh.nb_edges(), " edges"));
        });
    bind_create_point<3, Mesh, Builder>(type);
    bind_set_point<3, Mesh, Builder>(type);
    bind_points<3, Mesh>(type);
}

// Adds the calls common to triangulated and polygonal surfaces; polygons is the plural word used
// in docstrings and __repr__, for example "triangles".
template <index_t dimension, typename Mesh, typename Builder, typename Class>
void bind_surface_common(Class& type, const char* polygons) {
    // Built at run time because the word changes per class; pybind11 copies the text when each
    // method is registered.
    const auto count_doc = absl::StrCat("The number of ", polygons, ".");
    const auto vertices_doc = absl::StrCat(
        "The vertex indices of a polygon, in order; IndexError "
        "beyond the ",
        polygons, ".");
    type.def(py::init(&Mesh::create), "An empty surface.")
        .def("nb_polygons", &Mesh::nb_polygons, count_doc.c_str())
        .def(
            "polygon_vertices",
            [](const Mesh& mesh, index_t polygon) {
                check_index(polygon, mesh.nb_polygons(), "polygon");
                // Copies the vertex range into a std::vector, which pybind11/stl.h turns into a
                // new Python list that does not depend on the mesh's storage.
                const auto vertices = mesh.polygon_vertices(polygon);
                return std::vector<index_t>(vertices.begin(), vertices.end());
            },
            py::arg("polygon"), vertices_doc.c_str())
        .def(
            "compute_polygon_adjacencies",
            [](py::object self) {
                // Building adjacencies changes the mesh, so it goes through editable_mesh like the
                // creating calls.
                auto& mesh =
                    editable_mesh<Mesh>(self, "compute_polygon_adjacencies");
                Builder::create(mesh)->compute_polygon_adjacencies();
            },
            "Links every polygon to its neighbours across its edges; "
            "TypeError on a read-only mesh.")
        .def("__repr__", [polygons](const Mesh& mesh) {
            return mesh_repr(
                mesh, absl::StrCat(", ", mesh.nb_polygons(), " ", polygons));
        });
    bind_create_point<dimension, Mesh, Builder>(type);
    bind_points<dimension, Mesh>(type);
}

template <index_t dimension>
void bind_triangulated_surface(py::module_& module, const char* name) {
    using Mesh = TriangulatedSurface<dimension>;
    using Builder = TriangulatedSurfaceBuilder<dimension>;
    const auto doc = absl::StrCat(
        "A surface of triangles in the ", dimension,
        "D space. Iterating yields the vertex positions; len() is the "
        "number of vertices.");
    // Creating a triangle is bound here, before the common calls, because only this class has
    // create_triangle.
    py::class_<Mesh, VertexSet> type{module, name, doc.c_str()};
    type.def(
        "create_triangle",
        [](py::object self, const std::array<index_t, 3>& vertices) {
            auto& mesh = editable_mesh<Mesh>(self, "create_triangle");
            check_vertices(mesh, vertices);
            return Builder::create(mesh)->create_triangle(vertices);
        },
        py::arg("vertices"),
        "Adds a triangle on three existing vertices and returns its index; "
        "IndexError for a vertex that does not exist, TypeError on a "
        "read-only mesh.");
    bind_surface_common<dimension, Mesh, Builder>(type, "triangles");
}

void bind_polygonal_surface(py::module_& module) {
    using Mesh = PolygonalSurface<3>;
    using Builder = PolygonalSurfaceBuilder<3>;
    py::class_<Mesh, VertexSet> type{
        module, "PolygonalSurface3D",
        "A 3D surface of polygons of three or more vertices. Iterating "
        "yields the vertex positions; len() is the number of vertices."};
    // A std::vector parameter accepts any length; the index check runs on every vertex given, and
    // too few vertices are left for the builder to refuse.
    type.def(
        "create_polygon",
        [](py::object self, const std::vector<index_t>& vertices) {
            auto& mesh = editable_mesh<Mesh>(self, "create_polygon");
            check_vertices(mesh, vertices);
            return Builder::create(mesh)->create_polygon(vertices);
        },
        py::arg("vertices"),
        "Adds a polygon on three or more existing vertices, in order, and "
        "returns its index; IndexError for a vertex that does not exist, "
        "OpenQuarnError for fewer than three, TypeError on a read-only "
        "mesh.");
    bind_surface_common<3, Mesh, Builder>(type, "polygons");
}

// nb_corners picks both the creating call and the length of its vertex list: 4 for tetrahedra, 8
// for hexahedra.
template <typename Mesh, typename Builder, size_t nb_corners, typename Class>
void bind_solid_common(Class& type, const char* create_name) {
    // For example, nb_corners 8 gives "Adds a polyhedron on 8 existing vertices, ...".
    const auto create_doc = absl::StrCat(
        "Adds a polyhedron on ", nb_corners,
        " existing vertices, in the library's corner order, and returns "
        "its index; IndexError for a vertex that does not exist, TypeError "
        "on a read-only mesh.");
    type.def(py::init(&Mesh::create), "An empty solid.")
        .def("nb_polyhedra", &Mesh::nb_polyhedra, "The number of polyhedra.")
        .def(
            "polyhedron_vertices",
            [](const Mesh& mesh, index_t polyhedron) {
                check_index(polyhedron, mesh.nb_polyhedra(), "polyhedron");
                // Copied into a std::vector as for polygons, so Python gets an independent list.
                const auto vertices = mesh.polyhedron_vertices(polyhedron);
                return std::vector<index_t>(vertices.begin(), vertices.end());
            },
            py::arg("polyhedron"),
            "The vertex indices of a polyhedron, in corner order; IndexError "
            "beyond the polyhedra.")
        .def(
            "polyhedron_volume",
            [](const Mesh& mesh, index_t polyhedron) {
                check_index(polyhedron, mesh.nb_polyhedra(), "polyhedron");
                // The index is checked first; the sign comes from the library, and the docstring
                // reads a negative value as a badly oriented polyhedron.
                return mesh.polyhedron_volume(polyhedron);
            },
            py::arg("polyhedron"),
            "The signed volume of a polyhedron, positive when well oriented.")
        .def(
            create_name,
            [create_name](py::object self,
                          const std::array<index_t, nb_corners>& vertices) {
                auto& mesh = editable_mesh<Mesh>(self, create_name);
                check_vertices(mesh, vertices);
                auto builder = Builder::create(mesh);
                // Chosen at compile time, so each solid class is compiled with only the builder
                // call it has: tetrahedra for 4 corners, hexahedra otherwise.
                if constexpr (nb_corners == 4) {
                    return builder->create_tetrahedron(vertices);
                } else {
                    return builder->create_hexahedron(vertices);
                }
            },
            py::arg("vertices"), create_doc.c_str())
        .def(
            "compute_polyhedron_adjacencies",
            [](py::object self) {
                // Refused on read-only meshes like the other building calls.
                auto& mesh =
                    editable_mesh<Mesh>(self, "compute_polyhedron_adjacencies");
                Builder::create(mesh)->compute_polyhedron_adjacencies();
            },
            "Links every polyhedron to its neighbours across its facets; "
            "TypeError on a read-only mesh.")
        .def("__repr__", [](const Mesh& mesh) {
            return mesh_repr(
                mesh, absl::StrCat(", ", mesh.nb_polyhedra(), " polyhedra"));
        });
    bind_create_point<3, Mesh, Builder>(type);
    bind_points<3, Mesh>(type);
}

}  // namespace

// VertexSet is registered first because every other class here names it as its base, and pybind11
// needs a base registered before the class that uses it.
void bind_meshes(py::module_& module) {
    bind_vertex_set(module);
    bind_point_set<2>(module, "PointSet2D");
    bind_point_set<3>(module, "PointSet3D");
    bind_edged_curve(module);
    bind_triangulated_surface<2>(module, "TriangulatedSurface2D");
    bind_triangulated_surface<3>(module, "TriangulatedSurface3D");
    bind_polygonal_surface(module);
    // The two solid classes are declared inline, since their only differences are the class text
    // and what bind_solid_common is given.
    py::class_<TetrahedralSolid<3>, VertexSet> tetrahedral{
        module, "TetrahedralSolid3D",
        "A 3D solid of tetrahedra. Iterating yields the vertex positions; "
        "len() is the number of vertices."};
    bind_solid_common<TetrahedralSolid<3>, TetrahedralSolidBuilder<3>, 4>(
        tetrahedral, "create_tetrahedron");
    // HybridSolid3D is only given create_hexahedron, so from Python it only gains hexahedra; other
    // polyhedra come from files, as its docstring says.
    py::class_<HybridSolid<3>, VertexSet> hybrid{
        module, "HybridSolid3D",
        "A 3D solid of hexahedra (and other polyhedra read from files). "
        "Iterating yields the vertex positions; len() is the number of "
        "vertices."};
    bind_solid_common<HybridSolid<3>, HybridSolidBuilder<3>, 8>(
        hybrid, "create_hexahedron");
}

}  // namespace python
}  // namespace quarn
