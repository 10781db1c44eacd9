// SPDX-License-Identifier: MIT
// Tests of graphs and edged curves: edges around vertices, deletions with
// attributes, isolated vertices.
#include "quarn/mesh/edged_curve.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/builder/graph_builder.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

/// A star of three edges around vertex 0 plus the edge (2, 3).
std::unique_ptr<EdgedCurve<3>> star() {
    // Vertex 4 is never joined by an edge, so the tests below always start with one isolated
    // vertex; edge e keeps its two vertices in argument order, so edge 1 has vertex 2 as end 0 and
    // vertex 0 as end 1.
    auto curve = EdgedCurve<3>::create();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1., 0., 0.}});
    builder->create_point(Point<3>{{0., 2., 0.}});
    builder->create_point(Point<3>{{0., 2., 3.}});
    builder->create_point(Point<3>{{9., 9., 9.}});
    builder->create_edge(0, 1);
    builder->create_edge(2, 0);
    builder->create_edge(2, 3);
    builder->create_edge(3, 0);
    return curve;
}

TEST(EdgedCurve, ListsEdgesAroundVerticesInCreationOrder) {
    const auto curve = star();
    EXPECT_EQ(curve->nb_edges(), 4u);
    // Entries are {edge, end} pairs in edge creation order: vertex 0 is end 0 of edge 0 and end 1
    // of edges 1 and 3.
    EXPECT_EQ(curve->edges_around_vertex(0),
              (EdgesAroundVertex{{0, 0}, {1, 1}, {3, 1}}));
    // Vertex 2 is end 0 of both edges 1 (2, 0) and 2 (2, 3).
    EXPECT_EQ(curve->edges_around_vertex(2),
              (EdgesAroundVertex{{1, 0}, {2, 0}}));
    EXPECT_TRUE(curve->edges_around_vertex(4).empty());
    // Each listed end must lead back to the vertex it was listed under, so the lists and
    // edge_vertex agree for every vertex, including the empty list of vertex 4.
    for (index_t v = 0; v < curve->nb_vertices(); ++v) {
        for (const auto& ev : curve->edges_around_vertex(v)) {
            EXPECT_EQ(curve->edge_vertex(ev), v);
        }
    }
    // Edge 1 was created as (2, 0) yet is found from (0, 2); vertices 1 and 2 share no edge, so
    // the lookup is empty.
    EXPECT_EQ(curve->edge_from_vertices(0, 2), 1u);
    EXPECT_FALSE(curve->edge_from_vertices(1, 2));
    // Edge 2 runs from (0, 2, 0) to (0, 2, 3): length 3.
    EXPECT_DOUBLE_EQ(curve->edge_length(2), 3.);
    // The midpoint of (0, 0, 0) and (1, 0, 0).
    EXPECT_EQ(curve->edge_barycenter(0), (Point<3>{{0.5, 0., 0.}}));
}

TEST(EdgedCurve, EdgeDeletionKeepsAttributesAndLists) {
    auto curve = star();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    // Each edge's length is stored so that after the deletion a value can be matched against the
    // geometry of the edge it now belongs to.
    auto length =
        curve->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("length", 0.);
    for (index_t e = 0; e < curve->nb_edges(); ++e) {
        length->set_value(e, curve->edge_length(e));
    }
    // The mask removes edge 1 only; the mapping gives each old edge its new index, so edges 2 and
    // 3 move down to 1 and 2.
    const auto mapping = builder->delete_edges({false, true, false, false});
    EXPECT_EQ(mapping, (std::vector<index_t>{0, NO_ID, 1, 2}));
    ASSERT_EQ(curve->nb_edges(), 3u);
    // Every kept value still equals its edge's length, so attribute values moved together with the
    // edges.
    for (index_t e = 0; e < curve->nb_edges(); ++e) {
        EXPECT_DOUBLE_EQ(length->value(e), curve->edge_length(e));
    }
    // The deleted edge 1 is gone from vertex 0's list and old edge 3 appears under its new index
    // 2.
    EXPECT_EQ(curve->edges_around_vertex(0),
              (EdgesAroundVertex{{0, 0}, {2, 1}}));
    EXPECT_EQ(curve->edge_vertices(1), (std::array<index_t, 2>{2, 3}));
}

TEST(EdgedCurve, DeletesIsolatedVerticesAndRenumbersEdges) {
    auto curve = star();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    // Removing edge (0, 1) leaves vertex 1 unused, next to vertex 4, which never had an edge.
    builder->delete_edges({true, false, false, false});
    // Old vertices 0, 2, 3 become 0, 1, 2; vertices 1 and 4 are dropped.
    const auto mapping = builder->delete_isolated_vertices();
    EXPECT_EQ(mapping, (std::vector<index_t>{0, NO_ID, 1, 2, NO_ID}));
    EXPECT_EQ(curve->nb_vertices(), 3u);
    // Old edge 1 (2, 0) is now edge 0 with its vertices renumbered: 2 becomes 1, giving (1, 0).
    EXPECT_EQ(curve->edge_vertices(0), (std::array<index_t, 2>{1, 0}));
    // Old edge 3 (3, 0) is now edge 2; vertex 3 became 2.
    EXPECT_EQ(curve->edge_vertices(2), (std::array<index_t, 2>{2, 0}));
    // The point moves with its vertex: old vertex 3 at (0, 2, 3) is now vertex 2.
    EXPECT_EQ(curve->point(2), (Point<3>{{0., 2., 3.}}));
    EXPECT_EQ(curve->edges_around_vertex(0).size(), 2u);
}

TEST(EdgedCurve, RefusesToDeleteAVertexInUse) {
    auto curve = star();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    // Vertex 1 is still end 1 of edge 0, so the deletion is refused and the message names both.
    test::expect_error_start(
        [&] {
            builder->delete_vertices({false, true, false, false, false});
        },
        "[GraphBuilder::delete_vertices] Vertex 1 is still used by edge 0");
    // Star has five vertices (0 to 4), so an edge to vertex 7 is rejected.
    test::expect_error_start(
        [&] { builder->create_edge(0, 7); },
        "[GraphBuilder::create_edge] Vertex 7 does not exist (there are 5).");
}

TEST(EdgedCurve, MovesAnEdgeEndBetweenVertexLists) {
    auto curve = star();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    // {0, 1} is end 1 of edge 0, which was vertex 1; moving it to vertex 4 must take the edge off
    // vertex 1's list and add it to vertex 4's.
    builder->set_edge_vertex({0, 1}, 4);
    EXPECT_EQ(curve->edges_around_vertex(1).size(), 0u);
    EXPECT_EQ(curve->edges_around_vertex(4), (EdgesAroundVertex{{0, 1}}));
    EXPECT_TRUE(curve->is_vertex_isolated(1));
}

}  // namespace
}  // namespace quarn
