// SPDX-License-Identifier: MIT
// Builders of graphs and edged curves: edge creation and deletion, moving an
// edge end between vertex lists, isolated vertices, and curve positions.
#include "quarn/mesh/builder/graph_builder.hpp"

#include "../graph_impl.hpp"

namespace quarn {

// Keeps a second reference to the same mesh, typed as a Graph, so the edge storage in its impl can
// be reached. The base builder works on that mesh as a vertex set.
GraphBuilder::GraphBuilder(Graph& mesh)
    : VertexSetBuilder{mesh}, graph_(mesh) {}
GraphBuilder::~GraphBuilder() = default;

std::unique_ptr<GraphBuilder> GraphBuilder::create(Graph& mesh) {
    return std::unique_ptr<GraphBuilder>{new GraphBuilder{mesh}};
}

// Both ends are checked against the current vertex count before anything is appended, so a bad
// index throws and the graph is left unchanged. The new id is the edge count before the append:
// with 5 edges it returns 5, and the two ends take slots 10 and 11.
index_t GraphBuilder::create_edge(index_t v0, index_t v1) {
    const auto nb_vertices = graph_.nb_vertices();
    detail::check_index("[GraphBuilder::create_edge]", "Vertex", v0,
                        nb_vertices);
    detail::check_index("[GraphBuilder::create_edge]", "Vertex", v1,
                        nb_vertices);
    auto& impl = *graph_.impl_;
    const auto edge = static_cast<index_t>(impl.edges.size());
    impl.edges.push_back({v0, v1});
    // Each end has its own next entry, starting at NO_ID before it is linked to its vertex. The
    // slot is 2 * edge + end, the same formula set_edge_vertex uses.
    impl.next.resize(impl.next.size() + 2, NO_ID);
    impl.link(2 * edge, v0);
    impl.link(2 * edge + 1, v1);
    // Grows the edge attributes to edge + 1 elements so they stay indexed like the edges.
    impl.edge_attributes.resize(edge + 1);
    return edge;
}

// Reserves capacity for nb more edges and twice as many end slots; sizes and contents do not
// change.
void GraphBuilder::reserve_edges(index_t nb) {
    auto& impl = *graph_.impl_;
    impl.edges.reserve(impl.edges.size() + nb);
    impl.next.reserve(impl.next.size() + 2 * size_t{nb});
    impl.edge_attributes.reserve(static_cast<index_t>(impl.edges.size() + nb));
}

// The slot is unlinked from its current vertex before the stored end is overwritten, then linked
// to v. Unlinking after the assignment would pass v instead of the old vertex.
void GraphBuilder::set_edge_vertex(const EdgeVertex& edge_vertex, index_t v) {
    auto& impl = *graph_.impl_;
    detail::check_index("[GraphBuilder::set_edge_vertex]", "Edge",
                        edge_vertex.edge_id, graph_.nb_edges());
    detail::check_index("[GraphBuilder::set_edge_vertex]", "Edge end",
                        edge_vertex.vertex_id, 2);
    detail::check_index("[GraphBuilder::set_edge_vertex]", "Vertex", v,
                        graph_.nb_vertices());
    const auto slot = 2 * edge_vertex.edge_id + edge_vertex.vertex_id;
    auto& end = impl.edges[edge_vertex.edge_id][edge_vertex.vertex_id];
    impl.unlink(slot, end);
    end = v;
    impl.link(slot, v);
}

// to_delete holds one flag per edge. The returned map gives each old edge its new id, or NO_ID if
// it was deleted. If no flag is set, the map is returned and nothing changes.
std::vector<index_t> GraphBuilder::delete_edges(
    const std::vector<bool>& to_delete) {
    auto& impl = *graph_.impl_;
    detail::check_flags("[GraphBuilder::delete_edges]", to_delete,
                        graph_.nb_edges());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    // Kept edges move down in order, so false, true, false moves edge 2 to position 1.
    index_t nb_kept{0};
    for (index_t e = 0; e < old_to_new.size(); ++e) {
        if (old_to_new[e] != NO_ID) {
            impl.edges[nb_kept++] = impl.edges[e];
        }
    }
    impl.edges.resize(nb_kept);
    impl.edge_attributes.delete_elements(to_delete);
    // Compaction shifts every end slot 2 * e + end, so the end lists are rebuilt from the
    // compacted edges rather than patched.
    impl.rebuild_lists();
    return old_to_new;
}

// Flags each vertex the graph reports as isolated and returns the old-to-new vertex map from
// delete_vertices.
std::vector<index_t> GraphBuilder::delete_isolated_vertices() {
    std::vector<bool> isolated(graph_.nb_vertices(), false);
    for (index_t v = 0; v < isolated.size(); ++v) {
        isolated[v] = graph_.is_vertex_isolated(v);
    }
    return delete_vertices(isolated);
}

// Every edge is checked before any edge is renumbered, so refusing a vertex that is still an edge
// end leaves the edges unchanged.
void GraphBuilder::update_element_vertices(
    const std::vector<bool>& to_delete,
    const std::vector<index_t>& old_to_new) {
    auto& impl = *graph_.impl_;
    for (index_t e = 0; e < impl.edges.size(); ++e) {
        for (const auto v : impl.edges[e]) {
            if (to_delete[v]) {
                throw OpenQuarnException{
                    "[GraphBuilder::delete_vertices] Vertex ", v,
                    " is still used by edge ", e, "; delete the edge first."};
            }
        }
    }
    // No end maps to NO_ID here, because edges using deleted vertices were rejected above.
    for (auto& edge : impl.edges) {
        edge = {old_to_new[edge[0]], old_to_new[edge[1]]};
    }
}

template <index_t dimension>
EdgedCurveBuilder<dimension>::EdgedCurveBuilder(EdgedCurve<dimension>& mesh)
    : GraphBuilder{mesh}, curve_(mesh) {}
template <index_t dimension>
EdgedCurveBuilder<dimension>::~EdgedCurveBuilder() = default;

QUARN_DEFINE_MESH_BUILDER_CREATE(EdgedCurveBuilder, EdgedCurve)
QUARN_DEFINE_POINT_BUILDER(EdgedCurveBuilder, curve_)

template class QUARN_MESH_API EdgedCurveBuilder<2>;
template class QUARN_MESH_API EdgedCurveBuilder<3>;

}  // namespace quarn
