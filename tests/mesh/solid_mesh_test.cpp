// SPDX-License-Identifier: MIT
// Tests of tetrahedral and hybrid solids: local conventions of the four
// polyhedron kinds, adjacencies, polyhedra and vertices around vertices,
// border vertices, edges and facets kept consistent under deletions, links.
#include "quarn/mesh/solid_mesh.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// Checks solid meshes built from tetrahedra, pyramids, prisms and hexahedra against values worked
// out by hand: volumes, inward facet normals, Euler characteristics, facet adjacencies, and the
// polyhedra around vertices and edges. Fixtures such as single, hexahedral_block and
// grid_with_odd_facets fill a mesh through a builder bound to it; the tests then read through the
// mesh and change it through the builder. Edge and facet queries work only after enable_edges and
// enable_facets, and the neighbourhood queries only after compute_polyhedron_adjacencies, an order
// many tests rely on. After deletions, expect_tags_follow checks the sums written by
// tag_edges_and_facets, and brute-force helpers give reference answers for vertices_around_vertex
// and is_vertex_on_border.
struct ShapeCase {
    std::string name;
    std::vector<std::array<double, 3>> points;
    double volume;
    index_t nb_edges;
};
// Makes gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PolyhedronShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Builds a mesh with one polyhedron over all the case's points, in their order. The point count
// picks the kind: 4 gives a tetrahedron, 5 a pyramid, 6 a prism, and any other count a hexahedron
// on indices 0 to 7, so each case needs 4, 5, 6 or 8 points.
std::unique_ptr<HybridSolid<3>> single(const ShapeCase& c) {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    for (const auto& xyz : c.points) {
        builder->create_point(Point<3>{xyz});
    }
    switch (c.points.size()) {
        case 4:
            builder->create_tetrahedron({0, 1, 2, 3});
            break;
        case 5:
            builder->create_pyramid({0, 1, 2, 3, 4});
            break;
        case 6:
            builder->create_prism({0, 1, 2, 3, 4, 5});
            break;
        default:
            builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
    }
    return mesh;
}

TEST_P(PolyhedronShapeTest, FacetNormalsPointInsideAndClose) {
    const auto& c = GetParam();
    const auto mesh = single(c);
    // The barycenter lies inside each of these convex shapes, so the inward test below can measure
    // against it.
    const auto center = mesh->polyhedron_barycenter(0);
    // Expected volumes: the unit tetrahedron 1/6; the pyramid 1/3 · base 1 · height 1 = 1/3; the
    // prism 0.5 · height 2 = 1; the box 2 · 1 · 1 = 2.
    EXPECT_NEAR(mesh->polyhedron_volume(0), c.volume, 1e-12);
    Vector<3> sum;
    for (local_index_t f = 0; f < mesh->nb_polyhedron_facets(0); ++f) {
        const auto normal = mesh->polyhedron_facet_normal({0, f});
        ASSERT_TRUE(normal);
        EXPECT_NEAR(normal->length(), 1., 1e-12);
        // Points from the facet barycenter to the polyhedron barycenter, so a positive dot product
        // with the normal means the normal points into the polyhedron.
        const Vector<3> inward{mesh->polyhedron_facet_barycenter({0, f}),
                               center};
        EXPECT_GT(normal->dot(inward), 0.) << "facet " << int{f};
        // Closed surface: the area vectors of the facets sum to zero.
        const auto vertices = mesh->polyhedron_facet_vertices({0, f});
        // Fans out from the facet's first vertex. Each cross product is twice one triangle's area
        // vector; a quadrilateral adds the triangles (0, 1, 2) and (0, 2, 3). The total vanishes
        // only if all facets are oriented the same way.
        for (size_t k = 1; k + 1 < vertices.size(); ++k) {
            sum = sum +
                  Vector<3>{mesh->point(vertices[0]), mesh->point(vertices[k])}
                      .cross(Vector<3>{mesh->point(vertices[0]),
                                       mesh->point(vertices[k + 1])});
        }
        // polyhedron_facet_vertex_id gives a local vertex index of the polyhedron. Mapping it back
        // through polyhedron_vertex must give the facet's vertices in the same order.
        for (local_index_t k = 0; k < vertices.size(); ++k) {
            EXPECT_EQ(mesh->polyhedron_vertex(
                          {0, mesh->polyhedron_facet_vertex_id({{0, f}, k})}),
                      vertices[k]);
        }
    }
    EXPECT_NEAR(sum.length(), 0., 1e-12);
    mesh->enable_edges();
    mesh->enable_facets();
    // With one polyhedron each facet is stored once. Edge counts are 6 for the tetrahedron, 8 for
    // the pyramid, 9 for the prism and 12 for the hexahedron.
    EXPECT_EQ(mesh->nb_edges(), c.nb_edges);
    EXPECT_EQ(mesh->nb_facets(), mesh->nb_polyhedron_facets(0));
    // Euler characteristic of a closed polyhedron surface.
    EXPECT_EQ(static_cast<int>(mesh->nb_vertices()) -
                  static_cast<int>(mesh->nb_edges()) +
                  static_cast<int>(mesh->nb_facets()),
              2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, PolyhedronShapeTest, ::testing::Values(
    ShapeCase{"tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
              1. / 6., 6},
    ShapeCase{"pyramid", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                          {0.5, 0.5, 1}}, 1. / 3., 8},
    ShapeCase{"prism", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2},
                        {1, 0, 2}, {0, 1, 2}}, 1., 9},
    ShapeCase{"hexahedron", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0},
                             {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}},
              2., 12}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(TetrahedralSolid, TwoTetrahedraShareOneFacet) {
    // The two tetrahedra share three vertices; as the checks below show, vertex 4 belongs to
    // tetrahedron 1 only.
    const auto mesh = test::two_tetrahedra();
    EXPECT_EQ(mesh->type_name(), "TetrahedralSolid3D");
    // Local facet 0 of tetrahedron 0 is the shared one.
    EXPECT_EQ(mesh->polyhedron_adjacent({0, 0}), 1u);
    const auto facet = mesh->polyhedron_adjacent_facet({0, 0});
    ASSERT_TRUE(facet);
    EXPECT_EQ(facet->polyhedron_id, 1u);
    // Read as a local vertex index, the shared facet's local index gives vertex 4, the corner of
    // tetrahedron 1 that is off that facet. This checks that facet k of a tetrahedron lies
    // opposite its local vertex k.
    EXPECT_EQ(mesh->polyhedron_vertex({1, facet->facet_id}), 4u);
    // Asked from the other side, the adjacency leads back to facet 0 of tetrahedron 0.
    EXPECT_EQ(mesh->polyhedron_adjacent_facet(*facet), (PolyhedronFacet{0, 0}));
    index_t border{0};
    for (index_t t = 0; t < 2; ++t) {
        EXPECT_GT(mesh->polyhedron_volume(t), 0.);
        for (local_index_t f = 0; f < 4; ++f) {
            border += mesh->is_polyhedron_facet_on_border({t, f}) ? 1 : 0;
        }
    }
    // Eight polyhedron facets in all, two of them the two sides of the shared facet: 8 - 2 = 6 on
    // the border.
    EXPECT_EQ(border, 6u);
    // The two sides see the shared facet with opposite normals.
    EXPECT_NEAR(mesh->polyhedron_facet_normal({0, 0})->dot(
                    *mesh->polyhedron_facet_normal(*facet)),
                -1., 1e-12);
    // Vertex 4 is local vertex 3 of tetrahedron 1. Vertex 0 is not in tetrahedron 1, so the
    // optional is empty.
    EXPECT_EQ(mesh->vertex_in_polyhedron(1, 4), 3u);
    EXPECT_FALSE(mesh->vertex_in_polyhedron(1, 0));
    const auto tetrahedron = mesh->tetrahedron(1);
    EXPECT_EQ(tetrahedron[3], (Point<3>{{1., 1., 1.}}));
    // Vertex 2 and edge {1, 3} lie on the shared facet, while vertex 4 and edge {0, 1} do not.
    EXPECT_EQ(mesh->polyhedra_around_vertex(2).size(), 2u);
    EXPECT_EQ(mesh->polyhedra_around_vertex(4).size(), 1u);
    EXPECT_EQ(mesh->polyhedra_around_edge({1, 3}).size(), 2u);
    EXPECT_EQ(mesh->polyhedra_around_edge({0, 1}).size(), 1u);
}

TEST(TetrahedralSolid, OnlyAcceptsTetrahedra) {
    auto mesh = test::two_tetrahedra();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    const std::vector<index_t> vertices{0, 1, 2, 3, 4};
    // Facets are lists of local indices into vertices: a quadrilateral base and four triangles to
    // local apex 4. This is a valid pyramid, but this mesh kind refuses it.
    const std::vector<std::vector<local_index_t>> pyramid{
        {0, 1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}};
    test::expect_error_start(
        [&] { builder->create_polyhedron(vertices, pyramid); },
        "[SolidMeshBuilder::create_polyhedron] A TetrahedralSolid3D cannot "
        "hold a pyramid.");
    // Four triangles, but {0, 1, 2} appears twice and no facet holds 1, 2 and 3 together, so they
    // do not close a tetrahedron.
    const std::vector<std::vector<local_index_t>> wrong{
        {0, 1, 2}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
    test::expect_error_start(
        [&] {
            builder->create_polyhedron(absl::MakeSpan(vertices).first(4),
                                       wrong);
        },
        "[SolidMeshBuilder::create_polyhedron] The facets do not describe");
    // A closed tetrahedron. It gets id 2, after the fixture's polyhedra 0 and 1.
    const std::vector<std::vector<local_index_t>> tetrahedron{
        {1, 3, 2}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
    EXPECT_EQ(builder->create_polyhedron(absl::MakeSpan(vertices).first(4),
                                         tetrahedron),
              2u);
}

TEST(HybridSolid, TwoHexahedraShareOneFace) {
    const auto mesh = test::two_hexahedra();
    // Facet 3 of the first cube is x = 1, facet 5 of the second one too.
    EXPECT_EQ(mesh->polyhedron_adjacent({0, 3}), 1u);
    // The adjacency is stored on both sides of the shared face.
    EXPECT_EQ(mesh->polyhedron_adjacent({1, 5}), 0u);
    EXPECT_EQ(mesh->polyhedron_adjacent_facet({0, 3}), (PolyhedronFacet{1, 5}));
    const auto normal = mesh->polyhedron_facet_normal({0, 3});
    // Facet normals point inward, so the first cube's face at x = 1 has normal -x.
    EXPECT_TRUE(normal->inexact_equal(Vector<3>{{-1., 0., 0.}}, 1e-12));
    // Vertex 7 and edge {1, 7} lie on the shared face {1, 7, 10, 4}; edge {0, 1} does not.
    EXPECT_EQ(mesh->polyhedra_around_vertex(7).size(), 2u);
    EXPECT_EQ(mesh->polyhedra_around_edge({1, 7}).size(), 2u);
    EXPECT_EQ(mesh->polyhedra_around_edge({0, 1}).size(), 1u);
    // The second cube spans x from 1 to 2, so its center is at x = 1.5.
    EXPECT_TRUE(mesh->polyhedron_barycenter(1).inexact_equal(
        Point<3>{{1.5, 0.5, 0.5}}, 1e-12));
    mesh->enable_edges();
    mesh->enable_facets();
    // Two cubes of 12 edges and 6 facets share one face with 4 edges: 24 - 4 = 20 edges and 12 - 1
    // = 11 facets.
    EXPECT_EQ(mesh->nb_edges(), 20u);
    EXPECT_EQ(mesh->nb_facets(), 11u);
    const auto shared =
        mesh->facet_from_vertices(std::vector<index_t>{10, 4, 1, 7});
    ASSERT_TRUE(shared);
    EXPECT_EQ(mesh->facet_vertices(*shared),
              (PolyhedronFacetVertices{1, 7, 10, 4}));
    // Edge look-up does not depend on vertex order either. Vertices 0 and 2 are not joined by any
    // edge, so that optional is empty.
    EXPECT_EQ(mesh->edge_from_vertices({7, 1}),
              mesh->edge_from_vertices({1, 7}));
    EXPECT_FALSE(mesh->edge_from_vertices({0, 2}));
}

/// Each edge and facet carries the sum of its vertices' "tag" values, so
/// that a value left on the wrong element shows after deletions.
void tag_edges_and_facets(const SolidMesh<3>& mesh) {
    // find_or_create returns an attribute that already exists, so a second call rewrites every
    // value, on old and new elements alike.
    auto tag =
        mesh.vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("tag", 0.);
    auto edge_sum =
        mesh.edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("sum", 0.);
    auto facet_sum =
        mesh.facet_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("sum", 0.);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // Tags are 1 + v², so vertices 0, 1 and 2 get 1, 2 and 5, and edge {1, 2} must hold 7.
        tag->set_value(v, 1. + v * v);
    }
    // nb_edges throws while edges are disabled, so callers enable edges and facets before calling.
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto vertices = mesh.edge_vertices(e);
        edge_sum->set_value(e,
                            tag->value(vertices[0]) + tag->value(vertices[1]));
    }
    for (index_t f = 0; f < mesh.nb_facets(); ++f) {
        double sum{0.};
        for (const auto v : mesh.facet_vertices(f)) {
            sum += tag->value(v);
        }
        facet_sum->set_value(f, sum);
    }
}

// Recomputes each stored sum from the element's current vertices and compares. The attributes are
// only looked up, never created, so tag_edges_and_facets must have run on this mesh first. After
// deletions or renumbering the sums match only if the values moved with their elements.
void expect_tags_follow(const SolidMesh<3>& mesh) {
    const auto tag =
        mesh.vertex_attribute_manager().find_attribute<double>("tag");
    const auto edge_sum =
        mesh.edge_attribute_manager().find_attribute<double>("sum");
    const auto facet_sum =
        mesh.facet_attribute_manager().find_attribute<double>("sum");
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto vertices = mesh.edge_vertices(e);
        EXPECT_EQ(edge_sum->value(e),
                  tag->value(vertices[0]) + tag->value(vertices[1]));
    }
    for (index_t f = 0; f < mesh.nb_facets(); ++f) {
        double sum{0.};
        for (const auto v : mesh.facet_vertices(f)) {
            sum += tag->value(v);
        }
        EXPECT_EQ(facet_sum->value(f), sum);
    }
    // Every polyhedron edge and facet is found, and nothing else is stored.
    index_t nb_found_facets{0};
    // Every polyhedron's edges and facets must still be found from their vertices.
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        for (const auto& edge : mesh.polyhedron_edges_vertices(p)) {
            EXPECT_TRUE(mesh.edge_from_vertices(edge));
        }
        for (const auto& facet : mesh.polyhedron_facets_vertices(p)) {
            EXPECT_TRUE(mesh.facet_from_vertices(facet));
            // A facet shared by two polyhedra is counted once from each side, so this count can
            // exceed nb_facets.
            ++nb_found_facets;
        }
    }
    EXPECT_LE(mesh.nb_facets(), nb_found_facets);
}

TEST(HybridSolid, EdgesAndFacetsFollowDeletions) {
    auto mesh = test::two_hexahedra();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Enabled before the pyramid exists, so the builder must add the pyramid's new edges and
    // facets as it creates it.
    mesh->enable_edges();
    mesh->enable_facets();
    tag_edges_and_facets(*mesh);
    // A polyhedron attribute whose values 10 and 11 must follow their polyhedra through the
    // deletion.
    auto cell =
        mesh->polyhedron_attribute_manager()
            .find_or_create_attribute<VariableAttribute, int>("cell", -1);
    cell->set_value(0, 10);
    cell->set_value(1, 11);

    // A pyramid on top of the second cube, created with edges enabled.
    const auto apex = builder->create_point(Point<3>{{1.5, 0.5, 2.}});
    // Base {7, 8, 11, 10} is a face of the second cube, as the adjacency below confirms. Its 4
    // edges and the base facet already exist, so 20 + 4 = 24 edges and 11 + 4 = 15 facets.
    builder->create_pyramid({7, 8, 11, 10, apex});
    // Runs again to tag the new edges and facets.
    tag_edges_and_facets(*mesh);
    EXPECT_EQ(mesh->nb_edges(), 24u);
    EXPECT_EQ(mesh->nb_facets(), 15u);
    // The pyramid's adjacency is computed only now; facet 1 of the second cube turns out to face
    // it.
    builder->compute_polyhedron_adjacencies();
    EXPECT_EQ(mesh->polyhedron_adjacent({1, 1}), 2u);

    // The mapping gives each old polyhedron's new id, with NO_ID for the deleted cube: cube 1
    // becomes 0 and the pyramid becomes 1.
    const auto mapping = builder->delete_polyhedra({true, false, false});
    EXPECT_EQ(mapping, (std::vector<index_t>{NO_ID, 0, 1}));
    EXPECT_EQ(cell->value(0), 11);
    // Only what the deleted cube alone used goes: 12 + 8 - 4 = 16 edges and 6 + 5 - 1 = 10 facets
    // remain.
    EXPECT_EQ(mesh->nb_edges(), 16u);
    EXPECT_EQ(mesh->nb_facets(), 10u);
    // Facet 5, once adjacent to the deleted cube, is now on the border, and the pyramid adjacency
    // reads with the new ids.
    EXPECT_TRUE(mesh->is_polyhedron_facet_on_border({0, 5}));
    EXPECT_EQ(mesh->polyhedron_adjacent({0, 1}), 1u);
    expect_tags_follow(*mesh);

    // The 4 vertices used only by the deleted cube go, so 13 - 4 = 9 remain. Vertex 0 was one of
    // them; vertex 1, on the once-shared face, becomes 0.
    const auto vertex_mapping = builder->delete_isolated_vertices();
    EXPECT_EQ(mesh->nb_vertices(), 9u);
    EXPECT_EQ(vertex_mapping[0], NO_ID);
    EXPECT_EQ(vertex_mapping[1], 0u);
    expect_tags_follow(*mesh);
    // Old vertex 7 is a corner of both the remaining cube and the pyramid base.
    EXPECT_EQ(mesh->polyhedra_around_vertex(vertex_mapping[7]).size(), 2u);
    EXPECT_NEAR(mesh->polyhedron_volume(0), 1., 1e-12);
}

TEST(HybridSolid, VertexLinksCanBeRebuiltAfterDeletion) {
    auto mesh = test::two_hexahedra();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Drops every vertex's link to a polyhedron corner, so polyhedra_around_vertex has no starting
    // corner and returns empty.
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        builder->disassociate_polyhedron_vertex_to_vertex(v);
    }
    EXPECT_TRUE(mesh->polyhedra_around_vertex(1).empty());
    // Deletes cube 1 while no links exist, then sets the link again from each corner of cube 0 to
    // its own vertex.
    builder->delete_polyhedra({false, true});
    for (local_index_t k = 0; k < 8; ++k) {
        builder->associate_polyhedron_vertex_to_vertex(
            {0, k}, mesh->polyhedron_vertex({0, k}));
    }
    // The returned mapping covers all 12 old vertices; the 4 used only by the deleted cube go,
    // leaving 8.
    EXPECT_EQ(builder->delete_isolated_vertices().size(), 12u);
    EXPECT_EQ(mesh->nb_vertices(), 8u);
    // Each renumbered vertex must link to its own corner of the single remaining cube.
    for (index_t v = 0; v < 8; ++v) {
        const auto around = mesh->polyhedra_around_vertex(v);
        ASSERT_EQ(around.size(), 1u);
        EXPECT_EQ(mesh->polyhedron_vertex(around[0]), v);
    }
}

TEST(HybridSolid, AdjacenciesOfListedPolyhedraAndUnset) {
    auto mesh = test::two_hexahedra();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Clears both sides of the shared face.
    builder->unset_polyhedron_adjacent({0, 3});
    builder->unset_polyhedron_adjacent({1, 5});
    const std::vector<index_t> first{0};
    // Only the listed polyhedra are searched for partners. With cube 1 left out, facet {0, 3}
    // stays on the border.
    builder->compute_polyhedron_adjacencies(first);
    EXPECT_TRUE(mesh->is_polyhedron_facet_on_border({0, 3}));
    const std::vector<index_t> both{1, 0};
    // With both cubes listed, here in reverse order, the pair is found again.
    builder->compute_polyhedron_adjacencies(both);
    EXPECT_EQ(mesh->polyhedron_adjacent({0, 3}), 1u);
    // Facet {0, 0} is not the shared face, yet after this call it reads as adjacent to 1: the id
    // is stored as given.
    builder->set_polyhedron_adjacent({0, 0}, 1);
    EXPECT_EQ(mesh->polyhedron_adjacent({0, 0}), 1u);
    test::expect_error_start(
        [&] {
            // Ids at or above nb_polyhedra, here 2, are rejected.
            builder->set_polyhedron_adjacent({0, 0}, 2);
        },
        "[SolidMeshBuilder::set_polyhedron_adjacent] Polyhedron 2 does not "
        "exist (there are 2).");
}

/// A grid of Kuhn cubes with two more tetrahedra: one on an inner facet,
/// which three tetrahedra then share, and one on a border facet, which
/// becomes inner. With isolated_points extra points.
std::unique_ptr<TetrahedralSolid<3>> grid_with_odd_facets(
    index_t isolated_points) {
    auto mesh = test::kuhn_grid(4);
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    // Takes facet 0 of tetrahedron 100 as an inner facet of the grid. The new tetrahedron on it
    // has its apex at (9, 9, 9), outside the grid, and is the third polyhedron on that facet.
    const auto inner = mesh->polyhedron_facet_vertices({100, 0});
    const auto apex = builder->create_point(Point<3>{{9., 9., 9.}});
    builder->create_tetrahedron({inner[0], inner[1], inner[2], apex});
    // The first facet on the face z = 0.
    PolyhedronFacetVertices border;
    // Finds the first tetrahedron facet whose three corners all have z = 0; both loop conditions
    // stop once border is filled.
    for (index_t t = 0; t < mesh->nb_polyhedra() && border.empty(); ++t) {
        for (local_index_t f = 0; f < 4 && border.empty(); ++f) {
            const auto vertices = mesh->polyhedron_facet_vertices({t, f});
            if (std::all_of(vertices.begin(), vertices.end(), [&](index_t v) {
                    return mesh->point(v).value(2) == 0.;
                })) {
                border = vertices;
            }
        }
    }
    // Uses the border triangle's corners with the last two swapped. As the count in the test below
    // shows, the triangle stops being a border facet.
    builder->create_tetrahedron({border[0], border[2], border[1], apex});
    // Extra points at x = y = -1, in no polyhedron.
    for (index_t i = 0; i < isolated_points; ++i) {
        builder->create_point(Point<3>{{-1., -1., 1. * i}});
    }
    return mesh;
}

TEST(TetrahedralSolid, AdjacenciesByVertexBucketsMatchThoseBySorting) {
    // Many isolated vertices make the builder pair the facets by sorting
    // them all instead of bucketing them by vertex.
    auto bucketed = grid_with_odd_facets(0);
    // That is 8 · 400 = 3200 isolated points.
    auto sorted = grid_with_odd_facets(8 * 400);
    for (auto* mesh : {bucketed.get(), sorted.get()}) {
        auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
        for (index_t t = 0; t < mesh->nb_polyhedra(); ++t) {
            for (local_index_t f = 0; f < 4; ++f) {
                // Clears every adjacency, so both meshes compute them from scratch, each in its
                // own way.
                builder->unset_polyhedron_adjacent({t, f});
            }
        }
        builder->compute_polyhedron_adjacencies();
    }
    ASSERT_EQ(bucketed->nb_polyhedra(), sorted->nb_polyhedra());
    index_t nb_border{0};
    for (index_t t = 0; t < bucketed->nb_polyhedra(); ++t) {
        for (local_index_t f = 0; f < 4; ++f) {
            // The two ways must agree facet by facet, border facets included.
            EXPECT_EQ(bucketed->polyhedron_adjacent({t, f}),
                      sorted->polyhedron_adjacent({t, f}))
                << t << " " << int{f};
            nb_border += bucketed->is_polyhedron_facet_on_border({t, f});
        }
    }
    // The 192 border triangles of the grid's faces, one of them covered,
    // the three other sides of the tetrahedron on it, the inner facet its
    // three tetrahedra share, and the other sides of the third one.
    EXPECT_EQ(nb_border, 192u - 1u + 3u + 3u + 3u);
}

TEST(TetrahedralSolid, GridOfCubesIsConforming) {
    const index_t n = 3;
    // With n = 3 there are 27 cubes of 6 tetrahedra each, 162 in all.
    const auto mesh = test::kuhn_grid(n);
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    builder->compute_polyhedron_adjacencies();
    mesh->enable_edges();
    mesh->enable_facets();
    double volume{0.};
    index_t border{0};
    for (index_t t = 0; t < mesh->nb_polyhedra(); ++t) {
        EXPECT_NEAR(mesh->polyhedron_volume(t), 1. / 6., 1e-12);
        volume += mesh->polyhedron_volume(t);
        for (local_index_t f = 0; f < 4; ++f) {
            const auto facet = mesh->polyhedron_adjacent_facet({t, f});
            if (!facet) {
                ++border;
                continue;
            }
            // Neighbours see their shared facet with opposite normals.
            EXPECT_NEAR(mesh->polyhedron_facet_normal({t, f})->dot(
                            *mesh->polyhedron_facet_normal(*facet)),
                        -1., 1e-12);
        }
    }
    EXPECT_NEAR(volume, 27., 1e-9);
    // Each of the 6 outer faces has n² squares of 2 triangles each: 12 · 9 = 108.
    EXPECT_EQ(border, 12 * n * n);
    // Euler characteristic of a ball: V - E + F - T = 1.
    EXPECT_EQ(static_cast<int>(mesh->nb_vertices()) -
                  static_cast<int>(mesh->nb_edges()) +
                  static_cast<int>(mesh->nb_facets()) -
                  static_cast<int>(mesh->nb_polyhedra()),
              1);
    // Inner vertex (1, 1, 1) lies in 24 tetrahedra; 6 of them share each
    // axis edge from it, 4 each face-diagonal edge.
    const index_t centre = 1 + 4 * (1 + 4 * 1);
    // Vertices are numbered x + 4(y + 4z), so centre = 1 + 4 · 5 = 21. The steps +1, +4 and +5
    // lead to (2, 1, 1), (1, 2, 1) and (2, 2, 1).
    EXPECT_EQ(mesh->polyhedra_around_vertex(centre).size(), 24u);
    EXPECT_EQ(mesh->polyhedra_around_edge({centre, centre + 1}).size(), 6u);
    EXPECT_EQ(mesh->polyhedra_around_edge({centre, centre + 4}).size(), 6u);
    EXPECT_EQ(mesh->polyhedra_around_edge({centre, centre + 1 + 4}).size(), 4u);
}

TEST(TetrahedralSolid, EdgesAndFacetsEnabledBeforeCreationMatchBulkOnes) {
    // Enough tetrahedra for the look-up overflow to be rebuilt on the way.
    const auto bulk = test::kuhn_grid(9);
    // The bulk mesh enables edges and facets after all its tetrahedra exist. The incremental one
    // enables them while empty, so each create_tetrahedron must add its own.
    bulk->enable_edges();
    bulk->enable_facets();
    auto incremental = TetrahedralSolid<3>::create();
    incremental->enable_edges();
    incremental->enable_facets();
    auto builder = TetrahedralSolidBuilder<3>::create(*incremental);
    for (index_t v = 0; v < bulk->nb_vertices(); ++v) {
        builder->create_point(bulk->point(v));
    }
    // Creates the same tetrahedra, in the same order.
    for (index_t t = 0; t < bulk->nb_polyhedra(); ++t) {
        const auto vertices = bulk->polyhedron_vertices(t);
        builder->create_tetrahedron(
            {vertices[0], vertices[1], vertices[2], vertices[3]});
    }
    ASSERT_EQ(incremental->nb_edges(), bulk->nb_edges());
    ASSERT_EQ(incremental->nb_facets(), bulk->nb_facets());
    // The attribute managers must grow along with the element counts.
    EXPECT_EQ(incremental->edge_attribute_manager().nb_elements(),
              bulk->nb_edges());
    EXPECT_EQ(incremental->facet_attribute_manager().nb_elements(),
              bulk->nb_facets());
    // Ids must match exactly, not just as sets: incremental creation must number elements as the
    // bulk pass does, and look-ups must return those ids.
    for (index_t e = 0; e < bulk->nb_edges(); ++e) {
        EXPECT_EQ(incremental->edge_vertices(e), bulk->edge_vertices(e));
        EXPECT_EQ(incremental->edge_from_vertices(bulk->edge_vertices(e)), e);
    }
    for (index_t f = 0; f < bulk->nb_facets(); ++f) {
        EXPECT_EQ(incremental->facet_vertices(f), bulk->facet_vertices(f));
        EXPECT_EQ(incremental->facet_from_vertices(bulk->facet_vertices(f)), f);
    }
}

TEST(SolidMesh, EdgesAndFacetsMustBeEnabled) {
    const auto mesh = test::two_tetrahedra();
    EXPECT_FALSE(mesh->are_edges_enabled());
    // Edge and facet queries throw until the matching enable call.
    test::expect_error_start(
        [&] { mesh->nb_edges(); },
        "[SolidMesh::nb_edges] Edges are not enabled. Enable them first.");
    test::expect_error_start([&] { mesh->facet_attribute_manager(); },
                             "[SolidMesh::facet_attribute_manager] Facets are "
                             "not enabled. Enable them first.");
    mesh->enable_edges();
    // 6 + 6 edges minus the 3 of the shared facet gives 9.
    EXPECT_EQ(mesh->nb_edges(), 9u);
    mesh->disable_edges();
    EXPECT_FALSE(mesh->are_edges_enabled());
}

/// The vertices joined to v by a unique edge of the mesh, in index order.
std::vector<index_t> neighbours_by_edges(const SolidMesh<3>& mesh, index_t v) {
    // Enables edges through the const reference before scanning them.
    mesh.enable_edges();
    // The set drops duplicates and sorts, which gives the order that vertices_around_vertex is
    // compared against.
    std::set<index_t> found;
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto ends = mesh.edge_vertices(e);
        if (ends[0] == v) {
            found.insert(ends[1]);
        } else if (ends[1] == v) {
            found.insert(ends[0]);
        }
    }
    return {found.begin(), found.end()};
}

/// Whether v is a corner of a polyhedron facet without adjacent polyhedron.
bool on_border_by_facets(const SolidMesh<3>& mesh, index_t v) {
    // A vertex counts as on the border as soon as any border facet has it as a corner; an isolated
    // vertex never does.
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p); ++f) {
            const auto corners = mesh.polyhedron_facet_vertices({p, f});
            if (mesh.is_polyhedron_facet_on_border({p, f}) &&
                std::find(corners.begin(), corners.end(), v) != corners.end()) {
                return true;
            }
        }
    }
    return false;
}

template <typename Mesh>
std::unique_ptr<SolidMesh<3>> with_adjacencies(std::unique_ptr<Mesh> mesh) {
    // Initialises the library before the builder is created from the base type, as the factory
    // tests below also do. It then computes the adjacencies that the neighbourhood queries need.
    OpenQuarnMeshLibrary::initialize();
    SolidMeshBuilder<3>::create(*mesh)->compute_polyhedron_adjacencies();
    return mesh;
}

/// A 2 x 2 x 2 block of unit hexahedra on shared vertices, vertex
/// x + 3(y + 3z) at (x, y, z): vertex 13 is the inner one.
std::unique_ptr<SolidMesh<3>> hexahedral_block() {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Builds 27 points with x varying fastest, so point (x, y, z) has index x + 3(y + 3z).
    for (index_t z = 0; z < 3; ++z) {
        for (index_t y = 0; y < 3; ++y) {
            for (index_t x = 0; x < 3; ++x) {
                builder->create_point(Point<3>{{1. * x, 1. * y, 1. * z}});
            }
        }
    }
    for (index_t z = 0; z < 2; ++z) {
        for (index_t y = 0; y < 2; ++y) {
            for (index_t x = 0; x < 2; ++x) {
                std::array<index_t, 8> corners;
                for (index_t k = 0; k < 8; ++k) {
                    const auto& c = test::HEXAHEDRON_CORNERS[k];
                    // HEXAHEDRON_CORNERS gives each corner's offset within a cube. For the cube at
                    // (1, 1, 1), an offset (1, 1, 1) gives vertex 2 + 3(2 + 3 · 2) = 26.
                    corners[k] = static_cast<index_t>(
                        x + c[0] + 3 * (y + c[1] + 3 * (z + c[2])));
                }
                builder->create_hexahedron(corners);
            }
        }
    }
    return with_adjacencies(std::move(mesh));
}

/// A unit hexahedron (vertices 0-7) with a pyramid on its top face whose
/// apex is vertex 8.
std::unique_ptr<SolidMesh<3>> hexahedron_under_pyramid() {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Points 0 to 7 come from HEXAHEDRON_CORNERS in order, so hexahedron corner k is vertex k.
    for (const auto& xyz : test::HEXAHEDRON_CORNERS) {
        builder->create_point(Point<3>{xyz});
    }
    builder->create_point(Point<3>{{0.5, 0.5, 1.5}});
    builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
    builder->create_pyramid({4, 5, 6, 7, 8});
    return with_adjacencies(std::move(mesh));
}

/// A Kuhn-split 2 x 2 x 2 block (vertex x + 3(y + 3z)) without the six
/// tetrahedra of its first cube, which leaves vertex 0 in no polyhedron;
/// with its isolated vertices deleted too, vertex 13 becomes 12.
std::unique_ptr<SolidMesh<3>> kuhn_block_without_first_cube(
    bool delete_isolated_vertices) {
    // Adjacencies are computed before the deletion, so the cases see what delete_polyhedra leaves
    // of them.
    auto mesh = with_adjacencies(test::kuhn_grid(2));
    auto builder = SolidMeshBuilder<3>::create(*mesh);
    std::vector<bool> to_delete(mesh->nb_polyhedra(), false);
    // Marks polyhedra 0 to 5 for deletion.
    std::fill(to_delete.begin(), to_delete.begin() + 6, true);
    builder->delete_polyhedra(to_delete);
    if (delete_isolated_vertices) {
        // The mapping covers all 27 old vertices. Only vertex 0 goes, so every later index drops
        // by one.
        EXPECT_EQ(builder->delete_isolated_vertices().size(), 27u);
        EXPECT_EQ(mesh->nb_vertices(), 26u);
    }
    return mesh;
}

struct VertexNeighbourhoodCase {
    std::string name;
    // Stored as a function, so each test run builds a fresh mesh.
    std::function<std::unique_ptr<SolidMesh<3>>()> mesh;
    index_t vertex;
    size_t nb_neighbours;
    bool is_on_border;
};
void PrintTo(const VertexNeighbourhoodCase& c, std::ostream* os) {
    *os << c.name;
}
class VertexNeighbourhoodTest
    : public ::testing::TestWithParam<VertexNeighbourhoodCase> {};

TEST_P(VertexNeighbourhoodTest, MatchesTheEdgesAndBorderFacets) {
    const auto& c = GetParam();
    const auto mesh = c.mesh();
    // Checks the named vertex against the hand-counted values first.
    const auto around = mesh->vertices_around_vertex(c.vertex);
    EXPECT_EQ(around.size(), c.nb_neighbours);
    EXPECT_EQ(mesh->is_vertex_on_border(c.vertex), c.is_on_border);
    // Every vertex of the mesh, against the brute-force answers.
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        const auto neighbours = mesh->vertices_around_vertex(v);
        // vertices_around_vertex must list neighbours in increasing order, as the sorted edge scan
        // does.
        EXPECT_EQ(std::vector<index_t>(neighbours.begin(), neighbours.end()),
                  neighbours_by_edges(*mesh, v))
            << "vertex " << v;
        EXPECT_EQ(mesh->is_vertex_on_border(v), on_border_by_facets(*mesh, v))
            << "vertex " << v;
    }
}
// Kuhn edges from a vertex go to the seven corners of the cubes above it and
// below it (all steps of the same sign): 14 inside, 7 at the origin corner,
// 4 at the corner (2, 0, 0), 10 at a face centre.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, VertexNeighbourhoodTest, ::testing::Values(
    VertexNeighbourhoodCase{"kuhn_inner_vertex",
        [] { return with_adjacencies(test::kuhn_grid(2)); }, 13, 14, false},
    VertexNeighbourhoodCase{"kuhn_origin_corner",
        [] { return with_adjacencies(test::kuhn_grid(2)); }, 0, 7, true},
    VertexNeighbourhoodCase{"kuhn_other_corner",
        [] { return with_adjacencies(test::kuhn_grid(2)); }, 2, 4, true},
    VertexNeighbourhoodCase{"kuhn_face_centre",
        [] { return with_adjacencies(test::kuhn_grid(2)); }, 4, 10, true},
    VertexNeighbourhoodCase{"hexahedra_inner_vertex",
        hexahedral_block, 13, 6, false},
    VertexNeighbourhoodCase{"hexahedra_corner",
        hexahedral_block, 0, 3, true},
    VertexNeighbourhoodCase{"pyramid_apex",
        hexahedron_under_pyramid, 8, 4, true},
    VertexNeighbourhoodCase{"hexahedron_under_pyramid_apex",
        hexahedron_under_pyramid, 4, 4, true},
    VertexNeighbourhoodCase{"isolated_vertex",
        [] {
            // kuhn_grid(1) has 8 vertices, so the added point is vertex 8, in no polyhedron: it
            // has no neighbours and is not on the border.
            auto mesh = test::kuhn_grid(1);
            TetrahedralSolidBuilder<3>::create(*mesh)->create_point(
                Point<3>{{5., 5., 5.}});
            return with_adjacencies(std::move(mesh));
        }, 8, 0, false},
    VertexNeighbourhoodCase{"inner_vertex_after_polyhedron_deletion",
        [] { return kuhn_block_without_first_cube(false); }, 13, 13, true},
    VertexNeighbourhoodCase{"vertex_isolated_by_polyhedron_deletion",
        [] { return kuhn_block_without_first_cube(false); }, 0, 0, false},
    VertexNeighbourhoodCase{"inner_vertex_after_vertex_deletion",
        [] { return kuhn_block_without_first_cube(true); }, 12, 13, true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(SolidMesh, NeighbourhoodQueriesNeedAdjacencies) {
    auto mesh = TetrahedralSolid<3>::create();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    // One point and no polyhedra.
    builder->create_point(Point<3>{});
    // Without polyhedra there is nothing to compute.
    EXPECT_TRUE(mesh->vertices_around_vertex(0).empty());
    EXPECT_FALSE(mesh->is_vertex_on_border(0));
    for (const auto& xyz : {Point<3>{{1., 0., 0.}}, Point<3>{{0., 1., 0.}},
                            Point<3>{{0., 0., 1.}}}) {
        builder->create_point(xyz);
    }
    // Once a polyhedron exists, both queries refuse to run until adjacencies have been computed.
    builder->create_tetrahedron({0, 1, 2, 3});
    test::expect_error_start(
        [&] { mesh->vertices_around_vertex(0); },
        "[SolidMesh::vertices_around_vertex] The polyhedron adjacencies were "
        "never computed");
    test::expect_error_start(
        [&] { mesh->is_vertex_on_border(0); },
        "[SolidMesh::is_vertex_on_border] The polyhedron adjacencies were "
        "never computed");
    // A lone tetrahedron has no adjacency to find, yet its adjacencies are
    // then known: every vertex is on the border.
    builder->compute_polyhedron_adjacencies();
    // Vertex 0's neighbours are the tetrahedron's other three corners.
    EXPECT_EQ(mesh->vertices_around_vertex(0).size(), 3u);
    EXPECT_TRUE(mesh->is_vertex_on_border(0));
}

TEST(MeshBuilderFactory, GivesTheBuilderOfEachRegisteredType) {
    OpenQuarnMeshLibrary::initialize();
    auto hybrid = HybridSolid<3>::create();
    // Though the builder is requested through the base type, its dynamic type is the builder for
    // the mesh's concrete kind.
    auto builder = SolidMeshBuilder<3>::create(*hybrid);
    ASSERT_NE(builder, nullptr);
    EXPECT_NE(dynamic_cast<HybridSolidBuilder<3>*>(builder.get()), nullptr);
    auto surface = PolygonalSurface<3>::create();
    // create_mesh_builder returns the registered builder as the builder type it is asked for.
    auto surface_builder =
        MeshBuilderFactory::create_mesh_builder<SurfaceMeshBuilder<3>>(
            *surface);
    surface_builder->create_point(Point<3>{});
    EXPECT_EQ(surface->nb_vertices(), 1u);
    test::expect_error_start(
        [&] {
            // Asking for a solid builder for a surface mesh finds a builder of another type and
            // throws.
            MeshBuilderFactory::create_mesh_builder<SolidMeshBuilder<3>>(
                *surface);
        },
        "[MeshBuilderFactory::create_mesh_builder] The builder registered for "
        "PolygonalSurface3D does not have the requested type.");
    EXPECT_TRUE(MeshBuilderFactory::has_creator("Graph"));
    // After initialisation, 11 creators are registered, Graph among them.
    EXPECT_EQ(MeshBuilderFactory::list_creators().size(), 11u);
}

TEST(MeshBuilderFactory, UnknownTypeThrows) {
    // A mesh type whose type_name has no builder registered under it.
    class UnknownMesh : public VertexSet {
    public:
        std::string type_name() const override { return "UnknownMesh"; }
        std::string native_extension() const override { return "unknown"; }
    };
    OpenQuarnMeshLibrary::initialize();
    UnknownMesh mesh;
    // The error message names the key, which is the mesh's type_name.
    test::expect_error_start([&] { MeshBuilderFactory::create(mesh); },
                             "Cannot create mesh builder with key: "
                             "UnknownMesh");
}

}  // namespace
}  // namespace quarn
