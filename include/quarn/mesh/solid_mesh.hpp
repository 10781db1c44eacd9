// SPDX-License-Identifier: MIT
// Solid meshes: tetrahedra, hexahedra, prisms and pyramids on positioned
// vertices, with facet adjacencies and optional unique edges and facets.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/mesh_element.hpp>
#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

template <index_t dimension>
class SolidMeshBuilder;

/// Polyhedra stored in flat arrays. Local numbering: a tetrahedron's facet
/// f is opposite its vertex f; a hexahedron has 0-3 counter-clockwise on
/// one face and 4-7 above them (i + 4 joined to i); a prism 0-2 and 3-5; a
/// pyramid its base 0-3 and apex 4. Facet corners turn so that the
/// right-hand normal points into the polyhedron when it is well oriented.
template <index_t dimension>
class QUARN_MESH_API SolidMesh : public VertexSet {
public:
    ~SolidMesh() override;

    const Point<dimension>& point(index_t v) const;
    BoundingBox<dimension> bounding_box() const;

    index_t nb_polyhedra() const;
    PolyhedronType polyhedron_type(index_t polyhedron) const;
    local_index_t nb_polyhedron_vertices(index_t polyhedron) const;
    local_index_t nb_polyhedron_facets(index_t polyhedron) const;
    local_index_t nb_polyhedron_facet_vertices(
        const PolyhedronFacet& facet) const;
    index_t polyhedron_vertex(const PolyhedronVertex& polyhedron_vertex) const;
    PolyhedronVertices polyhedron_vertices(index_t polyhedron) const;
    /// Local index in the polyhedron of a facet's vertex.
    local_index_t polyhedron_facet_vertex_id(
        const PolyhedronFacetVertex& facet_vertex) const;
    index_t polyhedron_facet_vertex(
        const PolyhedronFacetVertex& facet_vertex) const;
    PolyhedronFacetVertices polyhedron_facet_vertices(
        const PolyhedronFacet& facet) const;
    PolyhedronFacetsVertices polyhedron_facets_vertices(
        index_t polyhedron) const;
    /// The local edges of the polyhedron as pairs of vertex indices.
    absl::InlinedVector<std::array<index_t, 2>, 12> polyhedron_edges_vertices(
        index_t polyhedron) const;
    /// Local index of vertex v in the polyhedron, if it is one of its.
    std::optional<local_index_t> vertex_in_polyhedron(index_t polyhedron,
                                                      index_t v) const;
    std::optional<index_t> polyhedron_adjacent(
        const PolyhedronFacet& facet) const;
    /// The adjacent polyhedron's facet made of the same vertices.
    std::optional<PolyhedronFacet> polyhedron_adjacent_facet(
        const PolyhedronFacet& facet) const;
    bool is_polyhedron_facet_on_border(const PolyhedronFacet& facet) const;
    /// The polyhedra at vertex v, found from the polyhedron linked to v
    /// through the facet adjacencies (compute them first).
    PolyhedraAroundVertex polyhedra_around_vertex(index_t v) const;
    /// The polyhedra that have both vertices (the edge's ends), found among
    /// the polyhedra around the first one.
    PolyhedraAroundEdge polyhedra_around_edge(
        const std::array<index_t, 2>& edge_vertices) const;
    /// The local vertex linked to v (NO_ID polyhedron if none).
    const PolyhedronVertex& polyhedron_around_vertex(index_t v) const;
    /// The vertices joined to v by an edge of the polyhedra around v, each
    /// once, in increasing index order; empty for a vertex linked to no
    /// polyhedron (see polyhedron_around_vertex).
    /// Needs the facet adjacencies, as polyhedra_around_vertex does: throws
    /// OpenQuarnException if the mesh has polyhedra but its adjacencies were
    /// never computed nor set through the builder.
    VerticesAroundVertex vertices_around_vertex(index_t v) const;
    /// Whether v lies on a polyhedron facet without adjacent polyhedron (a
    /// facet shared by three polyhedra or more counts, as it stays unpaired);
    /// false for a vertex linked to no polyhedron. Throws as
    /// vertices_around_vertex.
    bool is_vertex_on_border(index_t v) const;

    Point<dimension> polyhedron_barycenter(index_t polyhedron) const;
    Point<dimension> polyhedron_facet_barycenter(
        const PolyhedronFacet& facet) const;
    /// Unit normal of the facet by the right-hand rule over its corners,
    /// pointing into a well-oriented polyhedron; nothing if degenerate.
    std::optional<Vector<dimension>> polyhedron_facet_normal(
        const PolyhedronFacet& facet) const;
    /// Signed volume, positive for a well-oriented polyhedron.
    double polyhedron_volume(index_t polyhedron) const;
    /// The four corner positions of tetrahedron t, in local order.
    std::array<Point<dimension>, 4> tetrahedron(index_t t) const;

    AttributeManager& polyhedron_attribute_manager() const;

    /// Unique edges, once enabled, follow every edit of the polyhedra: new
    /// edges are appended, unused ones deleted with their attributes.
    bool are_edges_enabled() const;
    void enable_edges() const;
    void disable_edges() const;
    /// Throw OpenQuarnException if the edges are not enabled.
    index_t nb_edges() const;
    std::array<index_t, 2> edge_vertices(index_t edge) const;
    std::optional<index_t> edge_from_vertices(
        const std::array<index_t, 2>& vertices) const;
    AttributeManager& edge_attribute_manager() const;

    /// Unique facets, the same way as the edges. A facet keeps the corner
    /// order of the polyhedron facet that created it.
    bool are_facets_enabled() const;
    void enable_facets() const;
    void disable_facets() const;
    index_t nb_facets() const;
    PolyhedronFacetVertices facet_vertices(index_t facet) const;
    /// The facet made of these vertices, in any order.
    std::optional<index_t> facet_from_vertices(
        absl::Span<const index_t> vertices) const;
    AttributeManager& facet_attribute_manager() const;

protected:
    SolidMesh();

private:
    friend class SolidMeshBuilder<dimension>;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using SolidMesh3D = SolidMesh<3>;

}  // namespace quarn
