// SPDX-License-Identifier: MIT
// Conformity of models built in code, and the faults the check reports.
#include "quarn/model/algorithm/brep_conformity.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

// Checks that two-cube-style box models built in code pass the conformity check, and that each
// listed way of breaking one is caught. Each fault case edits the two-cube model through a
// BRepBuilder bound to it. The report from brep_conformity_report must then hold an issue starting
// with the case's prefix, and check_brep_conformity must throw. Two further tests cover two
// things: a polygon must be matched only with a block facet of the same vertex count, and the
// report stops storing issues at a given limit while still counting them all.
TEST(BRepConformityTest, BoxModelsAreConformal) {
    for (const index_t nb_cubes : {1u, 2u, 3u}) {
        const auto model = test::box_model(nb_cubes);
        const auto report = brep_conformity_report(model.brep);
        // The streamed message is only evaluated when the expectation fails, so issues.front() is
        // read only for a model reported as not conformal.
        EXPECT_TRUE(report.is_conformal())
            << nb_cubes << " cubes: " << report.issues.front();
        EXPECT_NO_THROW(check_brep_conformity(model.brep));
    }
}

// One fault case: name labels the test, fault edits the model through the builder, and issue_start
// is the prefix that at least one reported issue must start with.
struct FaultCase {
    std::string name;
    /// Breaks the two-cube model.
    std::function<void(test::TestModel&, BRepBuilder&)> fault;
    std::string issue_start;
};
// Lets gtest print a case by its name instead of dumping the bytes of a struct holding a
// std::function.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class BRepConformityFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BRepConformityFaultTest, IsReportedAndRefused) {
    auto model = test::box_model(2);
    // The builder edits model.brep in place, so the report below sees whatever the fault changed.
    BRepBuilder builder{model.brep};
    const auto& c = GetParam();
    c.fault(model, builder);
    const auto report = brep_conformity_report(model.brep);
    // ASSERT rather than EXPECT: the failure message below reads issues.front(), which needs at
    // least one issue.
    ASSERT_FALSE(report.is_conformal());
    EXPECT_TRUE(std::any_of(report.issues.begin(), report.issues.end(),
                            [&](const std::string& issue) {
                                // rfind with start position 0 only tries a match at the very
                                // beginning, so this is a starts-with test on the prefix.
                                return issue.rfind(c.issue_start, 0) == 0;
                            }))
        << report.issues.front();
    // The throwing check is expected to carry this fixed prefix before the issue text.
    test::expect_error_start(
        [&] { check_brep_conformity(model.brep); },
        "[check_brep_conformity] The BRep is not conformal: ");
}

/// The unique vertex of the first vertex of a surface's mesh.
index_t first_surface_unique_vertex(const test::TestModel& model) {
    // Maps mesh vertex 0 of the first surface, identified by the surface's component id, to its
    // unique vertex index.
    return model.brep.unique_vertex(
        {model.brep.component_id(model.surfaces[0]), 0});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepConformityFaultTest, ::testing::Values(
    FaultCase{"unlinked_surface_vertex",
        [](test::TestModel& m, BRepBuilder& b) {
            // Surface mesh vertex 0 loses its unique vertex, so nothing ties it to the blocks and
            // lines sharing that position.
            b.unset_unique_vertex({m.brep.component_id(m.surfaces[0]), 0});
        },
        "Surface "},
    FaultCase{"surface_vertex_away_from_block_vertex",
        [](test::TestModel& m, BRepBuilder& b) {
            // The vertex stays linked but moves to the cube centre, away from the point of the
            // unique vertex it claims.
            b.surface_mesh_builder(m.surfaces[0])->set_point(0, Point<3>{{0.5, 0.5, 0.5}});
        },
        "unique vertex "},
    FaultCase{"surface_vertex_linked_elsewhere",
        [](test::TestModel& m, BRepBuilder& b) {
            // The surface vertex says it is the block's interior point.
            const auto u = b.create_unique_vertex();
            const auto block = m.blocks[0];
            b.create_component_mesh_vertex(block, m.brep.point(first_surface_unique_vertex(m)), u);
            // After this relink, the surface vertex has the right position but points to a unique
            // vertex that only the block uses.
            b.set_unique_vertex({m.brep.component_id(m.surfaces[0]), 0}, u);
        },
        "Surface "},
    FaultCase{"line_edge_off_its_surfaces",
        [](test::TestModel& m, BRepBuilder& b) {
            // A second edge along a diagonal no surface has.
            const auto line = m.lines[0];
            // Picks the last unique vertex, which is a different corner from the line's vertex 0,
            // so the new edge is not on any surface.
            const auto u = m.brep.nb_unique_vertices() - 1;
            const auto v = b.create_component_mesh_vertex(line, m.points[u], u);
            // Adds an edge from the line's vertex 0 to the new vertex, which gives the line a
            // second edge.
            b.line_mesh_builder(line)->create_edge(0, v);
        },
        "Line "},
    FaultCase{"corner_off_its_line",
        [](test::TestModel& m, BRepBuilder& b) {
            // The corner bounds a line that does not reach it.
            b.add_corner_line_boundary_relationship(m.corners[0], m.lines.back());
        },
        "Corner "},
    FaultCase{"internal_line_not_in_block",
        [](test::TestModel& m, BRepBuilder& b) {
            const auto line = b.add_line();
            const auto u0 = b.create_unique_vertex();
            const auto u1 = b.create_unique_vertex();
            const auto v0 = b.create_component_mesh_vertex(line, Point<3>{{0.2, 0.5, 0.5}}, u0);
            const auto v1 = b.create_component_mesh_vertex(line, Point<3>{{0.8, 0.5, 0.5}}, u1);
            b.line_mesh_builder(line)->create_edge(v0, v1);
            // The new line has fresh unique vertices that the block mesh does not share, yet it is
            // declared internal to block 0.
            b.add_line_block_internal_relationship(line, m.blocks[0]);
        },
        "Line "},
    FaultCase{"surface_of_the_other_block",
        [](test::TestModel& m, BRepBuilder& b) {
            // The x = 0 face of cube 0 declared a boundary of cube 1 too.
            b.add_surface_block_boundary_relationship(m.surfaces[0], m.blocks[1]);
        },
        "Surface ",}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(BRepConformityTest, PolygonsAreMatchedWithFacetsOfTheirOwnSize) {
    // A polygonal surface bounding the first cube: a pentagon over five of
    // its corners, which no facet can be, then a facet of its tetrahedra.
    auto model = test::box_model(1);
    // The model starts from one conformal cube, so only the added surface can produce issues.
    BRepBuilder builder{model.brep};
    const auto surface = builder.add_surface("PolygonalSurface3D");
    std::vector<index_t> vertices;
    // The index g serves both as an index into model.points and as the unique vertex to link,
    // which relies on the two numberings agreeing in box_model.
    for (const index_t g : {0u, 1u, 3u, 7u, 6u}) {
        vertices.push_back(
            builder.create_component_mesh_vertex(surface, model.points[g], g));
    }
    auto mesh = builder.surface_mesh_builder(surface);
    // Polygon 0 is a pentagon, and no tetrahedron facet has five vertices.
    mesh->create_polygon(vertices);
    // Polygon 1 is the triangle over unique vertices 0, 1 and 7; since only polygon 0 is reported,
    // this triangle must match a facet of the block.
    mesh->create_polygon({vertices[0], vertices[1], vertices[3]});
    builder.add_surface_block_boundary_relationship(surface, model.blocks[0]);
    const auto report = brep_conformity_report(model.brep);
    // Exactly one issue shows that polygon 1 was accepted and that the pentagon was not also
    // reported in another form.
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0],
              "Surface " + surface.string() +
                  ": polygon 0 is not a polyhedron facet of Block " +
                  model.blocks[0].string());
}

TEST(BRepConformityTest, ReportCountsPastItsLimit) {
    auto model = test::box_model(2);
    BRepBuilder builder{model.brep};
    for (const auto& surface : model.surfaces) {
        // Vertex 0 of every surface is unlinked, which yields one issue per surface and further
        // issues for the edges left unmatched.
        builder.unset_unique_vertex({model.brep.component_id(surface), 0});
    }
    // The second argument caps how many issue strings are kept, while nb_issues still counts every
    // issue found.
    const auto report = brep_conformity_report(model.brep, 4);
    EXPECT_EQ(report.issues.size(), 4u);
    // The 11 unlinked vertices, and the line edges they leave unmatched.
    EXPECT_GT(report.nb_issues, 11u);
    // Without a limit, the check still throws, and its message starts with the first issue, a
    // surface one.
    test::expect_error_start(
        [&] { check_brep_conformity(model.brep); },
        "[check_brep_conformity] The BRep is not conformal: Surface ");
}

}  // namespace
}  // namespace quarn
