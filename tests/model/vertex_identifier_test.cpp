// SPDX-License-Identifier: MIT
// Unique vertices of models built in code: queries by type and component,
// the pair and tuple queries, and links that follow vertex creations,
// deletions, moves, mesh replacements and copies.
#include "quarn/model/vertex_identifier.hpp"

#include <gtest/gtest.h>

#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

// These type keys filter the identifier's queries and are compared with component_id.type() below,
// so they must equal the type names the model gives its components.
const ComponentType CORNER{"Corner"};
const ComponentType LINE{"Line"};
const ComponentType SURFACE{"Surface"};
const ComponentType BLOCK{"Block"};

/// The unique vertex at a position of the box model.
index_t unique_at(const test::TestModel& model, const Point<3>& point) {
    // This is a linear scan that returns the first unique vertex whose point matches within
    // tolerance. It returns NO_ID when none does, e.g. for (0.5, 0.5, 0.5), which box_model never
    // creates.
    for (index_t u = 0; u < model.points.size(); ++u) {
        if (model.points[u].inexact_equal(point)) {
            return u;
        }
    }
    return NO_ID;
}

TEST(VertexIdentifierTest, EveryComponentVertexOfAPointSharesItsUniqueVertex) {
    // box_model(2) has nx = 3, giving 3 x 2 x 2 = 12 points, each the unique vertex of the same
    // index.
    const auto model = test::box_model(2);
    const auto& brep = model.brep;
    ASSERT_EQ(brep.nb_unique_vertices(), 12u);
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        EXPECT_TRUE(brep.point(u).inexact_equal(model.points[u]));
        // Each link must round-trip: any component vertex listed under u maps back to u.
        for (const auto& cmv : brep.component_mesh_vertices(u)) {
            EXPECT_EQ(brep.unique_vertex(cmv), u);
        }
    }
    // (1, 0, 0) lies on the shared face: one corner, four lines (two along
    // x, two on the shared face), five surfaces (shared, y = 0 and z = 0 of
    // each cube), two blocks.
    const auto u = unique_at(model, Point<3>{{1., 0., 0.}});
    EXPECT_EQ(brep.component_mesh_vertices(u, CORNER).size(), 1u);
    EXPECT_EQ(brep.component_mesh_vertices(u, LINE).size(), 4u);
    EXPECT_EQ(brep.component_mesh_vertices(u, SURFACE).size(), 5u);
    EXPECT_EQ(brep.component_mesh_vertices(u, BLOCK).size(), 2u);
    // The per-type counts sum to 1 + 4 + 5 + 2 = 12, so the unfiltered query finds nothing beyond
    // these four types.
    EXPECT_EQ(brep.component_mesh_vertices(u).size(), 12u);
    EXPECT_TRUE(brep.has_component_mesh_vertices(u, CORNER));
    // Given a component id instead of a type, the query returns only that block's vertex. There is
    // just one, because ModelMaker gives each global point at most one local vertex per component.
    EXPECT_EQ(brep.component_mesh_vertices(u, model.blocks[1]).size(), 1u);
    // (0, 0, 0) is in block 0 only.
    const auto origin = unique_at(model, Point<3>{{0., 0., 0.}});
    // A component that does not reach the vertex gives an empty list, and the identifier's own
    // has-query agrees.
    EXPECT_TRUE(brep.component_mesh_vertices(origin, model.blocks[1]).empty());
    EXPECT_FALSE(brep.vertex_identifier().has_component_mesh_vertices(
        origin, model.blocks[1]));
}

TEST(VertexIdentifierTest, PairsGiveEachComponentsVerticesAtBothEnds) {
    const auto model = test::box_model(2);
    const auto& brep = model.brep;
    const auto a = unique_at(model, Point<3>{{1., 0., 0.}});
    const auto b = unique_at(model, Point<3>{{1., 1., 0.}});
    // The edge from a to b bounds the shared face: one line.
    const auto lines = brep.component_mesh_vertex_pairs(a, b, LINE);
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = brep.line(lines[0].component_id);
    ASSERT_EQ(lines[0].vertices.size(), 1u);
    const auto pair = lines[0].vertices[0];
    // The pair is that line's only edge, made by ModelMaker::line from the sorted global edge.
    EXPECT_EQ(line.mesh().edge_from_vertices(pair[0], pair[1]).has_value(),
              true);
    EXPECT_TRUE(line.mesh().point(pair[0]).inexact_equal(brep.point(a)));
    EXPECT_TRUE(line.mesh().point(pair[1]).inexact_equal(brep.point(b)));
    // Surfaces with both: the shared face and the two z = 0 faces.
    EXPECT_EQ(brep.component_mesh_vertex_pairs(a, b, SURFACE).size(), 3u);
    // Both blocks hold both endpoints, since x = 1 is their shared face.
    EXPECT_EQ(brep.component_mesh_vertex_pairs(a, b, BLOCK).size(), 2u);
    // Two corners never share a component of type corner.
    EXPECT_TRUE(brep.component_mesh_vertex_pairs(a, b, CORNER).empty());
    // The free function gives the same from the lists.
    const auto same = component_mesh_vertex_pairs(
        brep.component_mesh_vertices(a), brep.component_mesh_vertices(b), LINE);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].vertices, lines[0].vertices);
}

TEST(VertexIdentifierTest, GenericFindsTheSurfacesHavingAllFourCorners) {
    const auto model = test::box_model(2);
    const auto& brep = model.brep;
    // The four corners of the shared face x = 1.
    const std::vector<index_t> face{unique_at(model, Point<3>{{1., 0., 0.}}),
                                    unique_at(model, Point<3>{{1., 1., 0.}}),
                                    unique_at(model, Point<3>{{1., 1., 1.}}),
                                    unique_at(model, Point<3>{{1., 0., 1.}})};
    // The generic query extends pairs to any number of unique vertices. Only the shared face
    // surface has all four.
    const auto surfaces = brep.component_mesh_vertex_generic(face, SURFACE);
    ASSERT_EQ(surfaces.size(), 1u);
    // Two incidences, because box_model made the shared face a boundary of both blocks.
    EXPECT_EQ(brep.incidences(brep.surface(surfaces[0].component_id)).size(),
              2u);
    // There is one tuple, since each unique vertex has one local vertex in the surface, and its
    // entries follow the order of face.
    ASSERT_EQ(surfaces[0].vertices.size(), 1u);
    const auto& mesh = brep.surface(surfaces[0].component_id).mesh();
    for (index_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(mesh.point(surfaces[0].vertices[0][k])
                        .inexact_equal(brep.point(face[k])));
    }
    EXPECT_EQ(brep.component_mesh_vertex_generic(face, BLOCK).size(), 2u);
    // Empty input yields no components rather than every block.
    EXPECT_TRUE(brep.component_mesh_vertex_generic({}, BLOCK).empty());
}

TEST(VertexIdentifierTest, GenericListsEveryCombinationFirstListSlowest) {
    // A bare identifier with no model, so links are set by hand; the nil uuid serves for the
    // single component.
    VertexIdentifier identifier;
    const ComponentID line{LINE, uuid{}};
    identifier.register_component(line);
    identifier.create_unique_vertices(2);
    // A closed line touching itself: vertices 0 and 2 at unique vertex 0.
    identifier.set_unique_vertex({line, 0}, 0);
    identifier.set_unique_vertex({line, 2}, 0);
    identifier.set_unique_vertex({line, 1}, 1);
    const std::vector<std::vector<ComponentMeshVertex>> lists{
        identifier.component_mesh_vertices(0),
        identifier.component_mesh_vertices(1),
        identifier.component_mesh_vertices(0)};
    // Positions 0 and 2 each offer local vertices {0, 2} and position 1 offers {1}, giving 2 x 1 x
    // 2 = 4 tuples. The first list varies slowest, as in the expected order.
    const auto tuples = component_mesh_vertex_generic(lists, LINE);
    // One entry, because every tuple belongs to the same component.
    ASSERT_EQ(tuples.size(), 1u);
    using Tuple = absl::InlinedVector<index_t, 4>;
    const std::vector<Tuple> expected{
        {0, 1, 0}, {0, 1, 2}, {2, 1, 0}, {2, 1, 2}};
    EXPECT_EQ(tuples[0].vertices, expected);
}

TEST(VertexIdentifierTest, AppendedVerticesHaveNoUniqueVertexUntilLinked) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto block = brep.component_id(model.blocks[0]);
    // Adding a point through the mesh builder creates a block vertex with no link. box_model(1)
    // gives the block vertices 0 to 7, so the new one is 8.
    const auto v = builder.block_mesh_builder(model.blocks[0])
                       ->create_point(Point<3>{{0.5, 0.5, 0.5}});
    EXPECT_EQ(v, 8u);
    EXPECT_EQ(brep.unique_vertex({block, v}), NO_ID);
    // The conformity report rejects the model while the block vertex lacks a unique vertex and
    // accepts it once linked.
    EXPECT_FALSE(brep_conformity_report(brep).is_conformal());
    const auto u = builder.create_unique_vertex();
    builder.set_unique_vertex({block, v}, u);
    EXPECT_EQ(brep.unique_vertex({block, v}), u);
    EXPECT_TRUE(brep_conformity_report(brep).is_conformal());
}

TEST(VertexIdentifierTest,
     OneNewUniqueVertexSharedByVerticesOfSeveralComponents) {
    auto model = test::box_model(2);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const Point<3> middle{{1., 0.5, 0.}};
    // The new unique vertex gets no point here; the test expects brep.point(u) to be middle from
    // the linked vertices alone.
    const auto u = builder.create_unique_vertex();
    // What a split of the edge (1, 0, 0)-(1, 1, 0) does to its line.
    const auto a = unique_at(model, Point<3>{{1., 0., 0.}});
    const auto b = unique_at(model, Point<3>{{1., 1., 0.}});
    // Index 0 relies on the single line that the pair query finds for this edge, as the pairs test
    // shows.
    const auto line = brep.component_mesh_vertex_pairs(a, b, LINE)[0];
    const auto v =
        builder.create_component_mesh_vertex(line.component_id, middle, u);
    for (const auto& block : model.blocks) {
        builder.create_component_mesh_vertex(block, middle, u);
    }
    // Three links: the line's vertex and one per block; no surface was given a vertex at middle.
    EXPECT_EQ(brep.component_mesh_vertices(u).size(), 3u);
    EXPECT_EQ(brep.unique_vertex({brep.component_id(line.component_id), v}), u);
    EXPECT_TRUE(brep.point(u).inexact_equal(middle));
}

TEST(VertexIdentifierTest, DeletedVerticesAreUnlinkedAndOthersRenumbered) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto& id = model.blocks[0];
    const auto block = brep.component_id(id);
    // Two new vertices, the first one linked, then the original vertex 0
    // and the first new one removed with all their tetrahedra gone: delete
    // the tetrahedra first.
    const auto extra = builder.create_component_mesh_vertex(
        id, Point<3>{{2., 2., 2.}}, builder.create_unique_vertex());
    builder.create_component_mesh_vertex(id, Point<3>{{3., 3., 3.}});
    const auto before = brep.unique_vertex({block, 5});
    auto mesh = builder.block_mesh_builder(id);
    // All six tetrahedra go first, so every vertex is isolated before any vertex is deleted.
    mesh->delete_polyhedra(std::vector<bool>(6, true));
    // Ten vertices: the 8 originals plus the 2 extras.
    std::vector<bool> to_delete(10, false);
    to_delete[0] = true;
    to_delete[extra] = true;
    const auto old_to_new =
        builder.delete_component_mesh_vertices(id, to_delete);
    // Removing 0 and 8 shifts 1..7 down to 0..6 and 9 to 7, so old 5 becomes 4 and old 9 becomes
    // 7.
    EXPECT_EQ(old_to_new[0], NO_ID);
    EXPECT_EQ(old_to_new[5], 4u);
    EXPECT_EQ(old_to_new[9], 7u);
    EXPECT_EQ(brep.unique_vertex({block, 4}), before);
    // New vertex 7 is the old unlinked 9, so it still has NO_ID.
    EXPECT_EQ(brep.unique_vertex({block, 7}), NO_ID);
    // The unique vertex of the extra vertex lost its only link.
    EXPECT_TRUE(brep.component_mesh_vertices(8).empty());
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        for (const auto& cmv : brep.component_mesh_vertices(u)) {
            EXPECT_EQ(brep.unique_vertex(cmv), u);
            // Surviving block vertices must still sit at their unique vertex's point after
            // renumbering.
            if (cmv.component_id == block) {
                EXPECT_TRUE(brep.block(id)
                                .mesh()
                                .point(cmv.vertex)
                                .inexact_equal(model.points[u]));
            }
        }
    }
    // Only unique vertex 8 lost every link, so 9 unique vertices become 8.
    const auto unique_old_to_new = builder.delete_isolated_unique_vertices();
    EXPECT_EQ(unique_old_to_new[8], NO_ID);
    EXPECT_EQ(brep.nb_unique_vertices(), 8u);
}

TEST(VertexIdentifierTest, MeshBuilderDeletionsAreReportedWithTheMapping) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    // surfaces[0] comes first in box_model's key order: axis 0, value 0, block 0, the x = 0 face
    // of two triangles.
    const auto& id = model.surfaces[0];
    const auto surface = brep.component_id(id);
    auto mesh = builder.surface_mesh_builder(id);
    // Drop the first triangle: one corner of the square stays isolated.
    std::vector<bool> first(2, false);
    first[0] = true;
    mesh->delete_polygons(first);
    const auto old_to_new = mesh->delete_isolated_vertices();
    // The mesh builder renumbered vertices on its own; passing old_to_new lets the model bring the
    // surface's links into line.
    builder.update_component_mesh_vertices(id, old_to_new);
    const auto& points = brep.surface(id).mesh();
    ASSERT_EQ(points.nb_vertices(), 3u);
    for (index_t v = 0; v < points.nb_vertices(); ++v) {
        const auto u = brep.unique_vertex({surface, v});
        ASSERT_NE(u, NO_ID);
        EXPECT_TRUE(points.point(v).inexact_equal(model.points[u]));
    }
    // And the same through the model's builder for isolated vertices.
    builder.create_component_mesh_vertex(id, Point<3>{{5., 5., 5.}},
                                         builder.create_unique_vertex());
    // The vertex at (5, 5, 5) is isolated, so the surface drops back to 3 vertices and unique
    // vertex 8 loses its only link.
    builder.delete_isolated_component_mesh_vertices(id);
    EXPECT_EQ(brep.surface(id).mesh().nb_vertices(), 3u);
    EXPECT_TRUE(brep.component_mesh_vertices(8).empty());
}

TEST(VertexIdentifierTest, SetPointMovesEveryComponentVertex) {
    auto model = test::box_model(2);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto u = unique_at(model, Point<3>{{1., 1., 1.}});
    const Point<3> moved{{1.25, 1.5, 1.75}};
    builder.set_point(u, moved);
    const auto& vertices = brep.component_mesh_vertices(u);
    // (1, 1, 1) is the top counterpart of (1, 0, 0) on the shared face, so it has the same 12
    // component vertices.
    EXPECT_EQ(vertices.size(), 12u);
    for (const auto& cmv : vertices) {
        const auto& type = cmv.component_id.type();
        const auto& id = cmv.component_id.id();
        const auto& point =
            type == CORNER    ? brep.corner(id).mesh().point(cmv.vertex)
            : type == LINE    ? brep.line(id).mesh().point(cmv.vertex)
            : type == SURFACE ? brep.surface(id).mesh().point(cmv.vertex)
                              : brep.block(id).mesh().point(cmv.vertex);
        EXPECT_TRUE(point.inexact_equal(moved)) << cmv;
    }
    // Conformity holds because every linked vertex moved together.
    EXPECT_TRUE(brep_conformity_report(brep).is_conformal());
}

TEST(VertexIdentifierTest, ReplacedMeshLosesItsLinks) {
    auto model = test::box_model(1);
    auto& brep = model.brep;
    BRepBuilder builder{brep};
    const auto block = brep.component_id(model.blocks[0]);
    // Replacing the block's mesh with an empty HybridSolid removes all of the block's links.
    builder.update_block_mesh(model.blocks[0], HybridSolid<3>::create());
    EXPECT_EQ(brep.block(model.blocks[0]).mesh_type(), "HybridSolid3D");
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        EXPECT_FALSE(brep.has_component_mesh_vertices(u, BLOCK));
    }
    EXPECT_EQ(brep.unique_vertex({block, 0}), NO_ID);
}

TEST(VertexIdentifierTest, CopiedComponentsHaveEmptyMeshesAndNoRelations) {
    auto model = test::box_model(2);
    BRepBuilder{model.brep}.set_block_name(model.blocks[1], "east");
    BRep copy;
    BRepBuilder builder{copy};
    const auto mapping = builder.copy_components(model.brep);
    // box_model(2) has 12 corners, 12 + 12 - 4 = 20 lines and 6 + 6 - 1 = 11 surfaces, the shared
    // edges and face counted once.
    EXPECT_EQ(copy.nb_corners(), 12u);
    EXPECT_EQ(copy.nb_lines(), 20u);
    EXPECT_EQ(copy.nb_surfaces(), 11u);
    EXPECT_EQ(copy.nb_blocks(), 2u);
    // Only components are copied: no unique vertices, meshes or relations.
    EXPECT_EQ(copy.nb_unique_vertices(), 0u);
    const auto& blocks = mapping.at(BLOCK);
    ASSERT_EQ(blocks.size(), 2u);
    const auto& east = copy.block(blocks.in2out(model.blocks[1]));
    EXPECT_EQ(east.name(), "east");
    EXPECT_EQ(east.mesh().nb_vertices(), 0u);
    EXPECT_EQ(copy.boundaries(east).size(), 0u);
    EXPECT_EQ(mapping.at(SURFACE).size(), 11u);
    EXPECT_EQ(mapping.at(LINE).size(), 20u);
    EXPECT_EQ(mapping.at(CORNER).size(), 12u);
    // Model order follows the original's.
    index_t i{0};
    // Iterating the copy's lines walks them in the original model order recorded in model.lines.
    for (const auto& line : copy.lines()) {
        EXPECT_EQ(mapping.at(LINE).out2in(line.id()), model.lines[i++]);
    }
}

}  // namespace
}  // namespace quarn
