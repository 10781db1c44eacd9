// SPDX-License-Identifier: MIT
// Graphs: vertices joined by edges, with the edges around each vertex.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <quarn/mesh/mesh_element.hpp>
#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

class GraphBuilder;

/// Vertices and edges between them, without positions.
class QUARN_MESH_API Graph : public VertexSet {
public:
    ~Graph() override;

    static std::unique_ptr<Graph> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

    index_t nb_edges() const;
    /// Vertex at end edge_vertex.vertex_id (0 or 1) of the edge.
    index_t edge_vertex(const EdgeVertex& edge_vertex) const;
    std::array<index_t, 2> edge_vertices(index_t edge) const;
    /// The edge ends at vertex v, in edge creation order.
    EdgesAroundVertex edges_around_vertex(index_t v) const;
    /// An edge joining the two vertices (either direction), if any.
    std::optional<index_t> edge_from_vertices(index_t v0, index_t v1) const;
    bool is_vertex_isolated(index_t v) const;
    AttributeManager& edge_attribute_manager() const;

protected:
    Graph();

private:
    friend class GraphBuilder;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
