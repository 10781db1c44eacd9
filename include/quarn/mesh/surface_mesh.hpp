// SPDX-License-Identifier: MIT
// Surface meshes: polygons on positioned vertices, with their adjacencies
// across edges and the polygons around each vertex.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/mesh_element.hpp>
#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

template <index_t dimension>
class SurfaceMeshBuilder;

/// Polygons stored in flat arrays. Edge e of a polygon goes from its corner
/// e to corner e + 1 (cyclically); adjacencies are per polygon edge.
template <index_t dimension>
class QUARN_MESH_API SurfaceMesh : public VertexSet {
public:
    ~SurfaceMesh() override;

    const Point<dimension>& point(index_t v) const;
    BoundingBox<dimension> bounding_box() const;

    index_t nb_polygons() const;
    local_index_t nb_polygon_vertices(index_t polygon) const;
    /// Vertex at a polygon corner.
    index_t polygon_vertex(const PolygonVertex& polygon_vertex) const;
    PolygonVertices polygon_vertices(index_t polygon) const;
    /// Vertices of edge edge_id: corners edge_id and edge_id + 1.
    std::array<index_t, 2> polygon_edge_vertices(
        const PolygonEdge& polygon_edge) const;
    /// Corner of the polygon at vertex v, if v is one of its vertices.
    std::optional<local_index_t> vertex_in_polygon(index_t polygon,
                                                   index_t v) const;
    /// Polygon across the edge, if set.
    std::optional<index_t> polygon_adjacent(
        const PolygonEdge& polygon_edge) const;
    /// The adjacent polygon's edge that shares the edge's two vertices.
    std::optional<PolygonEdge> polygon_adjacent_edge(
        const PolygonEdge& polygon_edge) const;
    bool is_edge_on_border(const PolygonEdge& polygon_edge) const;
    /// The corners at vertex v, found from the polygon linked to v through
    /// the adjacencies (compute them first); empty for an isolated vertex.
    PolygonsAroundVertex polygons_around_vertex(index_t v) const;
    /// The corner linked to vertex v (NO_ID polygon if none).
    const PolygonVertex& polygon_around_vertex(index_t v) const;

    Point<dimension> polygon_barycenter(index_t polygon) const;
    /// Unit normal by the right-hand rule over the corners (z axis for 2D
    /// meshes, up for counter-clockwise); nothing for a degenerate polygon
    /// or one with a non-finite corner.
    std::optional<Vector<3>> polygon_normal(index_t polygon) const;
    /// Unit mean of the normals of the polygons around v, if not zero.
    std::optional<Vector<3>> polygon_vertex_normal(index_t v) const;
    /// Unsigned area of the polygon.
    double polygon_area(index_t polygon) const;
    double edge_length(const PolygonEdge& polygon_edge) const;

    AttributeManager& polygon_attribute_manager() const;

protected:
    SurfaceMesh();

private:
    friend class SurfaceMeshBuilder<dimension>;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using SurfaceMesh2D = SurfaceMesh<2>;
using SurfaceMesh3D = SurfaceMesh<3>;

}  // namespace quarn
