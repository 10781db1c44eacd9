// SPDX-License-Identifier: MIT
// BRep models: their components, relationships and unique vertices, the
// conformity report and the model files. Models are read-only here: the
// component objects and meshes a model hands out keep it alive, and the
// meshes refuse every edit (read_only_meshes.hpp).
#include <optional>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <pybind11/stl.h>

#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/model/io/brep_output.hpp>

#include "openquarn_bindings.hpp"
#include "read_only_meshes.hpp"

namespace py = pybind11;

namespace quarn {
namespace python {
namespace {

using Component3D = Component<3>;

// Components are references into their model: every one handed out keeps
// the model's Python object alive (pybind11 passes the method's self as
// the parent of each returned reference, list items included).
constexpr auto INTERNAL = py::return_value_policy::reference_internal;

// Turns a range of components into a vector of their addresses; with INTERNAL, each pointer
// becomes a Python reference with the model as its parent. An empty range gives an empty list.
template <typename ComponentT>
std::vector<const ComponentT*> pointers(
    const ComponentRange<ComponentT>& range) {
    std::vector<const ComponentT*> result;
    // Sized once from range.size(), so the push_backs never reallocate.
    result.reserve(range.size());
    for (const auto& component : range) {
        // Stores the address of the component in the model, not a copy; the pointer is only valid
        // while the model lives, which the INTERNAL policy ensures.
        result.push_back(&component);
    }
    return result;
}

// The uuid of a component given as the component itself or as the text of
// its id.
uuid component_uuid(py::handle component) {
    // Checked against the base class, so a Corner3D, Line3D, Surface3D or Block3D all match here.
    if (py::isinstance<Component3D>(component)) {
        return component.cast<const Component3D&>().id();
    }
    if (py::isinstance<py::str>(component)) {
        // The text is turned into a uuid as given; what happens with malformed text is left to the
        // uuid constructor.
        return uuid{component.cast<std::string>()};
    }
    // Any other object, an int for example, raises TypeError and never reaches the model.
    throw py::type_error(
        "expected a component (Corner3D, Line3D, Surface3D, Block3D) or the "
        "text of its id");
}

// Built once, on first call, and kept for the life of the process; component_type searches it in
// this order.
const std::vector<ComponentType>& component_types() {
    static const std::vector<ComponentType> types{
        Corner3D::component_type_static(), Line3D::component_type_static(),
        Surface3D::component_type_static(), Block3D::component_type_static()};
    return types;
}

// A misspelt type would otherwise match nothing and look like an answer.
ComponentType component_type(const std::string& name) {
    // A linear search over the four types, compared by exact text: "Line" matches, while "line" or
    // "Lines" falls through to the ValueError.
    for (const auto& type : component_types()) {
        if (type.get() == name) {
            return type;
        }
    }
    throw py::value_error(
        absl::StrCat("unknown component type '", name,
                     "' (Corner, Line, Surface or Block; for the vertices of "
                     "one component, pass the component itself)"));
}

// Checks a unique vertex index against the model's count before the model is asked about it.
void check_unique_vertex(const BRep& brep, index_t unique_vertex) {
    check_index(unique_vertex, brep.nb_unique_vertices(), "unique vertex");
}

// The mesh of a component as the Python object of its concrete class
// (pybind11 finds it from the mesh's dynamic type), read-only, keeping the
// component alive.
py::object component_mesh(const VertexSet& mesh, py::handle component) {
    // The component is passed as the parent, so the returned mesh keeps the component, and through
    // it the model, alive.
    auto object = py::cast(&mesh, INTERNAL, component);
    // The mark sits on the Python object, so editable_mesh refuses this mesh while its attribute
    // calls still work.
    mark_read_only(object);
    return object;
}

// Registered before the four component classes, which name it as their base.
void bind_component_base(py::module_& module) {
    py::class_<Component3D>{
        module, "Component3D",
        "The part shared by the components of a BRep: an id, a name and a "
        "type. Components come from their BRep and keep it alive; two "
        "objects are equal when they stand for the same component of the "
        "same BRep object (no constructor)."}
        .def(
            "id",
            [](const Component3D& component) {
                // Returned as text, so Python never holds the library's uuid type.
                return component.id().string();
            },
            "The component's uuid, as 36 lower-case characters.")
        .def("name", &Component3D::name,
             "The component's name (for a Gmsh model, the name of its "
             "physical group, or \"Surface 12\").")
        .def(
            "component_type",
            [](const Component3D& component) {
                return component.component_id().type().get();
            },
            "\"Corner\", \"Line\", \"Surface\" or \"Block\".")
        .def(
            "__eq__",
            [](const Component3D& component, py::object other) {
                // Compared by address, so two loads of the same file give components that are not
                // equal even when their ids match; their hashes match, which Python allows.
                return py::isinstance<Component3D>(other) &&
                       &other.cast<const Component3D&>() == &component;
            },
            py::arg("other"),
            "Whether other is the same component of the same BRep object.")
        .def(
            "__hash__",
            [](const Component3D& component) {
                // Hashing the id text keeps equal objects, which share an address and so an id, at
                // the same hash.
                return py::hash(py::str(component.id().string()));
            },
            "A hash of the component's id.")
        .def("__repr__", [](const Component3D& component) {
            // For example "Surface3D('Surface 12', " followed by the id and ")".
            return absl::StrCat(component.component_id().type().get(), "3D('",
                                component.name(), "', ",
                                component.id().string(), ")");
        });
}

// Binds one concrete component class with its mesh and mesh_type calls; the three strings are its
// class name and docstrings.
template <typename ComponentT>
void bind_component(py::module_& module,
                    const char* name,
                    const char* doc,
                    const char* mesh_doc) {
    py::class_<ComponentT, Component3D>{module, name, doc}
        .def(
            "mesh",
            [](py::object self) {
                // self is a py::object so it can be the parent of the returned mesh; since such a
                // parameter accepts any object, the class is checked by hand, so
                // Line3D.mesh(a_corner) raises TypeError instead of casting the wrong object.
                if (!py::isinstance<ComponentT>(self)) {
                    throw py::type_error(
                        "mesh: the object is not a " +
                        std::string{py::str(py::type::of<ComponentT>())});
                }
                // mesh() of the concrete class is used, so each component hands out its own kind
                // of mesh.
                return component_mesh(self.cast<const ComponentT&>().mesh(),
                                      self);
            },
            mesh_doc)
        .def("mesh_type", &ComponentT::mesh_type,
             "The type name of the component's mesh, as in "
             "\"TetrahedralSolid3D\".");
}

void bind_components(py::module_& module) {
    bind_component_base(module);
    bind_component<Corner3D>(
        module, "Corner3D", "A corner of a BRep: a point where lines meet.",
        "The corner's point set (usually one vertex), read-only; it keeps "
        "the corner and its BRep alive.");
    bind_component<Line3D>(
        module, "Line3D", "A line of a BRep: a curve where surfaces meet.",
        "The line's EdgedCurve3D, read-only; it keeps the line and its BRep "
        "alive.");
    bind_component<Surface3D>(
        module, "Surface3D",
        "A surface of a BRep: a boundary of blocks, or a surface inside one.",
        "The surface's mesh, a TriangulatedSurface3D or a PolygonalSurface3D, "
        "read-only; it keeps the surface and its BRep alive.");
    bind_component<Block3D>(
        module, "Block3D", "A block of a BRep: a volume bounded by surfaces.",
        "The block's mesh, a TetrahedralSolid3D or a HybridSolid3D, "
        "read-only; it keeps the block and its BRep alive.");

    // A plain value pairing a component id with a vertex index; no constructor is bound, so Python
    // only gets it from the model's calls.
    py::class_<ComponentMeshVertex>{
        module, "ComponentMeshVertex",
        "A vertex of the mesh of one component of a BRep: the component's "
        "type and id, and the vertex index in its mesh (no constructor)."}
        .def_property_readonly(
            "component_id",
            [](const ComponentMeshVertex& cmv) {
                return cmv.component_id.id().string();
            },
            "The id of the component.")
        .def_property_readonly(
            "component_type",
            [](const ComponentMeshVertex& cmv) {
                return cmv.component_id.type().get();
            },
            "\"Corner\", \"Line\", \"Surface\" or \"Block\".")
        .def_readonly("vertex", &ComponentMeshVertex::vertex,
                      "The index of the vertex in the component's mesh.")
        .def(
            "__eq__",
            [](const ComponentMeshVertex& cmv, py::object other) {
                // Uses the struct's own operator==, which compares values, unlike the address test
                // of Component3D.
                return py::isinstance<ComponentMeshVertex>(other) &&
                       other.cast<const ComponentMeshVertex&>() == cmv;
            },
            py::arg("other"),
            "Whether other is the same vertex of the same component.")
        .def(
            "__hash__",
            [](const ComponentMeshVertex& cmv) {
                // Hashes the id text and the vertex index together, so two vertices of one
                // component hash apart.
                return py::hash(
                    py::make_tuple(cmv.component_id.id().string(), cmv.vertex));
            },
            "A hash of the component id and the vertex.")
        .def("__repr__", [](const ComponentMeshVertex& cmv) {
            return absl::StrCat("ComponentMeshVertex(",
                                cmv.component_id.string(), ", ", cmv.vertex,
                                ")");
        });
}

// Adds the count, list and lookup calls for the four component kinds to the BRep class.
template <typename Class>
void bind_brep_components(Class& brep_class) {
    brep_class.def("nb_corners", &BRep::nb_corners, "The number of corners.")
        .def("nb_lines", &BRep::nb_lines, "The number of lines.")
        .def("nb_surfaces", &BRep::nb_surfaces, "The number of surfaces.")
        .def("nb_blocks", &BRep::nb_blocks, "The number of blocks.")
        .def("nb_components", &BRep::nb_components,
             "The number of components of the four kinds.")
        .def(
            "corners",
            [](const BRep& brep) { return pointers(brep.corners()); }, INTERNAL,
            "The corners, in model order (a new list).")
        .def(
            "lines", [](const BRep& brep) { return pointers(brep.lines()); },
            INTERNAL, "The lines, in model order (a new list).")
        .def(
            "surfaces",
            [](const BRep& brep) { return pointers(brep.surfaces()); },
            INTERNAL, "The surfaces, in model order (a new list).")
        .def(
            "blocks", [](const BRep& brep) { return pointers(brep.blocks()); },
            INTERNAL, "The blocks, in model order (a new list).")
        .def(
            "corner",
            [](const BRep& brep, const std::string& id) -> const Corner3D& {
                // The text becomes a uuid first; the reference return together with INTERNAL ties
                // the component to the model object.
                return brep.corner(uuid{id});
            },
            py::arg("id"), INTERNAL,
            "The corner of that id; OpenQuarnError if the model has none.")
        .def(
            "line",
            [](const BRep& brep, const std::string& id) -> const Line3D& {
                return brep.line(uuid{id});
            },
            py::arg("id"), INTERNAL,
            "The line of that id; OpenQuarnError if the model has none.")
        .def(
            "surface",
            [](const BRep& brep, const std::string& id) -> const Surface3D& {
                return brep.surface(uuid{id});
            },
            py::arg("id"), INTERNAL,
            "The surface of that id; OpenQuarnError if the model has none.")
        .def(
            "block",
            [](const BRep& brep, const std::string& id) -> const Block3D& {
                return brep.block(uuid{id});
            },
            py::arg("id"), INTERNAL,
            "The block of that id; OpenQuarnError if the model has none.")
        .def(
            "component",
            [](const BRep& brep, const std::string& id) -> const Component3D* {
                // Looks up the component's kind first, then fetches it through that kind's own
                // accessor; a kind that is not corner, line or surface goes to block.
                const uuid component{id};
                // For an id the model does not have, component_id gives no kind, and the docstring
                // expects OpenQuarnError from the library.
                const auto type = brep.component_id(component).type();
                if (type == Corner3D::component_type_static()) {
                    return &brep.corner(component);
                }
                if (type == Line3D::component_type_static()) {
                    return &brep.line(component);
                }
                if (type == Surface3D::component_type_static()) {
                    return &brep.surface(component);
                }
                return &brep.block(component);
            },
            py::arg("id"), INTERNAL,
            "The component of that id as its own class (Corner3D, Line3D, "
            "Surface3D or Block3D); OpenQuarnError if the model has none.")
        .def(
            "has_corner",
            [](const BRep& brep, const std::string& id) {
                // Unlike corner(id), these tests answer False instead of raising for an id the
                // model lacks.
                return brep.has_corner(uuid{id});
            },
            py::arg("id"), "Whether the model has a corner of that id.")
        .def(
            "has_line",
            [](const BRep& brep, const std::string& id) {
                return brep.has_line(uuid{id});
            },
            py::arg("id"), "Whether the model has a line of that id.")
        .def(
            "has_surface",
            [](const BRep& brep, const std::string& id) {
                return brep.has_surface(uuid{id});
            },
            py::arg("id"), "Whether the model has a surface of that id.")
        .def(
            "has_block",
            [](const BRep& brep, const std::string& id) {
                return brep.has_block(uuid{id});
            },
            py::arg("id"), "Whether the model has a block of that id.")
        .def(
            "has_component",
            [](const BRep& brep, const std::string& id) {
                return brep.has_component(uuid{id});
            },
            py::arg("id"),
            "Whether the model has a component of any kind of that id.");
}

// Adds the relationship queries. Several names are bound more than once; pybind11 tries the
// overloads in registration order and keeps the first whose argument converts, so the component's
// class picks the query.
template <typename Class>
void bind_brep_relations(Class& brep_class) {
    brep_class
        .def(
            "boundaries",
            [](const BRep& brep, const Line3D& line) {
                // For example, boundaries(line) gives the corners and boundaries(surface) the
                // lines; a component of a class that no overload takes raises TypeError.
                return pointers(brep.boundaries(line));
            },
            py::arg("line"), INTERNAL,
            "The corners bounding a line (usually its two ends).")
        .def(
            "boundaries",
            [](const BRep& brep, const Surface3D& surface) {
                return pointers(brep.boundaries(surface));
            },
            py::arg("surface"), INTERNAL, "The lines bounding a surface.")
        .def(
            "boundaries",
            [](const BRep& brep, const Block3D& block) {
                return pointers(brep.boundaries(block));
            },
            py::arg("block"), INTERNAL, "The surfaces bounding a block.")
        .def(
            "incidences",
            [](const BRep& brep, const Corner3D& corner) {
                return pointers(brep.incidences(corner));
            },
            py::arg("corner"), INTERNAL, "The lines a corner bounds.")
        .def(
            "incidences",
            [](const BRep& brep, const Line3D& line) {
                return pointers(brep.incidences(line));
            },
            py::arg("line"), INTERNAL, "The surfaces a line bounds.")
        .def(
            "incidences",
            [](const BRep& brep, const Surface3D& surface) {
                return pointers(brep.incidences(surface));
            },
            py::arg("surface"), INTERNAL,
            "The blocks a surface bounds (one or two).")
        .def(
            "internal_corners",
            [](const BRep& brep, const Surface3D& surface) {
                return pointers(brep.internal_corners(surface));
            },
            py::arg("surface"), INTERNAL, "The corners inside a surface.")
        .def(
            "internal_corners",
            [](const BRep& brep, const Block3D& block) {
                return pointers(brep.internal_corners(block));
            },
            py::arg("block"), INTERNAL, "The corners inside a block.")
        .def(
            "internal_lines",
            [](const BRep& brep, const Surface3D& surface) {
                return pointers(brep.internal_lines(surface));
            },
            py::arg("surface"), INTERNAL, "The lines inside a surface.")
        .def(
            "internal_lines",
            [](const BRep& brep, const Block3D& block) {
                return pointers(brep.internal_lines(block));
            },
            py::arg("block"), INTERNAL,
            "The lines inside a block (wells, for instance).")
        .def(
            "internal_surfaces",
            [](const BRep& brep, const Block3D& block) {
                return pointers(brep.internal_surfaces(block));
            },
            py::arg("block"), INTERNAL, "The surfaces inside a block.")
        .def(
            "embedding_surfaces",
            [](const BRep& brep, const Corner3D& corner) {
                return pointers(brep.embedding_surfaces(corner));
            },
            py::arg("corner"), INTERNAL, "The surfaces a corner lies inside.")
        .def(
            "embedding_surfaces",
            [](const BRep& brep, const Line3D& line) {
                return pointers(brep.embedding_surfaces(line));
            },
            py::arg("line"), INTERNAL, "The surfaces a line lies inside.")
        .def(
            "embedding_blocks",
            [](const BRep& brep, const Corner3D& corner) {
                return pointers(brep.embedding_blocks(corner));
            },
            py::arg("corner"), INTERNAL, "The blocks a corner lies inside.")
        .def(
            "embedding_blocks",
            [](const BRep& brep, const Line3D& line) {
                return pointers(brep.embedding_blocks(line));
            },
            py::arg("line"), INTERNAL, "The blocks a line lies inside.")
        .def(
            "embedding_blocks",
            [](const BRep& brep, const Surface3D& surface) {
                return pointers(brep.embedding_blocks(surface));
            },
            py::arg("surface"), INTERNAL, "The blocks a surface lies inside.")
        .def(
            "nb_boundaries",
            [](const BRep& brep, py::object component) {
                // Counting calls accept a component or its id text, both turned into a uuid by
                // component_uuid.
                return brep.nb_boundaries(component_uuid(component));
            },
            py::arg("component"),
            "The number of boundaries of a component (or of the component "
            "of that id).")
        .def(
            "nb_incidences",
            [](const BRep& brep, py::object component) {
                return brep.nb_incidences(component_uuid(component));
            },
            py::arg("component"),
            "The number of components a component (or id) bounds.")
        .def(
            "nb_internals",
            [](const BRep& brep, py::object component) {
                return brep.nb_internals(component_uuid(component));
            },
            py::arg("component"),
            "The number of components inside a component (or id).")
        .def(
            "nb_embeddings",
            [](const BRep& brep, py::object component) {
                return brep.nb_embeddings(component_uuid(component));
            },
            py::arg("component"),
            "The number of components a component (or id) lies inside.")
        .def(
            "is_boundary",
            [](const BRep& brep, py::object boundary, py::object incident) {
                // Each argument is converted on its own, so a component and an id text can be
                // mixed in one call.
                return brep.is_boundary(component_uuid(boundary),
                                        component_uuid(incident));
            },
            py::arg("boundary"), py::arg("incident"),
            "Whether boundary bounds incident (components or ids).")
        .def(
            "is_internal",
            [](const BRep& brep, py::object internal, py::object embedding) {
                return brep.is_internal(component_uuid(internal),
                                        component_uuid(embedding));
            },
            py::arg("internal"), py::arg("embedding"),
            "Whether internal lies inside embedding (components or ids).");
}

// Adds the calls linking unique vertices and component mesh vertices.
template <typename Class>
void bind_brep_unique_vertices(Class& brep_class) {
    brep_class
        .def("nb_unique_vertices", &BRep::nb_unique_vertices,
             "The number of unique vertices.")
        .def(
            "unique_vertex",
            [](const BRep& brep, py::object component,
               index_t vertex) -> std::optional<index_t> {
                // The component is looked up first, so an id the model does not have fails here,
                // before its mesh is asked for its vertex count.
                const auto id = brep.component_id(component_uuid(component));
                // The vertex is checked against that component's own mesh: for a line mesh of 3
                // vertices, vertex 5 raises IndexError.
                check_index(vertex, brep.component_mesh(id.id()).nb_vertices(),
                            "vertex");
                const auto unique_vertex = brep.unique_vertex({id, vertex});
                // A vertex linked to no unique vertex comes back as NO_ID and is returned to
                // Python as None.
                if (unique_vertex == NO_ID) {
                    return std::nullopt;
                }
                return unique_vertex;
            },
            py::arg("component"), py::arg("vertex"),
            "The unique vertex of a vertex of a component's mesh (the "
            "component or its id), or None if it has none. IndexError "
            "beyond the mesh's vertices, OpenQuarnError for a component the "
            "model does not have.")
        .def(
            "component_mesh_vertices",
            [](const BRep& brep, index_t unique_vertex) {
                // The unique vertex is checked before the model is asked, so an index past
                // nb_unique_vertices raises IndexError.
                check_unique_vertex(brep, unique_vertex);
                return brep.component_mesh_vertices(unique_vertex);
            },
            py::arg("unique_vertex"),
            "The component mesh vertices of a unique vertex, in the order "
            "they were linked (a new list); IndexError beyond the unique "
            "vertices.")
        .def(
            "component_mesh_vertices",
            [](const BRep& brep, index_t unique_vertex,
               const std::string& type) {
                // Text here is read as a type name, not as an id: passing a component's id text
                // raises ValueError, so a single component must be given as the object, through
                // the next overload.
                check_unique_vertex(brep, unique_vertex);
                return brep.component_mesh_vertices(unique_vertex,
                                                    component_type(type));
            },
            py::arg("unique_vertex"), py::arg("type"),
            "Those of one component type (\"Corner\", \"Line\", \"Surface\" "
            "or \"Block\"; ValueError for another text).")
        .def(
            "component_mesh_vertices",
            [](const BRep& brep, index_t unique_vertex,
               const Component3D& component) {
                // Registered after the text overload; a component object does not convert to a
                // string, so it falls through to this one.
                check_unique_vertex(brep, unique_vertex);
                return brep.component_mesh_vertices(unique_vertex,
                                                    component.id());
            },
            py::arg("unique_vertex"), py::arg("component"),
            "The vertex indices, in the component's mesh, of a unique "
            "vertex (usually one, none if the component does not reach it).")
        .def(
            "has_component_mesh_vertices",
            [](const BRep& brep, index_t unique_vertex,
               const std::string& type) {
                // The type name goes through component_type, so a wrong name raises ValueError
                // instead of answering False.
                check_unique_vertex(brep, unique_vertex);
                return brep.has_component_mesh_vertices(unique_vertex,
                                                        component_type(type));
            },
            py::arg("unique_vertex"), py::arg("type"),
            "Whether a unique vertex has a vertex in a component of that "
            "type (\"Corner\", \"Line\", \"Surface\" or \"Block\").")
        .def(
            "point",
            [](const BRep& brep, index_t unique_vertex) {
                // Only the index is checked here; a unique vertex with no component mesh vertex is
                // left to the library, which raises OpenQuarnError, per the docstring.
                check_unique_vertex(brep, unique_vertex);
                return brep.point(unique_vertex);
            },
            py::arg("unique_vertex"),
            "The position of a unique vertex (that of its first component "
            "mesh vertex); IndexError beyond the unique vertices, "
            "OpenQuarnError if it has no component mesh vertex.")
        .def("bounding_box", &BRep::bounding_box,
             "The smallest box containing every component mesh vertex.");
}

// Registers BRep with its own calls, then the component, relationship and unique vertex calls, all
// on the same class object.
void bind_brep(py::module_& module) {
    py::class_<BRep> type{
        module, "BRep",
        "A 3D boundary-representation model: corners, lines, surfaces and "
        "blocks, each with its own mesh, their boundary and internal "
        "relationships, and the unique vertices linking the vertices of "
        "their meshes. Read-only in Python: load_brep builds one, save_brep "
        "writes it. Lists of components are new lists in model order (or "
        "in the order the relationships were made); components and meshes "
        "keep the model alive, and component meshes are read-only."};
    // Takes no arguments: the default model has no components, and no building calls are bound for
    // it.
    type.def(py::init<>(), "An empty model.")
        .def("__repr__", [](const BRep& brep) {
            // For example "BRep(corners=2, lines=1, surfaces=0, blocks=0, unique_vertices=2)".
            return absl::StrCat(
                "BRep(corners=", brep.nb_corners(), ", lines=", brep.nb_lines(),
                ", surfaces=", brep.nb_surfaces(),
                ", blocks=", brep.nb_blocks(),
                ", unique_vertices=", brep.nb_unique_vertices(), ")");
        });
    bind_brep_components(type);
    bind_brep_relations(type);
    bind_brep_unique_vertices(type);
}

void bind_conformity(py::module_& module) {
    // Results only: no constructor is bound, so Python gets a report only from
    // brep_conformity_report.
    py::class_<BRepConformityReport>{
        module, "BRepConformityReport",
        "What brep_conformity_report found (no constructor)."}
        .def_readonly("issues", &BRepConformityReport::issues,
                      "One line per issue described, naming the component "
                      "and the vertex or element at fault.")
        .def_readonly("nb_issues", &BRepConformityReport::nb_issues,
                      "The number of issues found, also those past "
                      "max_issues that were not described.")
        .def("is_conformal", &BRepConformityReport::is_conformal,
             "Whether no issue was found.")
        .def("__repr__", [](const BRepConformityReport& report) {
            return absl::StrCat("BRepConformityReport(", report.nb_issues,
                                " issues)");
        });
    // max_issues defaults to 20 and caps only how many issues are described, not how many are
    // counted.
    module.def(
        "brep_conformity_report",
        [](const BRep& brep, index_t max_issues) {
            return brep_conformity_report(brep, max_issues);
        },
        py::arg("brep"), py::arg("max_issues") = 20,
        "Checks that the component meshes fit together through the unique "
        "vertices (every vertex linked, linked vertices at one position, "
        "line edges on the polygons of their surfaces and the polyhedra of "
        "their blocks, surface polygons on block facets) and describes at "
        "most max_issues of the faults.");
    // Bound straight to the library function; any non-conformity shows up as an exception instead
    // of a report.
    module.def("check_brep_conformity", &check_brep_conformity, py::arg("brep"),
               "Raises OpenQuarnError \"[check_brep_conformity] The BRep is "
               "not conformal: ...\" with the first issues, if "
               "brep_conformity_report finds any.");
}

void bind_brep_files(py::module_& module) {
    // Returned by value, so pybind11 moves the model into a new Python object that owns it.
    module.def(
        "load_brep",
        [](const std::string& filename) { return load_brep(filename); },
        py::arg("filename"),
        "A model from its native file (.qn_brep) or from a Gmsh MSH 4.1 "
        "file (.msh, ASCII or binary). OpenQuarnError naming the file for "
        "another extension or a missing, truncated or malformed file.");
    // The file's extension picks the format, .qn_brep or .vtm, as the docstring lists.
    module.def(
        "save_brep",
        [](const BRep& brep, const std::string& filename) {
            save_brep(brep, filename);
        },
        py::arg("brep"), py::arg("filename"),
        "Writes a model to its native file (.qn_brep: components, names, "
        "relationships, meshes with their attributes, unique vertices) or "
        "to a VTK multiblock (.vtm, as save_brep_vtk).");
    // Gives the VTK multiblock output alone, the same file save_brep writes for a .vtm name.
    module.def(
        "save_brep_vtk",
        [](const BRep& brep, const std::string& filename) {
            save_brep_vtk(brep, filename);
        },
        py::arg("brep"), py::arg("filename"),
        "Writes a VTK multiblock file (.vtm) and, in a folder named after "
        "it without the extension, one .vtu file per component mesh, for "
        "ParaView or meshio.");
}

}  // namespace

// Component3D is registered inside bind_components before its subclasses; the mesh classes that
// component meshes return come from bind_meshes.
void bind_models(py::module_& module) {
    bind_components(module);
    bind_brep(module);
    bind_conformity(module);
    bind_brep_files(module);
}

}  // namespace python
}  // namespace quarn
