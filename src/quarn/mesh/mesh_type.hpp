// SPDX-License-Identifier: MIT
// What every mesh type repeats, written once: the vertex attributes a mesh
// keeps for itself, reserved in its manager (positions, links from vertices
// to elements), and the definitions of create, type name, native extension,
// points and builder creation.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/builder/vertex_set_builder.hpp>
#include <quarn/mesh/mesh_element.hpp>

#include "index_checks.hpp"

namespace quarn {
namespace detail {

/// The vertex attributes that hold mesh structure: positions and the links
/// from vertices to elements. Meshes reserve them; native files store them
/// apart from the other attributes.
inline constexpr const char* POINTS_ATTRIBUTE_NAME = "points";
inline constexpr const char* EDGE_AROUND_VERTEX_NAME = "edge_around_vertex";
inline constexpr const char* POLYGON_AROUND_VERTEX_NAME =
    "polygon_around_vertex";
inline constexpr const char* POLYHEDRON_AROUND_VERTEX_NAME =
    "polyhedron_around_vertex";

/// The attribute of that name, found or created, then reserved: the mesh
/// keeps the pointer for its lifetime, so nobody may delete or replace the
/// attribute through the manager (see AttributeManager::reserve_attribute).
template <typename T>
std::shared_ptr<VariableAttribute<T>> reserved_attribute(
    AttributeManager& manager,
    absl::string_view name,
    T default_value,
    AttributeProperties properties = {}) {
    auto attribute = manager.find_or_create_attribute<VariableAttribute, T>(
        name, std::move(default_value), properties);
    manager.reserve_attribute(name);
    return attribute;
}

/// The positions of a mesh's vertices, in the reserved "points" attribute;
/// the meshes answer point() and bounding_box() through it and their
/// builders create_point() and set_point().
template <index_t dimension>
class MeshPoints {
public:
    explicit MeshPoints(AttributeManager& vertex_attributes)
        : points_{reserved_attribute<Point<dimension>>(
              vertex_attributes,
              POINTS_ATTRIBUTE_NAME,
              Point<dimension>{},
              AttributeProperties{true, true})} {}

    const Point<dimension>& point(index_t v) const { return points_->value(v); }
    BoundingBox<dimension> bounding_box() const {
        BoundingBox<dimension> box;
        for (index_t v = 0; v < points_->nb_elements(); ++v) {
            box.add_point(points_->value(v));
        }
        return box;
    }
    /// Appends a vertex through the mesh's builder and places it.
    index_t create_point(VertexSetBuilder& builder,
                         const Point<dimension>& point) {
        const auto v = builder.create_vertex();
        points_->set_value(v, point);
        return v;
    }
    /// Throws "<scope> Vertex v does not exist ..." for a missing vertex.
    void set_point(const char* scope,
                   index_t v,
                   const Point<dimension>& point) {
        check_index(scope, "Vertex", v, points_->nb_elements());
        points_->set_value(v, point);
    }

private:
    std::shared_ptr<VariableAttribute<Point<dimension>>> points_;
};

/// The link from each vertex to one element corner at it, where the walks
/// around the vertex start, in a reserved vertex attribute. Corner is
/// PolygonVertex or PolyhedronVertex, element its member that holds the
/// element index.
template <typename Corner, index_t Corner::*element>
class VertexLinks {
public:
    VertexLinks(AttributeManager& vertex_attributes, absl::string_view name)
        : links_{
              reserved_attribute<Corner>(vertex_attributes, name, Corner{})} {}

    const Corner& value(index_t v) const { return links_->value(v); }
    void set_value(index_t v, const Corner& corner) {
        links_->set_value(v, corner);
    }
    /// Links v to the corner unless v is linked already.
    void link_if_unlinked(index_t v, const Corner& corner) {
        if (links_->value(v).*element == NO_ID) {
            links_->set_value(v, corner);
        }
    }
    /// After a deletion of elements: renumbers the links with old_to_new,
    /// and links each vertex whose element went away to its first corner
    /// among the remaining elements, which for_each_corner(visit) lists in
    /// order as visit(corner, vertex); a vertex left without one is unlinked.
    template <typename ForEachCorner>
    void update_after_deletion(const std::vector<index_t>& old_to_new,
                               ForEachCorner for_each_corner) {
        std::vector<bool> to_relink(links_->nb_elements(), false);
        bool relink{false};
        for (index_t v = 0; v < to_relink.size(); ++v) {
            auto link = links_->value(v);
            if (link.*element == NO_ID) {
                continue;
            }
            link.*element = old_to_new[link.*element];
            if (link.*element == NO_ID) {
                link.vertex_id = NO_LID;
                to_relink[v] = true;
                relink = true;
            }
            links_->set_value(v, link);
        }
        if (!relink) {
            return;
        }
        // One pass over the remaining corners relinks them all.
        for_each_corner([&](const Corner& corner, index_t v) {
            if (to_relink[v]) {
                links_->set_value(v, corner);
                to_relink[v] = false;
            }
        });
    }

private:
    std::shared_ptr<VariableAttribute<Corner>> links_;
};

/// "TetrahedralSolid" and 3 give "TetrahedralSolid3D".
inline std::string mesh_type_name(absl::string_view name, index_t dimension) {
    return absl::StrCat(name, dimension, "D");
}
/// "qn_tso" and 3 give "qn_tso3d".
inline std::string mesh_native_extension(absl::string_view stem,
                                         index_t dimension) {
    return absl::StrCat(stem, dimension, "d");
}

}  // namespace detail
}  // namespace quarn

/// Defines create(), type_name_static(), type_name() and native_extension()
/// of the mesh class template Mesh<dimension>: its type name is the class
/// name followed by "2D" or "3D", its extension the stem followed by "2d" or
/// "3d".
#define QUARN_DEFINE_MESH_TYPE(Mesh, extension_stem)                     \
    template <index_t dimension>                                         \
    std::unique_ptr<Mesh<dimension>> Mesh<dimension>::create() {         \
        return std::unique_ptr<Mesh>{new Mesh};                          \
    }                                                                    \
    template <index_t dimension>                                         \
    std::string Mesh<dimension>::type_name_static() {                    \
        return detail::mesh_type_name(#Mesh, dimension);                 \
    }                                                                    \
    template <index_t dimension>                                         \
    std::string Mesh<dimension>::type_name() const {                     \
        return type_name_static();                                       \
    }                                                                    \
    template <index_t dimension>                                         \
    std::string Mesh<dimension>::native_extension() const {              \
        return detail::mesh_native_extension(extension_stem, dimension); \
    }

/// Defines point() and bounding_box() of the mesh class template
/// Mesh<dimension>, whose impl_ holds MeshPoints points.
#define QUARN_DEFINE_MESH_POINTS(Mesh)                                \
    template <index_t dimension>                                      \
    const Point<dimension>& Mesh<dimension>::point(index_t v) const { \
        return impl_->points.point(v);                                \
    }                                                                 \
    template <index_t dimension>                                      \
    BoundingBox<dimension> Mesh<dimension>::bounding_box() const {    \
        return impl_->points.bounding_box();                          \
    }

/// Defines Builder<dimension>::create(Mesh<dimension>&) for a builder of a
/// concrete mesh type.
#define QUARN_DEFINE_MESH_BUILDER_CREATE(Builder, Mesh)             \
    template <index_t dimension>                                    \
    std::unique_ptr<Builder<dimension>> Builder<dimension>::create( \
        Mesh<dimension>& mesh) {                                    \
        return std::unique_ptr<Builder>{new Builder{mesh}};         \
    }

/// Defines create_point() and set_point() of Builder<dimension>, whose
/// member mesh_ is the edited mesh, with an impl_ holding MeshPoints points.
#define QUARN_DEFINE_POINT_BUILDER(Builder, mesh_)                            \
    template <index_t dimension>                                              \
    index_t Builder<dimension>::create_point(const Point<dimension>& point) { \
        return mesh_.impl_->points.create_point(*this, point);                \
    }                                                                         \
    template <index_t dimension>                                              \
    void Builder<dimension>::set_point(index_t v,                             \
                                       const Point<dimension>& point) {       \
        mesh_.impl_->points.set_point("[" #Builder "::set_point]", v, point); \
    }
