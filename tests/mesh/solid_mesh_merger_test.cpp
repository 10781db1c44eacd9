// SPDX-License-Identifier: MIT
// Tests of SolidMeshMerger: coincident vertices merged within a distance or
// a tolerance frame, polyhedra kept in order, adjacencies, origins and the
// attributes carried from the first mesh.
#include "quarn/mesh/algorithm/solid_mesh_merger.hpp"

#include <optional>
#include <random>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/geometry/nn_search.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

using Merger = SolidMeshMerger<3>;
using MeshRefs = std::vector<std::reference_wrapper<const SolidMesh<3>>>;

// Counts facets reported on the border over all polyhedra.
index_t nb_border_facets(const SolidMesh<3>& mesh) {
    index_t count{0};
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p); ++f) {
            count += mesh.is_polyhedron_facet_on_border({p, f}) ? 1 : 0;
        }
    }
    return count;
}

// Sum of polyhedron volumes, checking that merging keeps the shapes intact.
double total_volume(const SolidMesh<3>& mesh) {
    double volume{0.};
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        volume += mesh.polyhedron_volume(p);
    }
    return volume;
}

/// Every input vertex lands on a merged vertex within the tolerance whose
/// origins list it, and every merged vertex sits at its first origin.
void expect_consistent_vertex_origins(const Merger& merger,
                                      const MeshRefs& meshes,
                                      const SolidMesh<3>& merged,
                                      double tolerance) {
    // nb_origins counts entries over all merged vertices' origin lists.
    index_t nb_origins{0};
    for (index_t v = 0; v < merged.nb_vertices(); ++v) {
        const auto origins = merger.vertex_origins(v);
        // Every merged vertex must come from at least one input vertex.
        ASSERT_FALSE(origins.empty());
        nb_origins += static_cast<index_t>(origins.size());
        const auto& first = origins.front();
        // The merged position is copied from the first origin, not averaged.
        EXPECT_EQ(merged.point(v),
                  meshes[first.mesh_id].get().point(first.vertex_id));
        for (const auto& origin : origins) {
            // Each origin must map back to v and lie within the tolerance of it.
            EXPECT_EQ(merger.merged_vertex(origin), v);
            EXPECT_TRUE(merged.point(v).inexact_equal(
                meshes[origin.mesh_id].get().point(origin.vertex_id),
                tolerance));
        }
    }
    index_t nb_inputs{0};
    for (const auto& mesh : meshes) {
        nb_inputs += mesh.get().nb_vertices();
    }
    // Equal totals mean the origin lists hold as many entries as there are input vertices.
    EXPECT_EQ(nb_origins, nb_inputs);
}

TEST(SolidMeshMerger, TwoHexahedraSharingAFaceBecomeTwelveVertices) {
    // Two unit cubes at x = 0 and x = 1 on their own vertices; merging shares the four at x = 1,
    // so 16 - 4 = 12.
    const auto left = test::separate_hexahedra({1, 1, 1});
    const auto right = test::separate_hexahedra({1, 1, 1}, Point<3>{{1, 0, 0}});
    const MeshRefs meshes{*left, *right};
    Merger merger{meshes};
    const auto merged = merger.merge(1e-6);

    ASSERT_EQ(merged->nb_vertices(), 12);
    ASSERT_EQ(merged->nb_polyhedra(), 2);
    // The first mesh's vertices keep their numbers; the right cube's four
    // new vertices follow in its own order (its corners 1, 2, 5, 6).
    for (index_t v = 0; v < 8; ++v) {
        EXPECT_EQ(merged->point(v), left->point(v));
    }
    const std::array<index_t, 4> new_corners{1, 2, 5, 6};
    for (index_t k = 0; k < 4; ++k) {
        EXPECT_EQ(merged->point(8 + k), right->point(new_corners[k]));
    }
    // Adjacent across the shared face x = 1 (facet 3 of the left cube,
    // facet 5 of the right one), on the border everywhere else.
    EXPECT_EQ(merged->polyhedron_adjacent({0, 3}), 1);
    EXPECT_EQ(merged->polyhedron_adjacent({1, 5}), 0);
    // Of 12 facets, the two shared ones are interior, leaving 10.
    EXPECT_EQ(nb_border_facets(*merged), 10);
    EXPECT_NEAR(total_volume(*merged), 2., 1e-12);

    for (index_t p = 0; p < 2; ++p) {
        // Each merged polyhedron comes from one input, polyhedron 0 of mesh p.
        const auto origins = merger.polyhedron_origins(p);
        ASSERT_EQ(origins.size(), 1);
        EXPECT_EQ(origins[0].mesh_id, p);
        EXPECT_EQ(origins[0].polyhedron_id, 0);
        EXPECT_EQ(merger.merged_polyhedron(origins[0]), p);
    }
    // Left vertex 1 and right vertex 0 meet; origins are listed in mesh order.
    const auto shared = merger.vertex_origins(merger.merged_vertex({1, 0}));
    ASSERT_EQ(shared.size(), 2);
    EXPECT_EQ(shared[0].mesh_id, 0);
    EXPECT_EQ(shared[0].vertex_id, 1);
    EXPECT_EQ(shared[1].mesh_id, 1);
    EXPECT_EQ(shared[1].vertex_id, 0);
    expect_consistent_vertex_origins(merger, meshes, *merged, 1e-6);
}

TEST(SolidMeshMerger, SingleMeshKeepsPolyhedraOrderAndKinds) {
    // One polyhedron of each kind, each on its own vertices, with corners
    // shared between them and duplicated inside the one mesh.
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // add creates the listed points as new vertices and returns their indices in order.
    const auto add =
        [&builder](std::initializer_list<std::array<double, 3>> points) {
            std::vector<index_t> vertices;
            for (const auto& xyz : points) {
                vertices.push_back(builder->create_point(Point<3>{xyz}));
            }
            return vertices;
        };
    const auto hex = add({{0, 0, 0},
                          {1, 0, 0},
                          {1, 1, 0},
                          {0, 1, 0},
                          {0, 0, 1},
                          {1, 0, 1},
                          {1, 1, 1},
                          {0, 1, 1}});
    const auto pyramid =
        add({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {.5, .5, 2}});
    const auto tet = add({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 1}});
    const auto prism = add(
        {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Creation order is tetrahedron 0, hexahedron 1, prism 2, pyramid 3, and the merged mesh keeps
    // this numbering.
    builder->create_tetrahedron({tet[0], tet[1], tet[2], tet[3]});
    builder->create_hexahedron(
        {hex[0], hex[1], hex[2], hex[3], hex[4], hex[5], hex[6], hex[7]});
    builder->create_prism(
        {prism[0], prism[1], prism[2], prism[3], prism[4], prism[5]});
    builder->create_pyramid(
        {pyramid[0], pyramid[1], pyramid[2], pyramid[3], pyramid[4]});

    const MeshRefs meshes{*mesh};
    Merger merger{meshes};
    const auto merged = merger.merge(1e-9);
    // 23 input vertices at 8 + 1 (apex) + 1 (2, 0, 0) + 3 (z = -1) places.
    EXPECT_EQ(merged->nb_vertices(), 13);
    ASSERT_EQ(merged->nb_polyhedra(), mesh->nb_polyhedra());
    for (index_t p = 0; p < mesh->nb_polyhedra(); ++p) {
        EXPECT_EQ(merged->polyhedron_type(p), mesh->polyhedron_type(p));
        // Vertices are compared by position, since merged indices differ from the input's.
        const auto in = mesh->polyhedron_vertices(p);
        const auto out = merged->polyhedron_vertices(p);
        for (size_t k = 0; k < in.size(); ++k) {
            EXPECT_EQ(merged->point(out[k]), mesh->point(in[k]));
        }
        const auto origins = merger.polyhedron_origins(p);
        ASSERT_EQ(origins.size(), 1);
        EXPECT_EQ(origins[0].mesh_id, 0);
        EXPECT_EQ(origins[0].polyhedron_id, p);
    }
    // The pyramid's base is the cube's top face, now on shared vertices.
    EXPECT_EQ(merged->polyhedron_adjacent({1, 1}), 3);
    EXPECT_EQ(merged->polyhedron_adjacent({3, 0}), 1);
    expect_consistent_vertex_origins(merger, meshes, *merged, 1e-9);
}

TEST(SolidMeshMerger, GridOfSeparateHexahedraBecomesConforming) {
    // n = 4 gives 64 cubes on 512 separate vertices, merged into 5^3 = 125 grid points.
    const index_t n{4};
    const auto mesh = test::separate_hexahedra({n, n, n});
    const MeshRefs meshes{*mesh};
    Merger merger{meshes};
    const auto merged = merger.merge(1e-6);
    EXPECT_EQ(merged->nb_vertices(), (n + 1) * (n + 1) * (n + 1));
    EXPECT_EQ(merged->nb_polyhedra(), n * n * n);
    // Only the outer faces stay on the border: 6 sides of n by n faces, 96.
    EXPECT_EQ(nb_border_facets(*merged), 6 * n * n);
    for (index_t p = 0; p < merged->nb_polyhedra(); ++p) {
        for (local_index_t f = 0; f < 6; ++f) {
            // For each facet with a neighbour, the neighbour's matching facet must point back to
            // p.
            if (const auto facet = merged->polyhedron_adjacent_facet({p, f})) {
                EXPECT_EQ(merged->polyhedron_adjacent(*facet), p);
            }
        }
    }
    EXPECT_NEAR(total_volume(*merged), n * n * n, 1e-9);
    expect_consistent_vertex_origins(merger, meshes, *merged, 1e-6);
}

// epsilon, when set, picks the distance merge, otherwise frame is used; nb_vertices is 12 when the
// cubes merge, 16 when not.
struct ToleranceCase {
    std::string name;
    Vector<3> shift;
    std::optional<double> epsilon;
    Frame<3> frame;
    index_t nb_vertices;
};
void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << c.name; }

class SolidMeshMergerToleranceTest
    : public ::testing::TestWithParam<ToleranceCase> {};

// A frame whose axes are the coordinate axes scaled by x, y and z.
Frame<3> axes(double x, double y, double z) {
    return Frame<3>{
        {Vector<3>{{x, 0, 0}}, Vector<3>{{0, y, 0}}, Vector<3>{{0, 0, z}}}};
}

// The second cube is moved from x = 1 by the shift: its left face merges
// with the first cube's right face only when the shift is inside the ball
// or the frame's ellipsoid.
TEST_P(SolidMeshMergerToleranceTest, MergesExactlyWithinTheTolerance) {
    const auto& c = GetParam();
    const auto left = test::separate_hexahedra({1, 1, 1});
    const auto right =
        test::separate_hexahedra({1, 1, 1}, Point<3>{{1, 0, 0}} + c.shift);
    const MeshRefs meshes{*left, *right};
    Merger merger{meshes};
    // For frame_inside_ellipsoid the shift (0.06, 0.006, 0) is 0.6 of the 0.1 axis and 0.6 of the
    // 0.01 axis, 0.36 + 0.36 = 0.72, inside; frame_tilted_shift's 0.05 along a 0.01 axis is five
    // times outside.
    const auto merged =
        c.epsilon ? merger.merge(*c.epsilon) : merger.merge(c.frame);
    EXPECT_EQ(merged->nb_vertices(), c.nb_vertices);
    // Merging makes two facets interior: 10 on the border, else all 12.
    EXPECT_EQ(nb_border_facets(*merged), c.nb_vertices == 12 ? 10 : 12);
    // Polyhedron numbering does not depend on whether vertices merged.
    EXPECT_EQ(merger.merged_polyhedron({1, 0}), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, SolidMeshMergerToleranceTest, ::testing::Values(
    ToleranceCase{"distance_above_shift", Vector<3>{{0.05, 0, 0}}, 0.1, {}, 12},
    ToleranceCase{"distance_below_shift", Vector<3>{{0.05, 0, 0}}, 0.01, {}, 16},
    ToleranceCase{"distance_zero_exact", Vector<3>{}, 0., {}, 12},
    ToleranceCase{"frame_long_along_shift", Vector<3>{{0.05, 0, 0}}, std::nullopt, axes(0.1, 0.01, 0.01), 12},
    ToleranceCase{"frame_short_along_shift", Vector<3>{{0.05, 0, 0}}, std::nullopt, axes(0.01, 0.1, 0.1), 16},
    ToleranceCase{"frame_tilted_shift", Vector<3>{{0.01, 0.05, 0}}, std::nullopt, axes(0.1, 0.01, 0.1), 16},
    ToleranceCase{"frame_inside_ellipsoid", Vector<3>{{0.06, 0.006, 0}}, std::nullopt, axes(0.1, 0.01, 0.01), 12}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// Vertices given as exact copies and as copies moved by about the
// tolerance, over two meshes: the merge groups them exactly as the
// colocated grouping of all input points does.
TEST(SolidMeshMerger, GroupsLikeTheColocatedMappingOfAllPoints) {
    // Fixed seeds keep the random points, and the counts checked below, the same on each run.
    std::mt19937 engine{5};
    std::uniform_real_distribution<double> coordinate{0., 1.};
    // Jitter of up to 0.015 per axis, near the tolerances used below, so some copies merge and
    // some do not.
    std::uniform_real_distribution<double> jitter{-0.015, 0.015};
    // pick chooses a pool point and, by its parity, whether to jitter it.
    std::uniform_int_distribution<int> pick{0, 39};
    std::vector<Point<3>> pool;
    for (index_t i = 0; i < 40; ++i) {
        pool.push_back(Point<3>{
            {coordinate(engine), coordinate(engine), coordinate(engine)}});
    }
    std::array<std::unique_ptr<TetrahedralSolid<3>>, 2> meshes_owned;
    MeshRefs meshes;
    std::vector<Point<3>> all_points;
    for (auto& mesh : meshes_owned) {
        mesh = TetrahedralSolid<3>::create();
        auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
        for (index_t t = 0; t < 60; ++t) {
            std::array<index_t, 4> tet;
            for (auto& v : tet) {
                auto point = pool[pick(engine)];
                if (pick(engine) % 2 == 0) {
                    point += Point<3>{
                        {jitter(engine), jitter(engine), jitter(engine)}};
                }
                // all_points follows creation order, mesh 0 then mesh 1, which the running index
                // global relies on below.
                v = builder->create_point(point);
                all_points.push_back(point);
            }
            builder->create_tetrahedron(tet);
        }
        meshes.emplace_back(*mesh);
    }
    // The reference grouping of all input points as one list.
    const NNSearch<3> search{all_points};
    const auto frame = axes(0.02, 0.01, 0.015);
    for (const bool use_frame : {false, true}) {
        // A new merger per mode, so each mode's result is compared on its own.
        Merger merger{meshes};
        const auto merged =
            use_frame ? merger.merge(frame) : merger.merge(0.01);
        const auto expected = use_frame ? search.colocated_index_mapping(frame)
                                        : search.colocated_index_mapping(0.01);
        ASSERT_EQ(merged->nb_vertices(), expected.nb_unique_points());
        // Some copies merge, some stay apart: neither case is trivial.
        EXPECT_LT(merged->nb_vertices(), all_points.size() / 2);
        EXPECT_GT(merged->nb_vertices(), pool.size());
        index_t global{0};
        for (index_t m = 0; m < 2; ++m) {
            for (index_t v = 0; v < meshes[m].get().nb_vertices(); ++v) {
                // The global-th input point overall is vertex v of mesh m here.
                EXPECT_EQ(merger.merged_vertex({m, v}),
                          expected.colocated_mapping[global++]);
            }
        }
        for (index_t v = 0; v < merged->nb_vertices(); ++v) {
            // Positions must match the reference's unique points in order, so merged vertices are
            // numbered as the reference numbers them.
            EXPECT_EQ(merged->point(v), expected.unique_points[v]);
        }
    }
}

TEST(SolidMeshMerger, CarriesTheFirstMeshAttributes) {
    const auto left = test::separate_hexahedra({1, 1, 1});
    const auto right = test::separate_hexahedra({1, 1, 1}, Point<3>{{1, 0, 0}});
    // The default -1 is what vertices without a first-mesh origin read after the merge.
    auto height =
        left->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("height", -1.);
    for (index_t v = 0; v < left->nb_vertices(); ++v) {
        height->set_value(v, left->point(v).value(2));
    }
    // Only polyhedron 0 of the left mesh gets a block.
    left->polyhedron_attribute_manager()
        .find_or_create_attribute<VariableAttribute, index_t>("block", NO_ID)
        ->set_value(0, 7);
    // An attribute of the second mesh, which must not be carried.
    right->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("other", 0.);
    const MeshRefs meshes{*left, *right};
    Merger merger{meshes};
    const auto merged = merger.merge(1e-6);

    const auto carried =
        merged->vertex_attribute_manager().find_attribute<double>("height");
    for (index_t v = 0; v < merged->nb_vertices(); ++v) {
        // A merged vertex whose first origin is in mesh 0 carries its height; the four from mesh 1
        // read the default.
        const auto from_first = merger.vertex_origins(v).front().mesh_id == 0;
        EXPECT_EQ(carried->value(v),
                  from_first ? merged->point(v).value(2) : -1.)
            << "vertex " << v;
    }
    EXPECT_FALSE(merged->vertex_attribute_manager().attribute_exists("other"));
    const auto block =
        merged->polyhedron_attribute_manager().find_attribute<index_t>("block");
    EXPECT_EQ(block->value(0), 7);
    // Polyhedron 1 comes from the right mesh, so it reads the default NO_ID.
    EXPECT_EQ(block->value(1), NO_ID);
    // The merged mesh's own points are not replaced by the first mesh's.
    EXPECT_EQ(merged->point(8), right->point(1));
}

TEST(SolidMeshMerger, MergingTwiceGivesEqualMeshes) {
    const auto mesh = test::separate_hexahedra({2, 1, 1});
    const MeshRefs meshes{*mesh};
    // One merger merges twice, by distance then by frame, and both results must agree.
    Merger merger{meshes};
    const auto first = merger.merge(1e-6);
    const auto second = merger.merge(axes(1e-3, 1e-3, 1e-3));
    ASSERT_EQ(first->nb_vertices(), second->nb_vertices());
    for (index_t v = 0; v < first->nb_vertices(); ++v) {
        EXPECT_EQ(first->point(v), second->point(v));
    }
    for (index_t p = 0; p < first->nb_polyhedra(); ++p) {
        EXPECT_EQ(first->polyhedron_vertices(p),
                  second->polyhedron_vertices(p));
    }
}

TEST(SolidMeshMerger, CollapsedPolyhedronStaysAndIsReported) {
    // A flat hexahedron thinner than the tolerance: its top and bottom
    // corners merge, yet it keeps its place.
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    for (const auto& c : test::HEXAHEDRON_CORNERS) {
        // z is scaled by 1e-3, so the top corners lie 0.001 above the bottom ones, inside the 0.01
        // tolerance.
        builder->create_point(Point<3>{{c[0], c[1], 1e-3 * c[2]}});
    }
    builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
    const MeshRefs meshes{*mesh};
    Merger merger{meshes};
    // Captures warnings while the merge runs.
    const LogCapture capture{Logger::Level::warn};
    const auto merged = merger.merge(0.01);
    EXPECT_EQ(merged->nb_vertices(), 4);
    EXPECT_EQ(merged->nb_polyhedra(), 1);
    // The warning gives the count of collapsed polyhedra.
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::warn, "[SolidMeshMerger::merge] 1 polyhedra"));
}

TEST(SolidMeshMerger, EmptyListGivesAnEmptySolid) {
    // With no meshes, merge still returns a mesh, with nothing in it.
    Merger merger{MeshRefs{}};
    const auto merged = merger.merge(1.);
    EXPECT_EQ(merged->nb_vertices(), 0);
    EXPECT_EQ(merged->nb_polyhedra(), 0);
    EXPECT_EQ(merger.nb_meshes(), 0);
}

TEST(SolidMeshMerger, RejectsBadArgumentsAndEarlyQueries) {
    const auto mesh = test::separate_hexahedra({1, 1, 1});
    const MeshRefs meshes{*mesh};
    Merger merger{meshes};
    // Origin queries need a merge first.
    test::expect_error_start(
        [&] { merger.polyhedron_origins(0); },
        "[SolidMeshMerger::polyhedron_origins] Call merge first");
    // A negative distance is refused.
    test::expect_error_start([&] { merger.merge(-1.); },
                             "[SolidMeshMerger::merge]");
    // A frame with a zero axis is refused; only the bracket opening the message is checked.
    test::expect_error_start([&] { merger.merge(axes(1., 1., 0.)); }, "[");
    // After merging the single cube, valid indices are polyhedron 0, vertices 0 to 7 and mesh 0.
    merger.merge(0.);
    test::expect_error_start(
        [&] { merger.polyhedron_origins(1); },
        "[SolidMeshMerger::polyhedron_origins] Polyhedron 1");
    test::expect_error_start([&] { merger.vertex_origins(8); },
                             "[SolidMeshMerger::vertex_origins] Vertex 8");
    test::expect_error_start(
        [&] {
            // Only mesh 0 exists.
            merger.merged_vertex({1, 0});
        },
        "[SolidMeshMerger::merged_vertex] Mesh 1");
    test::expect_error_start(
        [&] {
            // Mesh 0 has only polyhedron 0.
            merger.merged_polyhedron({0, 1});
        },
        "[SolidMeshMerger::merged_polyhedron] Polyhedron 1");
}

}  // namespace
}  // namespace quarn
