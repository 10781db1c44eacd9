// SPDX-License-Identifier: MIT
// Surface meshes: the queries on polygons, their edges and adjacencies, the
// polygons around a vertex, normals, areas and lengths.
#include "quarn/mesh/surface_mesh.hpp"

#include <algorithm>
#include <cmath>

#include "surface_mesh_impl.hpp"

namespace quarn {
namespace {

// For 2D points the z coordinate is set to 0, so the cross products in area_vector point along z,
// with a sign that follows the polygon's orientation.
Vector<3> to_3d(const Point<2>& point) {
    return Vector<3>{{point.value(0), point.value(1), 0.}};
}
Vector<3> to_3d(const Point<3>& point) { return Vector<3>{point}; }

/// Twice the area vector of a polygon: the sum of the fan cross products.
template <typename Points>
Vector<3> area_vector(const Points& points) {
    Vector<3> sum;
    const auto origin = to_3d(points[0]);
    // Fans from points[0] over the triangles (0, k, k+1), so n points give n - 2 terms. For
    // example, the square (0,0) (1,0) (1,1) (0,1) gives (0,0,1) twice, for a sum of (0,0,2), which
    // is twice the area of 1.
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        const Vector<3> a{origin, to_3d(points[k])};
        const Vector<3> b{origin, to_3d(points[k + 1])};
        sum = sum + a.cross(b);
    }
    return sum;
}

}  // namespace

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SurfaceMesh<dimension>::SurfaceMesh()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
SurfaceMesh<dimension>::~SurfaceMesh() = default;

QUARN_DEFINE_MESH_POINTS(SurfaceMesh)

template <index_t dimension>
index_t SurfaceMesh<dimension>::nb_polygons() const {
    // offsets always starts with a 0 and then holds one end offset per polygon, so an empty mesh
    // has no polygons.
    return impl_->nb_polygons();
}
template <index_t dimension>
local_index_t SurfaceMesh<dimension>::nb_polygon_vertices(
    index_t polygon) const {
    QUARN_ASSERT(polygon < nb_polygons());
    return impl_->size(polygon);
}
template <index_t dimension>
index_t SurfaceMesh<dimension>::polygon_vertex(
    const PolygonVertex& polygon_vertex) const {
    QUARN_ASSERT(polygon_vertex.polygon_id < nb_polygons());
    QUARN_ASSERT(polygon_vertex.vertex_id <
                 nb_polygon_vertices(polygon_vertex.polygon_id));
    // The corner is the polygon's offset plus the local index, and it indexes the flat vertices
    // array.
    return impl_->vertices[impl_->corner(polygon_vertex)];
}
template <index_t dimension>
PolygonVertices SurfaceMesh<dimension>::polygon_vertices(
    index_t polygon) const {
    QUARN_ASSERT(polygon < nb_polygons());
    return PolygonVertices(
        impl_->vertices.begin() + impl_->offsets[polygon],
        impl_->vertices.begin() + impl_->offsets[polygon + 1]);
}
template <index_t dimension>
std::array<index_t, 2> SurfaceMesh<dimension>::polygon_edge_vertices(
    const PolygonEdge& polygon_edge) const {
    const auto n = nb_polygon_vertices(polygon_edge.polygon_id);
    const auto first = impl_->offsets[polygon_edge.polygon_id];
    // Edge e runs from corner e to corner (e + 1) % n, so the last edge wraps back to corner 0: in
    // a triangle, edge 2 is (corner 2, corner 0).
    return {impl_->vertices[first + polygon_edge.edge_id],
            impl_->vertices[first + (polygon_edge.edge_id + 1) % n]};
}
template <index_t dimension>
std::optional<local_index_t> SurfaceMesh<dimension>::vertex_in_polygon(
    index_t polygon, index_t v) const {
    return impl_->find(polygon, v);
}
template <index_t dimension>
std::optional<index_t> SurfaceMesh<dimension>::polygon_adjacent(
    const PolygonEdge& polygon_edge) const {
    QUARN_ASSERT(polygon_edge.polygon_id < nb_polygons());
    // adjacents is indexed like the corners, so the neighbour of edge e sits at the polygon's
    // offset plus e; NO_ID marks an edge with no neighbour.
    const auto adjacent =
        impl_->adjacents[impl_->offsets[polygon_edge.polygon_id] +
                         polygon_edge.edge_id];
    if (adjacent == NO_ID) {
        return std::nullopt;
    }
    return adjacent;
}
template <index_t dimension>
std::optional<PolygonEdge> SurfaceMesh<dimension>::polygon_adjacent_edge(
    const PolygonEdge& polygon_edge) const {
    const auto adjacent = polygon_adjacent(polygon_edge);
    if (!adjacent) {
        return std::nullopt;
    }
    const auto vertices = polygon_edge_vertices(polygon_edge);
    const auto n = nb_polygon_vertices(*adjacent);
    for (local_index_t e = 0; e < n; ++e) {
        const auto other = polygon_edge_vertices({*adjacent, e});
        // Both vertex orders are accepted, so the match holds whether or not the two polygons are
        // consistently oriented. If no edge of the neighbour matches, the result is nothing.
        if ((other[0] == vertices[1] && other[1] == vertices[0]) ||
            (other[0] == vertices[0] && other[1] == vertices[1])) {
            return PolygonEdge{*adjacent, e};
        }
    }
    return std::nullopt;
}
template <index_t dimension>
bool SurfaceMesh<dimension>::is_edge_on_border(
    const PolygonEdge& polygon_edge) const {
    // An edge that compute_adjacencies left unpaired, including one shared by three or more
    // polygons, is reported as a border edge.
    return !polygon_adjacent(polygon_edge);
}
template <index_t dimension>
const PolygonVertex& SurfaceMesh<dimension>::polygon_around_vertex(
    index_t v) const {
    return impl_->links.value(v);
}
template <index_t dimension>
PolygonsAroundVertex SurfaceMesh<dimension>::polygons_around_vertex(
    index_t v) const {
    PolygonsAroundVertex result;
    const auto& start = impl_->links.value(v);
    // A vertex whose stored polygon is NO_ID belongs to no polygon, so the result is empty.
    if (start.polygon_id == NO_ID) {
        return result;
    }
    result.push_back(start);
    // Breadth-first walk across the two edges of each corner at v.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto current = result[i];
        const auto n = impl_->size(current.polygon_id);
        const local_index_t previous =
            static_cast<local_index_t>((current.vertex_id + n - 1) % n);
        for (const auto edge : {current.vertex_id, previous}) {
            const auto adjacent = polygon_adjacent({current.polygon_id, edge});
            if (!adjacent) {
                continue;
            }
            // The duplicate check is by polygon, so a polygon that holds v twice is listed once;
            // each check is a linear scan of result.
            const bool known = std::any_of(
                result.begin(), result.end(), [&](const PolygonVertex& pv) {
                    return pv.polygon_id == *adjacent;
                });
            if (known) {
                continue;
            }
            // Only polygons reachable through edges at v are found, so at a vertex where separate
            // fans meet, only the fan of the stored corner is returned.
            if (const auto corner = impl_->find(*adjacent, v)) {
                result.emplace_back(*adjacent, *corner);
            }
        }
    }
    return result;
}
template <index_t dimension>
Point<dimension> SurfaceMesh<dimension>::polygon_barycenter(
    index_t polygon) const {
    Point<dimension> sum;
    const auto n = nb_polygon_vertices(polygon);
    for (local_index_t k = 0; k < n; ++k) {
        sum += point(polygon_vertex({polygon, k}));
    }
    // This is the plain mean of the corner positions, not weighted by area.
    return sum / static_cast<double>(n);
}
template <index_t dimension>
std::optional<Vector<3>> SurfaceMesh<dimension>::polygon_normal(
    index_t polygon) const {
    // Triangles and quads fit in the inline storage of 4 points.
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polygon_vertices(polygon)) {
        points.push_back(point(v));
    }
    const auto normal = area_vector(points);
    // Also nothing when a corner position is not finite.
    if (!(normal.length() > 1e-30) || !std::isfinite(normal.length())) {
        return std::nullopt;
    }
    return normal.normalize();
}
template <index_t dimension>
std::optional<Vector<3>> SurfaceMesh<dimension>::polygon_vertex_normal(
    index_t v) const {
    Vector<3> sum;
    for (const auto& pv : polygons_around_vertex(v)) {
        if (const auto normal = polygon_normal(pv.polygon_id)) {
            // Each unit normal counts equally whatever the polygon's area. Degenerate polygons are
            // skipped, and normals that cancel each other lead to nothing.
            sum = sum + *normal;
        }
    }
    if (sum.length() <= 1e-30) {
        return std::nullopt;
    }
    return sum.normalize();
}
template <index_t dimension>
double SurfaceMesh<dimension>::polygon_area(index_t polygon) const {
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polygon_vertices(polygon)) {
        points.push_back(point(v));
    }
    // For the unit square the fan vector has length 2, giving an area of 1. For a non-planar
    // polygon this is the length of the summed vector, not a sum of triangle areas.
    return 0.5 * area_vector(points).length();
}
template <index_t dimension>
double SurfaceMesh<dimension>::edge_length(
    const PolygonEdge& polygon_edge) const {
    const auto vertices = polygon_edge_vertices(polygon_edge);
    return Vector<dimension>{point(vertices[0]), point(vertices[1])}.length();
}
template <index_t dimension>
AttributeManager& SurfaceMesh<dimension>::polygon_attribute_manager() const {
    return impl_->polygon_attributes;
}

// Only dimensions 2 and 3 are instantiated here.
template class QUARN_MESH_API SurfaceMesh<2>;
template class QUARN_MESH_API SurfaceMesh<3>;

}  // namespace quarn
