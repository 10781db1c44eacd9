// SPDX-License-Identifier: MIT
// Builders of surface meshes: polygons, their corners and adjacencies,
// deletions that keep every attribute aligned.
#pragma once

#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <quarn/mesh/builder/vertex_set_builder.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {

/// Edits a SurfaceMesh<dimension>.
template <index_t dimension>
class QUARN_MESH_API SurfaceMeshBuilder : public VertexSetBuilder {
public:
    ~SurfaceMeshBuilder() override;

    /// The builder registered for the mesh's type (see MeshBuilderFactory).
    static std::unique_ptr<SurfaceMeshBuilder> create(
        SurfaceMesh<dimension>& mesh);

    index_t create_point(const Point<dimension>& point);
    /// Moves vertex v; throws OpenQuarnException if it does not exist.
    void set_point(index_t v, const Point<dimension>& point);

    /// Appends a polygon on existing vertices; returns its index. Throws
    /// OpenQuarnException for fewer than three corners, a missing vertex or
    /// a polygon kind the mesh type does not accept.
    index_t create_polygon(absl::Span<const index_t> vertices);
    void reserve_polygons(index_t nb);
    /// Replaces the vertex at a corner; adjacencies are not updated.
    /// This and the calls below throw OpenQuarnException for a polygon,
    /// corner, edge or vertex that does not exist.
    void set_polygon_vertex(const PolygonVertex& polygon_vertex, index_t v);
    void set_polygon_adjacent(const PolygonEdge& polygon_edge,
                              index_t adjacent);
    void unset_polygon_adjacent(const PolygonEdge& polygon_edge);
    /// Pairs the polygon edges that share their two vertices (edges shared
    /// by more than two polygons stay on the border).
    void compute_polygon_adjacencies();
    /// The same among the listed polygons only.
    void compute_polygon_adjacencies(absl::Span<const index_t> polygons);
    /// Deletes the flagged polygons (one flag per polygon), compacts the
    /// polygon attributes, unsets adjacencies towards deleted polygons and
    /// returns the old-to-new mapping (NO_ID if deleted).
    std::vector<index_t> delete_polygons(const std::vector<bool>& to_delete);
    /// Deletes the vertices used by no polygon; returns the vertex mapping.
    std::vector<index_t> delete_isolated_vertices();
    /// Links vertex v to no corner / to the given corner (the start of
    /// polygons_around_vertex).
    void disassociate_polygon_vertex_to_vertex(index_t v);
    void associate_polygon_vertex_to_vertex(const PolygonVertex& polygon_vertex,
                                            index_t v);

protected:
    explicit SurfaceMeshBuilder(SurfaceMesh<dimension>& mesh);

private:
    virtual void check_polygon(absl::Span<const index_t> vertices) const;
    void update_element_vertices(
        const std::vector<bool>& to_delete,
        const std::vector<index_t>& old_to_new) override;

    SurfaceMesh<dimension>& surface_;
};

/// Edits a PolygonalSurface<dimension>.
template <index_t dimension>
class QUARN_MESH_API PolygonalSurfaceBuilder
    : public SurfaceMeshBuilder<dimension> {
public:
    ~PolygonalSurfaceBuilder() override;

    static std::unique_ptr<PolygonalSurfaceBuilder> create(
        PolygonalSurface<dimension>& mesh);

protected:
    explicit PolygonalSurfaceBuilder(PolygonalSurface<dimension>& mesh);
};

/// Edits a TriangulatedSurface<dimension>: polygons must be triangles.
template <index_t dimension>
class QUARN_MESH_API TriangulatedSurfaceBuilder
    : public SurfaceMeshBuilder<dimension> {
public:
    ~TriangulatedSurfaceBuilder() override;

    static std::unique_ptr<TriangulatedSurfaceBuilder> create(
        TriangulatedSurface<dimension>& mesh);

    index_t create_triangle(const std::array<index_t, 3>& vertices);

protected:
    explicit TriangulatedSurfaceBuilder(TriangulatedSurface<dimension>& mesh);

private:
    void check_polygon(absl::Span<const index_t> vertices) const override;
};

using SurfaceMeshBuilder2D = SurfaceMeshBuilder<2>;
using SurfaceMeshBuilder3D = SurfaceMeshBuilder<3>;
using PolygonalSurfaceBuilder2D = PolygonalSurfaceBuilder<2>;
using PolygonalSurfaceBuilder3D = PolygonalSurfaceBuilder<3>;
using TriangulatedSurfaceBuilder2D = TriangulatedSurfaceBuilder<2>;
using TriangulatedSurfaceBuilder3D = TriangulatedSurfaceBuilder<3>;

}  // namespace quarn
