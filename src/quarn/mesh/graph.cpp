// Graphs, edged curves and their builders. The edges around a vertex form
// an intrusive list through the edge ends: one head per vertex, one "next"
// per edge end, so that no vertex owns a heap allocation.
#include "quarn/mesh/graph.hpp"

#include <algorithm>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/edged_curve.hpp>

#include "mesh_points.hpp"

namespace quarn {
namespace {
constexpr const char* EDGE_AROUND_VERTEX_NAME = "edge_around_vertex";
}

class Graph::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : heads{vertex_attributes
                    .find_or_create_attribute<VariableAttribute, index_t>(
                        EDGE_AROUND_VERTEX_NAME, NO_ID)} {}

    void link(index_t slot, index_t v) {
        next[slot] = heads->value(v);
        heads->set_value(v, slot);
    }
    void unlink(index_t slot, index_t v) {
        auto current = heads->value(v);
        if (current == slot) {
            heads->set_value(v, next[slot]);
            return;
        }
        while (current != NO_ID) {
            if (next[current] == slot) {
                next[current] = next[slot];
                return;
            }
            current = next[current];
        }
    }
    void rebuild_lists() {
        heads->fill(NO_ID);
        next.assign(2 * edges.size(), NO_ID);
        for (index_t e = 0; e < edges.size(); ++e) {
            link(2 * e, edges[e][0]);
            link(2 * e + 1, edges[e][1]);
        }
    }

    std::vector<std::array<index_t, 2>> edges;
    std::vector<index_t> next;
    std::shared_ptr<VariableAttribute<index_t>> heads;
    AttributeManager edge_attributes;
};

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

std::optional<index_t> Graph::edge_from_vertices(index_t v0, index_t v1) const {
    for (auto slot = impl_->heads->value(v0); slot != NO_ID;
         slot = impl_->next[slot]) {
        if (impl_->edges[slot / 2][1 - slot % 2] == v1) {
            return slot / 2;
        }
    }
    return std::nullopt;
}

bool Graph::is_vertex_isolated(index_t v) const {
    return impl_->heads->value(v) == NO_ID;
}

AttributeManager& Graph::edge_attribute_manager() const {
    return impl_->edge_attributes;
}

GraphBuilder::GraphBuilder(Graph& mesh)
    : VertexSetBuilder{mesh}, graph_(mesh) {}
GraphBuilder::~GraphBuilder() = default;

std::unique_ptr<GraphBuilder> GraphBuilder::create(Graph& mesh) {
    return std::unique_ptr<GraphBuilder>{new GraphBuilder{mesh}};
}

index_t GraphBuilder::create_edge(index_t v0, index_t v1) {
    const auto nb_vertices = graph_.nb_vertices();
    detail::check_index("[GraphBuilder::create_edge]", "Vertex", v0,
                        nb_vertices);
    detail::check_index("[GraphBuilder::create_edge]", "Vertex", v1,
                        nb_vertices);
    auto& impl = *graph_.impl_;
    const auto edge = static_cast<index_t>(impl.edges.size());
    impl.edges.push_back({v0, v1});
    impl.next.resize(impl.next.size() + 2, NO_ID);
    impl.link(2 * edge, v0);
    impl.link(2 * edge + 1, v1);
    impl.edge_attributes.resize(edge + 1);
    return edge;
}

void GraphBuilder::reserve_edges(index_t nb) {
    auto& impl = *graph_.impl_;
    impl.edges.reserve(impl.edges.size() + nb);
    impl.next.reserve(impl.next.size() + 2 * size_t{nb});
    impl.edge_attributes.reserve(static_cast<index_t>(impl.edges.size() + nb));
}

void GraphBuilder::set_edge_vertex(const EdgeVertex& edge_vertex, index_t v) {
    auto& impl = *graph_.impl_;
    detail::check_index("[GraphBuilder::set_edge_vertex]", "Edge",
                        edge_vertex.edge_id, graph_.nb_edges());
    detail::check_index("[GraphBuilder::set_edge_vertex]", "Vertex", v,
                        graph_.nb_vertices());
    const auto slot = 2 * edge_vertex.edge_id + edge_vertex.vertex_id;
    auto& end = impl.edges[edge_vertex.edge_id][edge_vertex.vertex_id];
    impl.unlink(slot, end);
    end = v;
    impl.link(slot, v);
}

std::vector<index_t> GraphBuilder::delete_edges(
    const std::vector<bool>& to_delete) {
    auto& impl = *graph_.impl_;
    detail::check_flags("[GraphBuilder::delete_edges]", to_delete,
                        graph_.nb_edges());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    index_t nb_kept{0};
    for (index_t e = 0; e < old_to_new.size(); ++e) {
        if (old_to_new[e] != NO_ID) {
            impl.edges[nb_kept++] = impl.edges[e];
        }
    }
    impl.edges.resize(nb_kept);
    impl.edge_attributes.delete_elements(to_delete);
    impl.rebuild_lists();
    return old_to_new;
}

std::vector<index_t> GraphBuilder::delete_isolated_vertices() {
    std::vector<bool> isolated(graph_.nb_vertices(), false);
    for (index_t v = 0; v < isolated.size(); ++v) {
        isolated[v] = graph_.is_vertex_isolated(v);
    }
    return delete_vertices(isolated);
}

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
    for (auto& edge : impl.edges) {
        edge = {old_to_new[edge[0]], old_to_new[edge[1]]};
    }
}

template <index_t dimension>
class EdgedCurve<dimension>::Impl {
public:
    std::shared_ptr<VariableAttribute<Point<dimension>>> points;
};

template <index_t dimension>
EdgedCurve<dimension>::EdgedCurve() : impl_{std::make_unique<Impl>()} {
    impl_->points =
        detail::points_attribute<dimension>(this->vertex_attribute_manager());
}
template <index_t dimension>
EdgedCurve<dimension>::~EdgedCurve() = default;

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> EdgedCurve<dimension>::create() {
    return std::unique_ptr<EdgedCurve>{new EdgedCurve};
}
template <index_t dimension>
std::string EdgedCurve<dimension>::type_name_static() {
    return absl::StrCat("EdgedCurve", dimension, "D");
}
template <index_t dimension>
std::string EdgedCurve<dimension>::type_name() const {
    return type_name_static();
}
template <index_t dimension>
std::string EdgedCurve<dimension>::native_extension() const {
    return absl::StrCat("qn_edc", dimension, "d");
}
template <index_t dimension>
const Point<dimension>& EdgedCurve<dimension>::point(index_t v) const {
    return impl_->points->value(v);
}
template <index_t dimension>
BoundingBox<dimension> EdgedCurve<dimension>::bounding_box() const {
    return detail::points_bounding_box(*impl_->points);
}
template <index_t dimension>
double EdgedCurve<dimension>::edge_length(index_t edge) const {
    const auto vertices = edge_vertices(edge);
    return Vector<dimension>{point(vertices[0]), point(vertices[1])}.length();
}
template <index_t dimension>
Point<dimension> EdgedCurve<dimension>::edge_barycenter(index_t edge) const {
    const auto vertices = edge_vertices(edge);
    return (point(vertices[0]) + point(vertices[1])) * 0.5;
}

template <index_t dimension>
EdgedCurveBuilder<dimension>::EdgedCurveBuilder(EdgedCurve<dimension>& mesh)
    : GraphBuilder{mesh}, curve_(mesh) {}
template <index_t dimension>
EdgedCurveBuilder<dimension>::~EdgedCurveBuilder() = default;

template <index_t dimension>
std::unique_ptr<EdgedCurveBuilder<dimension>>
EdgedCurveBuilder<dimension>::create(EdgedCurve<dimension>& mesh) {
    return std::unique_ptr<EdgedCurveBuilder>{new EdgedCurveBuilder{mesh}};
}

template <index_t dimension>
index_t EdgedCurveBuilder<dimension>::create_point(
    const Point<dimension>& point) {
    const auto v = create_vertex();
    curve_.impl_->points->set_value(v, point);
    return v;
}

template <index_t dimension>
void EdgedCurveBuilder<dimension>::set_point(index_t v,
                                             const Point<dimension>& point) {
    detail::check_index("[EdgedCurveBuilder::set_point]", "Vertex", v,
                        curve_.nb_vertices());
    curve_.impl_->points->set_value(v, point);
}

template class QUARN_MESH_API EdgedCurve<2>;
template class QUARN_MESH_API EdgedCurve<3>;
template class QUARN_MESH_API EdgedCurveBuilder<2>;
template class QUARN_MESH_API EdgedCurveBuilder<3>;

}  // namespace quarn
