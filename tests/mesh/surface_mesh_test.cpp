// SPDX-License-Identifier: MIT
// Tests of triangulated and polygonal surfaces: adjacencies, polygons
// around vertices, normals and areas, deletions with attributes.
#include "quarn/mesh/surface_mesh.hpp"

#include <gtest/gtest.h>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

index_t nb_border_edges(const SurfaceMesh<3>& mesh) {
    index_t count{0};
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
            // A border edge has no adjacent polygon, so it belongs to just one polygon and is
            // counted once. The square's tests expect 8 here.
            count += mesh.is_edge_on_border({p, e}) ? 1 : 0;
        }
    }
    return count;
}

/// Every adjacency is mutual and joins the same two vertices in opposite
/// directions (consistently oriented neighbours).
void expect_conforming_adjacencies(const SurfaceMesh<3>& mesh) {
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
            const auto other = mesh.polygon_adjacent_edge({p, e});
            // An edge with no adjacent edge must also be reported as on the border, so the two
            // queries agree.
            if (!other) {
                EXPECT_TRUE(mesh.is_edge_on_border({p, e}));
                continue;
            }
            // Mutual adjacency: the edge found from (p, e) must lead back to polygon p.
            EXPECT_EQ(mesh.polygon_adjacent(*other), p);
            const auto mine = mesh.polygon_edge_vertices({p, e});
            const auto theirs = mesh.polygon_edge_vertices(*other);
            // Opposite direction: if this edge runs a→b, the neighbour's shared edge must run b→a.
            // Shared edges run this way when the neighbours are oriented the same way.
            EXPECT_EQ(mine[0], theirs[1]);
            EXPECT_EQ(mine[1], theirs[0]);
        }
    }
}

TEST(TriangulatedSurface, SquareHasConformingAdjacencies) {
    const auto mesh = test::triangulated_square();
    // The square is cut into 8 triangles, and 8 of their edges have no neighbour.
    EXPECT_EQ(mesh->nb_polygons(), 8u);
    EXPECT_EQ(mesh->type_name(), "TriangulatedSurface3D");
    EXPECT_EQ(nb_border_edges(*mesh), 8u);
    expect_conforming_adjacencies(*mesh);
}

TEST(TriangulatedSurface, FindsPolygonsAroundVertices) {
    const auto mesh = test::triangulated_square();
    // Expected number of triangles around each of the 9 vertices, indexed by vertex. The total is
    // 24, which is three corners for each of the 8 triangles. The centre vertex 4 touches 6.
    const std::array<size_t, 9> expected{2, 3, 1, 3, 6, 3, 1, 3, 2};
    for (index_t v = 0; v < 9; ++v) {
        const auto around = mesh->polygons_around_vertex(v);
        EXPECT_EQ(around.size(), expected[v]) << "vertex " << v;
        for (const auto& pv : around) {
            // Each PolygonVertex returned must really name v, not just some corner of a triangle
            // touching v.
            EXPECT_EQ(mesh->polygon_vertex(pv), v);
        }
    }
}

TEST(TriangulatedSurface, NormalsAreasAndTriangles) {
    const auto mesh = test::triangulated_square();
    double area{0.};
    // The triangles lie flat in z = 0 and add up to an area of 1. A +z normal on every one means
    // they all share the same orientation.
    for (index_t p = 0; p < mesh->nb_polygons(); ++p) {
        area += mesh->polygon_area(p);
        const auto normal = mesh->polygon_normal(p);
        ASSERT_TRUE(normal);
        EXPECT_TRUE(normal->inexact_equal(Vector<3>{{0., 0., 1.}}, 1e-12));
        const auto triangle = mesh->triangle(p);
        // triangle(p) gives the corner points in corner order; corner 1 is checked against the
        // mesh point of that corner.
        EXPECT_EQ(triangle[1], mesh->point(mesh->polygon_vertex({p, 1})));
    }
    EXPECT_NEAR(area, 1., 1e-12);
    // The normal at the inner vertex 4 comes back normalised (length 1) and points along +z, like
    // the normals of the triangles around it.
    const auto vertex_normal = mesh->polygon_vertex_normal(4);
    ASSERT_TRUE(vertex_normal);
    EXPECT_NEAR(vertex_normal->length(), 1., 1e-12);
    EXPECT_NEAR(vertex_normal->value(2), 1., 1e-12);
    // The barycenter of triangle 0 is the mean of its three corner points.
    EXPECT_TRUE(mesh->polygon_barycenter(0).inexact_equal(
        Point<3>{{1. / 3., 1. / 6., 0.}}, 1e-12));
}

TEST(TriangulatedSurface, PolygonDeletionKeepsAttributesAndLinks) {
    auto mesh = test::triangulated_square();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    // Storing each polygon's own index as "id" shows, after deletion, which old polygon ended up
    // at each new index. NO_ID is the default value.
    auto id =
        mesh->polygon_attribute_manager()
            .find_or_create_attribute<VariableAttribute, index_t>("id", NO_ID);
    // Each vertex keeps its x coordinate as an attribute, so that after vertices are renumbered
    // the value can be checked against the point again.
    auto x = mesh->vertex_attribute_manager()
                 .find_or_create_attribute<VariableAttribute, double>("x", 0.);
    for (index_t p = 0; p < mesh->nb_polygons(); ++p) {
        id->set_value(p, p);
    }
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        x->set_value(v, mesh->point(v).value(0));
    }
    std::vector<bool> flags(8, false);
    flags[0] = flags[1] = true;
    // Triangles 0 and 1 are deleted. The returned mapping gives each old index its new one, so old
    // 2 becomes 0. Survivors shift down by two, which is why id(p) must equal p + 2.
    const auto mapping = builder->delete_polygons(flags);
    EXPECT_EQ(mapping[2], 0u);
    ASSERT_EQ(mesh->nb_polygons(), 6u);
    for (index_t p = 0; p < 6; ++p) {
        EXPECT_EQ(id->value(p), p + 2);
    }
    // The border count stays at 8 and the adjacencies stay conforming after the deletion.
    EXPECT_EQ(nb_border_edges(*mesh), 8u);
    expect_conforming_adjacencies(*mesh);
    // Vertex 0 no longer has any polygon. Vertex 4 drops from 6 polygons to 4, and vertex 3 from 3
    // to 2.
    EXPECT_EQ(mesh->polygon_around_vertex(0).polygon_id, NO_ID);
    EXPECT_EQ(mesh->polygons_around_vertex(4).size(), 4u);
    EXPECT_EQ(mesh->polygons_around_vertex(3).size(), 2u);

    // Vertex 0, now isolated, maps to NO_ID, and the vertices after it shift down by one (4
    // becomes 3). That leaves 8 of the 9 vertices.
    const auto vertex_mapping = builder->delete_isolated_vertices();
    EXPECT_EQ(vertex_mapping[0], NO_ID);
    EXPECT_EQ(vertex_mapping[4], 3u);
    ASSERT_EQ(mesh->nb_vertices(), 8u);
    double area{0.};
    for (index_t p = 0; p < mesh->nb_polygons(); ++p) {
        area += mesh->polygon_area(p);
        for (const auto v : mesh->polygon_vertices(p)) {
            // After renumbering, each vertex's x attribute must still equal its point's x, so
            // attribute values moved with their vertices.
            EXPECT_DOUBLE_EQ(x->value(v), mesh->point(v).value(0));
        }
    }
    // The two deleted triangles covered 0.25 of the unit area.
    EXPECT_NEAR(area, 0.75, 1e-12);
    // Old vertex 4 is now index 3 and still has the 4 polygons counted above.
    EXPECT_EQ(mesh->polygons_around_vertex(3).size(), 4u);
}

TEST(TriangulatedSurface, RejectsOtherPolygonsAndMissingVertices) {
    auto mesh = test::triangulated_square();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    // A four-vertex polygon passed to the triangulated builder is refused.
    const std::vector<index_t> quad{0, 1, 4, 3};
    test::expect_error_start(
        [&] { builder->create_polygon(quad); },
        "[TriangulatedSurfaceBuilder::create_polygon] A triangulated surface "
        "only holds triangles, not polygons of 4 vertices.");
    test::expect_error_start(
        [&] {
            // The square has vertices 0 to 8, so 9 is out of range.
            builder->create_triangle({0, 1, 9});
        },
        "[SurfaceMeshBuilder::create_polygon] Vertex 9 "
        "does not exist (there are 9).");
    // Deleting vertices still used by a polygon is refused. The message names the first such
    // vertex and polygon.
    test::expect_error_start(
        [&] { builder->delete_vertices(std::vector<bool>(9, true)); },
        "[SurfaceMeshBuilder::delete_vertices] Vertex 0 is still used by "
        "polygon 0; delete the polygon first.");
}

TEST(TriangulatedSurface, SettingACornerMovesTheVertexLinks) {
    auto mesh = test::triangulated_square();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    // Creates vertex 9, so set_polygon_vertex can point a corner at it.
    builder->create_point(Point<3>{{1., 1., 1.}});
    // Vertex 2 lives only in triangle 2, corner 1.
    builder->set_polygon_vertex({2, 1}, 9);
    // Once the corner is re-pointed, vertex 2 has no polygon link left and vertex 9 takes that
    // corner. Vertex 2 is then isolated and is dropped by delete_isolated_vertices.
    EXPECT_EQ(mesh->polygon_around_vertex(2).polygon_id, NO_ID);
    EXPECT_EQ(mesh->polygon_around_vertex(9), (PolygonVertex{2, 1}));
    EXPECT_EQ(builder->delete_isolated_vertices()[2], NO_ID);
}

TEST(PolygonalSurface, QuadNormalAreaAndListedAdjacencies) {
    auto mesh = PolygonalSurface<2>::create();
    auto builder = PolygonalSurfaceBuilder<2>::create(*mesh);
    // These points get indices 0 to 4: the quad corners at (0,0), (2,0), (2,1), (0,1), and a
    // triangle apex at (3, 0.5).
    for (const auto& xy : std::vector<std::array<double, 2>>{
             {0., 0.}, {2., 0.}, {2., 1.}, {0., 1.}, {3., 0.5}}) {
        builder->create_point(Point<2>{xy});
    }
    // Clockwise quad, then a triangle on its right side.
    const std::vector<index_t> quad{0, 3, 2, 1};
    const std::vector<index_t> triangle{1, 2, 4};
    builder->create_polygon(quad);
    builder->create_polygon(triangle);
    // The quad is 2 by 1, giving area 2. The triangle (2,0), (2,1), (3,0.5) has base 1 and height
    // 1, giving 0.5.
    EXPECT_DOUBLE_EQ(mesh->polygon_area(0), 2.);
    EXPECT_DOUBLE_EQ(mesh->polygon_area(1), 0.5);
    // Both polygons are clockwise in the plane, so the z part of their normals is -1. For the
    // triangle, (0,1) × (1,0.5) gives 0·0.5 − 1·1 = −1.
    EXPECT_EQ(mesh->polygon_normal(0)->value(2), -1.);
    EXPECT_EQ(mesh->polygon_normal(1)->value(2), -1.);
    // A NaN coordinate leaves the triangle with no normal. The point is restored right after, so
    // the checks below see valid geometry.
    builder->set_point(4, Point<2>{{3., std::nan("")}});
    EXPECT_FALSE(mesh->polygon_normal(1));
    builder->set_point(4, Point<2>{{3., 0.5}});
    EXPECT_EQ(mesh->nb_polygon_vertices(0), 4u);
    // The quad lists vertices 0, 3, 2, 1, so vertex 2 is at local position 2. The triangle does
    // not contain vertex 0.
    EXPECT_EQ(mesh->vertex_in_polygon(0, 2), 2u);
    EXPECT_FALSE(mesh->vertex_in_polygon(1, 0));
    const std::vector<index_t> listed{1};
    // Limited to the listed polygon 1, no neighbour is found for the triangle's edge 1→2.
    builder->compute_polygon_adjacencies(listed);
    EXPECT_FALSE(mesh->polygon_adjacent({1, 0}));
    builder->compute_polygon_adjacencies();
    // A full computation links the quad's edge 2 (vertex 2→1) with the triangle's edge 0 (vertex
    // 1→2).
    EXPECT_EQ(mesh->polygon_adjacent({0, 2}), 1u);
    EXPECT_EQ(mesh->polygon_adjacent({1, 0}), 0u);
    builder->unset_polygon_adjacent({1, 0});
    // Removing the link turns that edge into a border edge.
    EXPECT_TRUE(mesh->is_edge_on_border({1, 0}));
}

}  // namespace
}  // namespace quarn
