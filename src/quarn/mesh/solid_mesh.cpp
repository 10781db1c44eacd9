// SPDX-License-Identifier: MIT
// Solid meshes: the queries on polyhedra, their facets, adjacencies, the
// polyhedra and vertices around vertices, the polyhedra around edges, and the
// optional unique edges and facets with their attributes.
#include "quarn/mesh/solid_mesh.hpp"

#include <algorithm>

#include "solid_mesh_impl.hpp"

namespace quarn {
namespace {

/// Twice the area vector of a facet, by the fan from its first corner.
template <typename Points>
Vector<3> area_vector(const Points& points) {
    // Adds the cross products of the fan triangles (points[0], points[k], points[k+1]), each of
    // which is twice its triangle's area vector. For the square (0,0,0), (1,0,0), (1,1,0),
    // (0,1,0), both triangles give (0,0,1), so the sum is (0,0,2), twice the area of 1. With fewer
    // than three points the loop does not run and the vector is returned as constructed.
    Vector<3> sum;
    // Written as k + 1 < size rather than k < size - 1, so an empty list cannot wrap the unsigned
    // subtraction.
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        const Vector<3> a{points[0], points[k]};
        const Vector<3> b{points[0], points[k + 1]};
        sum = sum + a.cross(b);
    }
    return sum;
}

// Dereferences an optional structure such as impl_->edges or impl_->facets. A null pointer throws
// the scope's message followed by " Enable them first.", so callers need no check of their own.
template <typename Pointer>
const auto& enabled(const Pointer& pointer, const char* scope) {
    if (!pointer) {
        throw OpenQuarnException{scope, " Enable them first."};
    }
    return *pointer;
}

/// Throws the message unless the builder computed or set the adjacencies;
/// a solid without polyhedra needs none.
template <typename Impl>
void check_adjacencies(const Impl& impl, const char* message) {
    if (!impl.adjacencies_are_set && impl.nb_polyhedra() > 0) {
        throw OpenQuarnException{message};
    }
}

}  // namespace

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SolidMesh<dimension>::SolidMesh()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
SolidMesh<dimension>::~SolidMesh() = default;

QUARN_DEFINE_MESH_POINTS(SolidMesh)

template <index_t dimension>
index_t SolidMesh<dimension>::nb_polyhedra() const {
    return impl_->nb_polyhedra();
}
template <index_t dimension>
PolyhedronType SolidMesh<dimension>::polyhedron_type(index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    // The kind is stored once per polyhedron in types, in creation order; the index is only
    // asserted, not checked.
    return impl_->types[polyhedron];
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_vertices(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    // The count comes from the kind's row in the shape table, so a row with 8 vertices always
    // answers 8, whatever vertices the polyhedron holds.
    return impl_->shape_of(polyhedron).nb_vertices;
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_facets(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    return impl_->shape_of(polyhedron).nb_facets;
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_facet_vertices(
    const PolyhedronFacet& facet) const {
    // The size is read from the kind's facet_sizes. Facet slots past nb_facets hold 0 in the
    // table.
    return impl_->shape_of(facet.polyhedron_id).facet_sizes[facet.facet_id];
}
template <index_t dimension>
index_t SolidMesh<dimension>::polyhedron_vertex(
    const PolyhedronVertex& polyhedron_vertex) const {
    QUARN_ASSERT(polyhedron_vertex.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(polyhedron_vertex.vertex_id <
                 nb_polyhedron_vertices(polyhedron_vertex.polyhedron_id));
    // Reads vertices[vertex_offsets[p] + k], because all polyhedra share one flat vertex array.
    return impl_->vertex(polyhedron_vertex.polyhedron_id,
                         polyhedron_vertex.vertex_id);
}
template <index_t dimension>
PolyhedronVertices SolidMesh<dimension>::polyhedron_vertices(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    // vertex_offsets holds prefix sums, starting with 0 and with one more entry than there are
    // polyhedra. A 4-vertex polyhedron followed by a 5-vertex one gives offsets {0, 4, 9}, so
    // polyhedron 1 spans vertices[4, 9).
    return PolyhedronVertices(
        impl_->vertices.begin() + impl_->vertex_offsets[polyhedron],
        impl_->vertices.begin() + impl_->vertex_offsets[polyhedron + 1]);
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::polyhedron_facet_vertex_id(
    const PolyhedronFacetVertex& facet_vertex) const {
    const auto& facet = facet_vertex.polyhedron_facet;
    QUARN_ASSERT(facet_vertex.vertex_id < nb_polyhedron_facet_vertices(facet));
    // Maps the facet-local index to a polyhedron-local index through the table. In the first row,
    // facet 0 is {1, 3, 2}, so its facet vertex 1 is polyhedron vertex 3.
    return impl_->shape_of(facet.polyhedron_id)
        .facets[facet.facet_id][facet_vertex.vertex_id];
}
template <index_t dimension>
index_t SolidMesh<dimension>::polyhedron_facet_vertex(
    const PolyhedronFacetVertex& facet_vertex) const {
    return impl_->vertex(facet_vertex.polyhedron_facet.polyhedron_id,
                         polyhedron_facet_vertex_id(facet_vertex));
}
template <index_t dimension>
PolyhedronFacetVertices SolidMesh<dimension>::polyhedron_facet_vertices(
    const PolyhedronFacet& facet) const {
    QUARN_ASSERT(facet.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(facet.facet_id < nb_polyhedron_facets(facet.polyhedron_id));
    // The vertices come in the table's corner order, whose right-hand normal points into the
    // polyhedron.
    return impl_->facet(facet.polyhedron_id, facet.facet_id);
}
template <index_t dimension>
PolyhedronFacetsVertices SolidMesh<dimension>::polyhedron_facets_vertices(
    index_t polyhedron) const {
    // Holds one list per facet, in local facet order, each list built the same way as
    // polyhedron_facet_vertices.
    PolyhedronFacetsVertices result;
    for (local_index_t f = 0; f < nb_polyhedron_facets(polyhedron); ++f) {
        result.push_back(impl_->facet(polyhedron, f));
    }
    return result;
}
template <index_t dimension>
absl::InlinedVector<std::array<index_t, 2>, 12>
SolidMesh<dimension>::polyhedron_edges_vertices(index_t polyhedron) const {
    // The inline capacity of 12 equals the largest edge count in the shape table. The edge ends
    // are given in table order and are not sorted.
    absl::InlinedVector<std::array<index_t, 2>, 12> result;
    const auto& s = impl_->shape_of(polyhedron);
    for (local_index_t e = 0; e < s.nb_edges; ++e) {
        result.push_back({impl_->vertex(polyhedron, s.edges[e][0]),
                          impl_->vertex(polyhedron, s.edges[e][1])});
    }
    return result;
}
template <index_t dimension>
std::optional<local_index_t> SolidMesh<dimension>::vertex_in_polyhedron(
    index_t polyhedron, index_t v) const {
    // Scans the polyhedron's corners in order and returns the first local index holding v, or
    // nullopt if v is absent.
    return impl_->find(polyhedron, v);
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::polyhedron_adjacent(
    const PolyhedronFacet& facet) const {
    QUARN_ASSERT(facet.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(facet.facet_id < nb_polyhedron_facets(facet.polyhedron_id));
    // adjacents is flat with one slot per facet, located through facet_offsets. With facet counts
    // 4 then 6, the offsets are {0, 4, 10}, so facet 2 of polyhedron 1 is slot 6.
    const auto adjacent =
        impl_->adjacents[impl_->facet_offsets[facet.polyhedron_id] +
                         facet.facet_id];
    // A slot holding NO_ID is reported as having no adjacent polyhedron.
    if (adjacent == NO_ID) {
        return std::nullopt;
    }
    return adjacent;
}
template <index_t dimension>
std::optional<PolyhedronFacet> SolidMesh<dimension>::polyhedron_adjacent_facet(
    const PolyhedronFacet& facet) const {
    const auto adjacent = polyhedron_adjacent(facet);
    if (!adjacent) {
        return std::nullopt;
    }
    // Facets are matched by sorted key, so neither orientation nor starting corner matters: {5, 2,
    // 7} and {7, 5, 2} sort to the same key.
    const auto key = detail::facet_key(polyhedron_facet_vertices(facet));
    for (local_index_t f = 0; f < nb_polyhedron_facets(*adjacent); ++f) {
        if (detail::facet_key(impl_->facet(*adjacent, f)) == key) {
            return PolyhedronFacet{*adjacent, f};
        }
    }
    // Reached when none of the adjacent polyhedron's facets has the same vertex set.
    return std::nullopt;
}
template <index_t dimension>
bool SolidMesh<dimension>::is_polyhedron_facet_on_border(
    const PolyhedronFacet& facet) const {
    // Unlike the vertex queries below, this does not call check_adjacencies.
    return !polyhedron_adjacent(facet);
}
template <index_t dimension>
const PolyhedronVertex& SolidMesh<dimension>::polyhedron_around_vertex(
    index_t v) const {
    // This is the stored link. Its polyhedron_id is NO_ID for a vertex that belongs to no
    // polyhedron.
    return impl_->links.value(v);
}
template <index_t dimension>
PolyhedraAroundVertex SolidMesh<dimension>::polyhedra_around_vertex(
    index_t v) const {
    PolyhedraAroundVertex result;
    const auto& start = impl_->links.value(v);
    if (start.polyhedron_id == NO_ID) {
        return result;
    }
    // result doubles as the queue: i walks the list while new corners are appended behind it. Only
    // facets that contain v and have an adjacent polyhedron are crossed.
    result.push_back(start);
    // Breadth-first walk across the facets that hold v.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto p = result[i].polyhedron_id;
        const auto& s = impl_->shape_of(p);
        for (local_index_t f = 0; f < s.nb_facets; ++f) {
            const auto adjacent = impl_->adjacents[impl_->facet_offsets[p] + f];
            if (adjacent == NO_ID) {
                continue;
            }
            bool has_v{false};
            // Tests every corner of the facet, so a facet holding v anywhere counts.
            for (local_index_t k = 0; k < s.facet_sizes[f]; ++k) {
                has_v = has_v || impl_->vertex(p, s.facets[f][k]) == v;
            }
            if (!has_v) {
                continue;
            }
            // A linear scan of the polyhedra found so far, which keeps each polyhedron once in the
            // result.
            const bool known =
                std::any_of(result.begin(), result.end(),
                            [adjacent](const PolyhedronVertex& pv) {
                                return pv.polyhedron_id == adjacent;
                            });
            if (known) {
                continue;
            }
            // The appended corner carries the first local index of v in the adjacent polyhedron. A
            // polyhedron that lacks v is not added.
            if (const auto local = impl_->find(adjacent, v)) {
                result.emplace_back(adjacent, *local);
            }
        }
    }
    return result;
}
template <index_t dimension>
VerticesAroundVertex SolidMesh<dimension>::vertices_around_vertex(
    index_t v) const {
    QUARN_ASSERT(v < this->nb_vertices());
    check_adjacencies(*impl_,
                      "[SolidMesh::vertices_around_vertex] The polyhedron "
                      "adjacencies were never computed; compute them with "
                      "the builder first.");
    VerticesAroundVertex result;
    // Collects the other end of each polyhedron edge that touches v, over every polyhedron the
    // walk from v reaches.
    for (const auto& corner : polyhedra_around_vertex(v)) {
        const auto p = corner.polyhedron_id;
        const auto& s = impl_->shape_of(p);
        // Ends compared by vertex, not by local index, so that a polyhedron
        // holding v twice still gives all its edges from v.
        for (local_index_t e = 0; e < s.nb_edges; ++e) {
            const auto a = impl_->vertex(p, s.edges[e][0]);
            const auto b = impl_->vertex(p, s.edges[e][1]);
            if (a == v && b != v) {
                result.push_back(b);
            } else if (b == v && a != v) {
                result.push_back(a);
            }
        }
    }
    // Neighbouring polyhedra share edges. For example, two tetrahedra sharing edge v–w both yield
    // w; sorting and std::unique keep one copy and leave the result in ascending order.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}
template <index_t dimension>
bool SolidMesh<dimension>::is_vertex_on_border(index_t v) const {
    QUARN_ASSERT(v < this->nb_vertices());
    check_adjacencies(*impl_,
                      "[SolidMesh::is_vertex_on_border] The polyhedron "
                      "adjacencies were never computed; compute them with "
                      "the builder first.");
    // v is on the border when any facet that holds v, in a polyhedron reached from v, has no
    // adjacent polyhedron.
    for (const auto& corner : polyhedra_around_vertex(v)) {
        const auto p = corner.polyhedron_id;
        const auto& s = impl_->shape_of(p);
        for (local_index_t f = 0; f < s.nb_facets; ++f) {
            if (impl_->adjacents[impl_->facet_offsets[p] + f] != NO_ID) {
                continue;
            }
            for (local_index_t k = 0; k < s.facet_sizes[f]; ++k) {
                if (impl_->vertex(p, s.facets[f][k]) == v) {
                    return true;
                }
            }
        }
    }
    return false;
}
template <index_t dimension>
PolyhedraAroundEdge SolidMesh<dimension>::polyhedra_around_edge(
    const std::array<index_t, 2>& edge_vertices) const {
    PolyhedraAroundEdge result;
    // Keeps each polyhedron around the first end that also holds the second, in walk order. If the
    // first end is unlinked, the result is empty.
    for (const auto& pv : polyhedra_around_vertex(edge_vertices[0])) {
        if (impl_->find(pv.polyhedron_id, edge_vertices[1])) {
            result.push_back(pv.polyhedron_id);
        }
    }
    return result;
}
template <index_t dimension>
Point<dimension> SolidMesh<dimension>::polyhedron_barycenter(
    index_t polyhedron) const {
    // Averages the corners, so a vertex held twice counts twice. n comes from the table and is at
    // least 4.
    Point<dimension> sum;
    const auto n = nb_polyhedron_vertices(polyhedron);
    for (local_index_t k = 0; k < n; ++k) {
        sum += point(impl_->vertex(polyhedron, k));
    }
    return sum / static_cast<double>(n);
}
template <index_t dimension>
Point<dimension> SolidMesh<dimension>::polyhedron_facet_barycenter(
    const PolyhedronFacet& facet) const {
    Point<dimension> sum;
    const auto vertices = polyhedron_facet_vertices(facet);
    for (const auto v : vertices) {
        sum += point(v);
    }
    // The divisor is the facet's corner count, which is 3 or 4 in the table.
    return sum / static_cast<double>(vertices.size());
}
template <index_t dimension>
std::optional<Vector<dimension>> SolidMesh<dimension>::polyhedron_facet_normal(
    const PolyhedronFacet& facet) const {
    // The inline capacity of 4 equals the largest facet size in the table.
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polyhedron_facet_vertices(facet)) {
        points.push_back(point(v));
    }
    const auto normal = area_vector(points);
    // A facet with coincident or collinear corners has a near-zero area vector. It yields nullopt
    // instead of being normalized.
    if (normal.length() <= 1e-30) {
        return std::nullopt;
    }
    return normal.normalize();
}
template <index_t dimension>
double SolidMesh<dimension>::polyhedron_volume(index_t polyhedron) const {
    // Sum of the tetrahedra from the barycenter to the facet fans; inward
    // facet normals make each of them positive in a well-oriented polyhedron.
    const auto center = polyhedron_barycenter(polyhedron);
    // Each term is the signed volume of the tetrahedron made of facet[0], facet[k], facet[k+1] and
    // the barycenter. For example, a = (1,0,0), b = (0,1,0) and c = (0,0,1) give 1/6.
    double volume{0.};
    for (const auto& facet : polyhedron_facets_vertices(polyhedron)) {
        for (size_t k = 1; k + 1 < facet.size(); ++k) {
            const Vector<3> a{point(facet[0]), point(facet[k])};
            const Vector<3> b{point(facet[0]), point(facet[k + 1])};
            const Vector<3> c{point(facet[0]), center};
            volume += a.cross(b).dot(c) / 6.;
        }
    }
    return volume;
}
template <index_t dimension>
std::array<Point<dimension>, 4> SolidMesh<dimension>::tetrahedron(
    index_t t) const {
    // The four points keep the stored corner order 0 to 3.
    QUARN_ASSERT(polyhedron_type(t) == PolyhedronType::tetrahedron);
    return {point(impl_->vertex(t, 0)), point(impl_->vertex(t, 1)),
            point(impl_->vertex(t, 2)), point(impl_->vertex(t, 3))};
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::polyhedron_attribute_manager() const {
    // Returns a mutable manager even through a const mesh.
    return impl_->polyhedron_attributes;
}

template <index_t dimension>
bool SolidMesh<dimension>::are_edges_enabled() const {
    // Edges count as enabled exactly while impl_->edges is non-null.
    return static_cast<bool>(impl_->edges);
}
template <index_t dimension>
void SolidMesh<dimension>::enable_edges() const {
    // Repeated calls do not rebuild, so the edge attributes survive. The build enumerates the
    // edges of every polyhedron.
    if (!impl_->edges) {
        impl_->build_edges(this->nb_vertices());
    }
}
template <index_t dimension>
void SolidMesh<dimension>::disable_edges() const {
    // Drops the unique edges together with their attributes. Enabling them again builds a fresh
    // set.
    impl_->edges.reset();
}
template <index_t dimension>
index_t SolidMesh<dimension>::nb_edges() const {
    return static_cast<index_t>(
        enabled(impl_->edges, "[SolidMesh::nb_edges] Edges are not enabled.")
            .vertices.size());
}
template <index_t dimension>
std::array<index_t, 2> SolidMesh<dimension>::edge_vertices(index_t edge) const {
    // Only enablement is checked. The edge index is used as given.
    return enabled(impl_->edges,
                   "[SolidMesh::edge_vertices] Edges are not enabled.")
        .vertices[edge];
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::edge_from_vertices(
    const std::array<index_t, 2>& vertices) const {
    const auto& edges = enabled(
        impl_->edges, "[SolidMesh::edge_from_vertices] Edges are not enabled.");
    // Throws when edges are disabled; otherwise the lookup is done by the unique edge index.
    return edges.find(vertices);
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::edge_attribute_manager() const {
    // The call is made only for its throw; the manager is read directly afterwards.
    enabled(impl_->edges,
            "[SolidMesh::edge_attribute_manager] Edges are not enabled.");
    return impl_->edges->attributes;
}
template <index_t dimension>
bool SolidMesh<dimension>::are_facets_enabled() const {
    return static_cast<bool>(impl_->facets);
}
template <index_t dimension>
void SolidMesh<dimension>::enable_facets() const {
    if (!impl_->facets) {
        impl_->build_facets(this->nb_vertices());
    }
}
template <index_t dimension>
void SolidMesh<dimension>::disable_facets() const {
    impl_->facets.reset();
}
template <index_t dimension>
index_t SolidMesh<dimension>::nb_facets() const {
    return static_cast<index_t>(
        enabled(impl_->facets, "[SolidMesh::nb_facets] Facets are not enabled.")
            .vertices.size());
}
template <index_t dimension>
PolyhedronFacetVertices SolidMesh<dimension>::facet_vertices(
    index_t facet) const {
    // Stored facets are padded to four entries with NO_ID. Dropping the padding gives a triangle 3
    // vertices.
    const auto& stored =
        enabled(impl_->facets,
                "[SolidMesh::facet_vertices] Facets are not enabled.")
            .vertices[facet];
    PolyhedronFacetVertices result;
    for (const auto v : stored) {
        if (v != NO_ID) {
            result.push_back(v);
        }
    }
    return result;
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::facet_from_vertices(
    absl::Span<const index_t> vertices) const {
    const auto& facets =
        enabled(impl_->facets,
                "[SolidMesh::facet_from_vertices] Facets are not enabled.");
    // Every facet in the table has 3 or 4 corners, so other sizes return nullopt without a lookup.
    // Disabled facets still throw first.
    if (vertices.size() < 3 || vertices.size() > 4) {
        return std::nullopt;
    }
    // Pads the list the same way for_each_facet pads the facets it stores.
    detail::FacetKey stored{NO_ID, NO_ID, NO_ID, NO_ID};
    std::copy(vertices.begin(), vertices.end(), stored.begin());
    return facets.find(stored);
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::facet_attribute_manager() const {
    enabled(impl_->facets,
            "[SolidMesh::facet_attribute_manager] Facets are not enabled.");
    return impl_->facets->attributes;
}

// Only the 3D solid is instantiated. area_vector and polyhedron_volume work in Vector<3>.
template class QUARN_MESH_API SolidMesh<3>;

}  // namespace quarn
