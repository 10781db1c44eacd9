// SPDX-License-Identifier: MIT
// Builder of graphs: edge creation and deletion, isolated vertices.
#pragma once

#include <memory>
#include <vector>

#include <quarn/mesh/builder/vertex_set_builder.hpp>
#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/graph.hpp>

namespace quarn {

/// Edits a Graph (and, through EdgedCurveBuilder, an EdgedCurve).
class QUARN_MESH_API GraphBuilder : public VertexSetBuilder {
public:
    ~GraphBuilder() override;

    static std::unique_ptr<GraphBuilder> create(Graph& mesh);

    /// Appends an edge from v0 to v1; returns its index. Throws
    /// OpenQuarnException if a vertex does not exist.
    index_t create_edge(index_t v0, index_t v1);
    /// Reserves room for nb more edges.
    void reserve_edges(index_t nb);
    /// Changes the vertex at one end (0 or 1) of an edge. Throws
    /// OpenQuarnException for a missing edge, end or vertex.
    void set_edge_vertex(const EdgeVertex& edge_vertex, index_t v);
    /// Deletes the flagged edges (one flag per edge), compacts the edge
    /// attributes and returns the old-to-new mapping (NO_ID if deleted).
    std::vector<index_t> delete_edges(const std::vector<bool>& to_delete);
    /// Deletes the vertices used by no edge; returns the vertex mapping.
    std::vector<index_t> delete_isolated_vertices();

protected:
    explicit GraphBuilder(Graph& mesh);

private:
    void update_element_vertices(
        const std::vector<bool>& to_delete,
        const std::vector<index_t>& old_to_new) override;

    Graph& graph_;
};

/// Edits an EdgedCurve<dimension>: GraphBuilder plus vertex positions.
template <index_t dimension>
class QUARN_MESH_API EdgedCurveBuilder : public GraphBuilder {
public:
    ~EdgedCurveBuilder() override;

    static std::unique_ptr<EdgedCurveBuilder> create(
        EdgedCurve<dimension>& mesh);

    index_t create_point(const Point<dimension>& point);
    /// Moves vertex v; throws OpenQuarnException if it does not exist.
    void set_point(index_t v, const Point<dimension>& point);

protected:
    explicit EdgedCurveBuilder(EdgedCurve<dimension>& mesh);

private:
    EdgedCurve<dimension>& curve_;
};

using EdgedCurveBuilder2D = EdgedCurveBuilder<2>;
using EdgedCurveBuilder3D = EdgedCurveBuilder<3>;

}  // namespace quarn
