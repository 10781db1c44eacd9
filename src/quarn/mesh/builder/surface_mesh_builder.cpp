// SPDX-License-Identifier: MIT
// Builders of surface meshes: polygons, their corners and adjacencies, the
// vertex links, and the deletions that keep every attribute aligned; the
// triangulated builder accepts triangles only.
#include "quarn/mesh/builder/surface_mesh_builder.hpp"

#include <algorithm>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>

#include "../surface_mesh_impl.hpp"

namespace quarn {

template <index_t dimension>
SurfaceMeshBuilder<dimension>::SurfaceMeshBuilder(SurfaceMesh<dimension>& mesh)
    : VertexSetBuilder{mesh}, surface_(mesh) {}
template <index_t dimension>
SurfaceMeshBuilder<dimension>::~SurfaceMeshBuilder() = default;

template <index_t dimension>
std::unique_ptr<SurfaceMeshBuilder<dimension>>
SurfaceMeshBuilder<dimension>::create(SurfaceMesh<dimension>& mesh) {
    return MeshBuilderFactory::create_mesh_builder<SurfaceMeshBuilder>(mesh);
}

QUARN_DEFINE_POINT_BUILDER(SurfaceMeshBuilder, surface_)

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::check_polygon(
    absl::Span<const index_t> vertices) const {
    if (vertices.size() < 3 || vertices.size() > NO_LID) {
        throw OpenQuarnException{
            "[SurfaceMeshBuilder::create_polygon] A polygon has from 3 to ",
            int{NO_LID} - 1, " vertices, not ", vertices.size(), "."};
    }
}

// Corners are stored flat. The vertices are appended, adjacents grow to one NO_ID per corner, and
// offsets gains the new end, so edge k of polygon p shares index offsets[p] + k with corner k. For
// example, with 10 corners stored, a quad takes corners 10 to 13 and offsets gains 14.
template <index_t dimension>
index_t SurfaceMeshBuilder<dimension>::create_polygon(
    absl::Span<const index_t> vertices) {
    check_polygon(vertices);
    const auto nb_vertices = surface_.nb_vertices();
    for (const auto v : vertices) {
        detail::check_index("[SurfaceMeshBuilder::create_polygon]", "Vertex", v,
                            nb_vertices);
    }
    auto& impl = *surface_.impl_;
    const auto polygon = impl.nb_polygons();
    impl.vertices.insert(impl.vertices.end(), vertices.begin(), vertices.end());
    impl.adjacents.resize(impl.vertices.size(), NO_ID);
    impl.offsets.push_back(static_cast<index_t>(impl.vertices.size()));
    // Links only vertices that have no link yet, so existing links are kept.
    for (local_index_t k = 0; k < vertices.size(); ++k) {
        impl.links.link_if_unlinked(vertices[k], PolygonVertex{polygon, k});
    }
    impl.polygon_attributes.resize(polygon + 1);
    return polygon;
}

// Assumes triangles, reserving 3 corners and 3 adjacents per polygon. Only capacity changes.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::reserve_polygons(index_t nb) {
    auto& impl = *surface_.impl_;
    impl.offsets.reserve(impl.offsets.size() + nb);
    impl.vertices.reserve(impl.vertices.size() + 3 * size_t{nb});
    impl.adjacents.reserve(impl.adjacents.size() + 3 * size_t{nb});
    impl.polygon_attributes.reserve(impl.nb_polygons() + nb);
}

// Replaces the vertex at one corner. If the old vertex was linked to this corner, the link moves
// to another of its corners, or becomes an empty PolygonVertex if none is left, so it never names
// a corner that no longer holds that vertex.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_polygon_vertex(
    const PolygonVertex& polygon_vertex, index_t v) {
    auto& impl = *surface_.impl_;
    impl.check_local("[SurfaceMeshBuilder::set_polygon_vertex]",
                     "Polygon corner", polygon_vertex.polygon_id,
                     polygon_vertex.vertex_id);
    detail::check_index("[SurfaceMeshBuilder::set_polygon_vertex]", "Vertex", v,
                        surface_.nb_vertices());
    const auto old = surface_.polygon_vertex(polygon_vertex);
    // The search runs before the corner is overwritten, while this corner still holds the old
    // vertex.
    if (impl.links.value(old) == polygon_vertex) {
        // Move the old vertex's link to another of its corners, if any.
        PolygonVertex replacement;
        for (const auto& pv : surface_.polygons_around_vertex(old)) {
            if (pv != polygon_vertex) {
                replacement = pv;
                break;
            }
        }
        impl.links.set_value(old, replacement);
    }
    impl.vertices[impl.corner(polygon_vertex)] = v;
    // The new vertex is linked to this corner only if it had no link.
    impl.links.link_if_unlinked(v, polygon_vertex);
}

// Writes the neighbour across one edge, stored at offsets[polygon] + edge_id. The write is
// one-sided: the neighbour's matching edge is left unchanged.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_polygon_adjacent(
    const PolygonEdge& polygon_edge, index_t adjacent) {
    auto& impl = *surface_.impl_;
    impl.check_local("[SurfaceMeshBuilder::set_polygon_adjacent]",
                     "Polygon edge", polygon_edge.polygon_id,
                     polygon_edge.edge_id);
    detail::check_index("[SurfaceMeshBuilder::set_polygon_adjacent]", "Polygon",
                        adjacent, impl.nb_polygons());
    impl.adjacents[impl.offsets[polygon_edge.polygon_id] +
                   polygon_edge.edge_id] = adjacent;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::unset_polygon_adjacent(
    const PolygonEdge& polygon_edge) {
    auto& impl = *surface_.impl_;
    impl.check_local("[SurfaceMeshBuilder::unset_polygon_adjacent]",
                     "Polygon edge", polygon_edge.polygon_id,
                     polygon_edge.edge_id);
    impl.adjacents[impl.offsets[polygon_edge.polygon_id] +
                   polygon_edge.edge_id] = NO_ID;
}

// Builds the id list 0..n-1 and runs the same computation as the subset overload.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::compute_polygon_adjacencies() {
    std::vector<index_t> all(surface_.nb_polygons());
    for (index_t p = 0; p < all.size(); ++p) {
        all[p] = p;
    }
    surface_.impl_->compute_adjacencies(all);
}

// Every id is checked first, so a bad id throws before any adjacency is computed.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::compute_polygon_adjacencies(
    absl::Span<const index_t> polygons) {
    for (const auto p : polygons) {
        detail::check_index("[SurfaceMeshBuilder::compute_polygon_adjacencies]",
                            "Polygon", p, surface_.nb_polygons());
    }
    surface_.impl_->compute_adjacencies(polygons);
}

// Corners and adjacents are both indexed per corner, so they are compacted together with one write
// index, and new offsets are built from 0. Adjacents are renumbered through old_to_new, so an edge
// facing a deleted polygon becomes NO_ID. For example, sizes 3, 4, 3 with the middle polygon
// deleted give offsets 0, 3, 6.
template <index_t dimension>
std::vector<index_t> SurfaceMeshBuilder<dimension>::delete_polygons(
    const std::vector<bool>& to_delete) {
    auto& impl = *surface_.impl_;
    detail::check_flags("[SurfaceMeshBuilder::delete_polygons]", to_delete,
                        impl.nb_polygons());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    std::vector<index_t> offsets{0};
    index_t next{0};
    for (index_t p = 0; p < old_to_new.size(); ++p) {
        if (old_to_new[p] == NO_ID) {
            continue;
        }
        for (auto c = impl.offsets[p]; c < impl.offsets[p + 1]; ++c) {
            impl.vertices[next] = impl.vertices[c];
            const auto adjacent = impl.adjacents[c];
            impl.adjacents[next] =
                adjacent == NO_ID ? NO_ID : old_to_new[adjacent];
            ++next;
        }
        offsets.push_back(next);
    }
    impl.vertices.resize(next);
    impl.adjacents.resize(next);
    impl.offsets = std::move(offsets);
    impl.polygon_attributes.delete_elements(to_delete);
    // The links get the map and a walk over every remaining corner (p, k) together with the vertex
    // it holds.
    impl.links.update_after_deletion(old_to_new, [&impl](auto visit) {
        for (index_t p = 0; p < impl.nb_polygons(); ++p) {
            for (local_index_t k = 0; k < impl.size(p); ++k) {
                visit(PolygonVertex{p, k}, impl.vertices[impl.offsets[p] + k]);
            }
        }
    });
    return old_to_new;
}

// Here a vertex is isolated when no corner uses it. Flags start true, and each stored corner
// clears the flag of its vertex.
template <index_t dimension>
std::vector<index_t> SurfaceMeshBuilder<dimension>::delete_isolated_vertices() {
    std::vector<bool> isolated(surface_.nb_vertices(), true);
    for (const auto v : surface_.impl_->vertices) {
        isolated[v] = false;
    }
    return delete_vertices(isolated);
}

// Sets v's link to an empty PolygonVertex and changes no polygon.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::disassociate_polygon_vertex_to_vertex(
    index_t v) {
    detail::check_index(
        "[SurfaceMeshBuilder::disassociate_polygon_vertex_to_vertex]", "Vertex",
        v, surface_.nb_vertices());
    surface_.impl_->links.set_value(v, PolygonVertex{});
}

// Both v and the corner are checked to exist, but not that the corner holds v. Keeping the link
// consistent is up to the caller.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::associate_polygon_vertex_to_vertex(
    const PolygonVertex& polygon_vertex, index_t v) {
    const char* scope =
        "[SurfaceMeshBuilder::associate_polygon_vertex_to_vertex]";
    detail::check_index(scope, "Vertex", v, surface_.nb_vertices());
    surface_.impl_->check_local(scope, "Polygon corner",
                                polygon_vertex.polygon_id,
                                polygon_vertex.vertex_id);
    surface_.impl_->links.set_value(v, polygon_vertex);
}

// Scans every corner first and throws on a flagged vertex, naming the polygon that owns the
// corner, so a refused deletion leaves the corners unchanged. After that, every corner is mapped
// through old_to_new.
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::update_element_vertices(
    const std::vector<bool>& to_delete,
    const std::vector<index_t>& old_to_new) {
    auto& impl = *surface_.impl_;
    for (index_t c = 0; c < impl.vertices.size(); ++c) {
        if (to_delete[impl.vertices[c]]) {
            throw OpenQuarnException{
                "[SurfaceMeshBuilder::delete_vertices] Vertex ",
                impl.vertices[c], " is still used by polygon ",
                impl.polygon_of(c), "; delete the polygon first."};
        }
    }
    for (auto& v : impl.vertices) {
        v = old_to_new[v];
    }
}

template <index_t dimension>
PolygonalSurfaceBuilder<dimension>::PolygonalSurfaceBuilder(
    PolygonalSurface<dimension>& mesh)
    : SurfaceMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
PolygonalSurfaceBuilder<dimension>::~PolygonalSurfaceBuilder() = default;
QUARN_DEFINE_MESH_BUILDER_CREATE(PolygonalSurfaceBuilder, PolygonalSurface)

template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::TriangulatedSurfaceBuilder(
    TriangulatedSurface<dimension>& mesh)
    : SurfaceMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::~TriangulatedSurfaceBuilder() = default;
QUARN_DEFINE_MESH_BUILDER_CREATE(TriangulatedSurfaceBuilder,
                                 TriangulatedSurface)
template <index_t dimension>
index_t TriangulatedSurfaceBuilder<dimension>::create_triangle(
    const std::array<index_t, 3>& vertices) {
    // A fixed array of 3 vertices goes through the general polygon path and all of its checks.
    return this->create_polygon(vertices);
}
// Accepts exactly 3 vertices and throws on any other count.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::check_polygon(
    absl::Span<const index_t> vertices) const {
    if (vertices.size() != 3) {
        throw OpenQuarnException{
            "[TriangulatedSurfaceBuilder::create_polygon] A triangulated "
            "surface only holds triangles, not polygons of ",
            vertices.size(), " vertices."};
    }
}

template class QUARN_MESH_API SurfaceMeshBuilder<2>;
template class QUARN_MESH_API SurfaceMeshBuilder<3>;
template class QUARN_MESH_API PolygonalSurfaceBuilder<2>;
template class QUARN_MESH_API PolygonalSurfaceBuilder<3>;
template class QUARN_MESH_API TriangulatedSurfaceBuilder<2>;
template class QUARN_MESH_API TriangulatedSurfaceBuilder<3>;

}  // namespace quarn
