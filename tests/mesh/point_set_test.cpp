// SPDX-License-Identifier: MIT
// Tests of point sets, their builder, and vertex deletion with attributes.
#include "quarn/mesh/point_set.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/builder/point_set_builder.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

TEST(PointSet, StoresPointsAndTheirBox) {
    auto mesh = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*mesh);
    // create_point hands back the new vertex's index, counted from zero in creation order.
    EXPECT_EQ(builder->create_point(Point<3>{{1., -2., 3.}}), 0u);
    EXPECT_EQ(builder->create_point(Point<3>{{-1., 4., 0.}}), 1u);
    builder->set_point(0, Point<3>{{2., -2., 3.}});
    EXPECT_EQ(mesh->nb_vertices(), 2u);
    EXPECT_EQ(mesh->point(0), (Point<3>{{2., -2., 3.}}));
    const auto box = mesh->bounding_box();
    // The box is taken after set_point, so it sees x = 2 for vertex 0, not 1: each minimum is the
    // smaller of min(2, -1), min(-2, 4), min(3, 0), each maximum the larger.
    EXPECT_EQ(box.min(), (Point<3>{{-1., -2., 0.}}));
    EXPECT_EQ(box.max(), (Point<3>{{2., 4., 3.}}));
    EXPECT_EQ(mesh->type_name(), "PointSet3D");
    EXPECT_EQ(PointSet<2>::type_name_static(), "PointSet2D");
    EXPECT_EQ(mesh->native_extension(), "qn_pts3d");
}

TEST(PointSet, DeletionCompactsPointsAndAttributes) {
    auto mesh = PointSet<2>::create();
    auto builder = PointSetBuilder<2>::create(*mesh);
    // Created before any vertex exists, with default -1, the attribute follows the vertex count as
    // points are added.
    auto value =
        mesh->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("value", -1.);
    for (index_t v = 0; v < 5; ++v) {
        builder->create_point(Point<2>{{1. * v, 0.}});
        value->set_value(v, 10. * v);
    }
    // Vertices 0 and 3 go; the mapping gives each old vertex its new index or NO_ID, with
    // survivors keeping their order: 1 to 0, 2 to 1, 4 to 2.
    const auto mapping =
        builder->delete_vertices({true, false, false, true, false});
    EXPECT_EQ(mapping, (std::vector<index_t>{NO_ID, 0, 1, NO_ID, 2}));
    ASSERT_EQ(mesh->nb_vertices(), 3u);
    for (index_t old = 0; old < 5; ++old) {
        if (mapping[old] == NO_ID) {
            continue;
        }
        EXPECT_EQ(mesh->point(mapping[old]).value(0), 1. * old);
        EXPECT_EQ(value->value(mapping[old]), 10. * old);
    }
    // After compaction new vertices start at 3; vertex 4 then reads the default -1, not the 40
    // that old vertex 4 held.
    EXPECT_EQ(builder->create_vertices(2), 3u);
    EXPECT_EQ(value->value(4), -1.);
}

TEST(PointSet, RejectsWrongFlagCountsAndMissingVertices) {
    auto mesh = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*mesh);
    builder->create_vertices(3);
    // One flag is needed per existing vertex, and three vertices exist here.
    test::expect_error_start(
        [&] { builder->delete_vertices({true}); },
        "[VertexSetBuilder::delete_vertices] Expected 3 deletion flags, got "
        "1.");
    // Index 3 equals the vertex count, one past the last vertex.
    test::expect_error_start(
        [&] { builder->set_point(3, Point<3>{}); },
        "[PointSetBuilder::set_point] Vertex 3 does not exist (there are 3).");
}

}  // namespace
}  // namespace quarn
