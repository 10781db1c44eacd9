// SPDX-License-Identifier: MIT
// Graphs: edges between vertices and the edges around each vertex.
#include "quarn/mesh/graph.hpp"

#include <algorithm>

#include "graph_impl.hpp"

namespace quarn {

// Not defaulted inline because Impl is incomplete in the header.
Graph::Graph()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
Graph::~Graph() = default;

std::unique_ptr<Graph> Graph::create() {
    return std::unique_ptr<Graph>{new Graph};
}
std::string Graph::type_name_static() { return "Graph"; }
std::string Graph::type_name() const { return type_name_static(); }
std::string Graph::native_extension() const { return "qn_grp"; }

index_t Graph::nb_edges() const {
    return static_cast<index_t>(impl_->edges.size());
}

index_t Graph::edge_vertex(const EdgeVertex& edge_vertex) const {
    QUARN_ASSERT(edge_vertex.edge_id < nb_edges() && edge_vertex.vertex_id < 2);
    return impl_->edges[edge_vertex.edge_id][edge_vertex.vertex_id];
}

std::array<index_t, 2> Graph::edge_vertices(index_t edge) const {
    QUARN_ASSERT(edge < nb_edges());
    return impl_->edges[edge];
}

// Edge ends are numbered 2e and 2e + 1, so slot / 2 is the edge and slot % 2 is the end that
// touches v. For example, slot 7 gives edge 3, end 1.
EdgesAroundVertex Graph::edges_around_vertex(index_t v) const {
    QUARN_ASSERT(v < nb_vertices());
    EdgesAroundVertex result;
    for (auto slot = impl_->heads->value(v); slot != NO_ID;
         slot = impl_->next[slot]) {
        result.emplace_back(slot / 2, static_cast<local_index_t>(slot % 2));
    }
    // The list is filled at its head: reverse it into creation order.
    std::reverse(result.begin(), result.end());
    return result;
}

// Only the list of v0 is walked, and the first match is returned. Because link pushes at the head,
// that match is the most recently linked edge between the two vertices.
std::optional<index_t> Graph::edge_from_vertices(index_t v0, index_t v1) const {
    for (auto slot = impl_->heads->value(v0); slot != NO_ID;
         slot = impl_->next[slot]) {
        // 1 - slot % 2 selects the opposite end of the same edge, which is compared with v1.
        if (impl_->edges[slot / 2][1 - slot % 2] == v1) {
            return slot / 2;
        }
    }
    return std::nullopt;
}

// A vertex is isolated when its list head is NO_ID, meaning no edge end is linked to it.
bool Graph::is_vertex_isolated(index_t v) const {
    return impl_->heads->value(v) == NO_ID;
}

AttributeManager& Graph::edge_attribute_manager() const {
    return impl_->edge_attributes;
}

}  // namespace quarn
