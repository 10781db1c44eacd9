// SPDX-License-Identifier: MIT
// Point-in-block tests: points near and on the faces, edges and corners of
// cubes (loaded and built in code) and of the box with a hole, random points
// against the analytic answer, polygonal and unusual boundaries, misuse.
#include "quarn/model/algorithm/brep_ray_tracing.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/model/io/brep_input.hpp>

#include "error_expectations.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

// Tests whether points lie inside a block, using BRepRayTracing on sample models loaded from Gmsh
// files and on models built in code. Parameterized tables check points near, on and just past
// faces, edges and corners of one cube, two cubes sharing a face, and a box with a cylindrical
// hole. Seeded random points are compared against an analytic closed-box test, with points kept
// away from boundaries where the mesh and the analytic shape differ. Further tests cover a
// polygonal boundary, a block with no boundary surface, an internal closed surface, concurrent
// queries on one object, and models the query must refuse at the first call.
std::string sample(const std::string& name) {
    return std::string{QUARN_SAMPLE_MODELS_DIR} + "/" + name;
}

/// Models loaded once for the whole suite.
const BRep& sample_model(const std::string& name) {
    // Each sample file is loaded at most once per process; std::map nodes do not move on
    // insertion, so references returned earlier stay valid.
    static std::map<std::string, BRep> models;
    auto it = models.find(name);
    if (it == models.end()) {
        it = models.emplace(name, load_brep(sample(name))).first;
    }
    return it->second;
}

const test::TestModel& one_cube() {
    // A function-local static builds the one-cube model once, on first use.
    static const auto model = test::box_model(1);
    return model;
}

/// The answer for the model's first block.
bool inside(const BRep& brep, const Point<3>& point) {
    // A new BRepRayTracing is built for each call, so cases that use this helper share no prepared
    // state.
    return BRepRayTracing{brep}.is_point_inside_block(point, brep.blocks()[0]);
}

// ---------------------------------------------------------------------------
// The unit cube, loaded from the Gmsh sample and built in code (six
// tetrahedra, surfaces whose triangles come in any orientation).

struct CubePointCase {
    std::string name;
    Point<3> point;
    bool is_inside;
};
void PrintTo(const CubePointCase& c, std::ostream* os) { *os << c.name; }
class UnitCubePointTest : public ::testing::TestWithParam<CubePointCase> {};

// Each point is checked against both the loaded and the built cube, which must agree with each
// other and with the expected answer.
TEST_P(UnitCubePointTest, AgreesOnBothCubes) {
    const auto& c = GetParam();
    EXPECT_EQ(inside(sample_model("unit_cube.msh"), c.point), c.is_inside)
        << "loaded cube";
    EXPECT_EQ(inside(one_cube().brep, c.point), c.is_inside)
        << "cube built in code";
}

// NEAR puts points 0.001 from a face: clearly on one side, but close.
constexpr double NEAR = 1e-3;
// Half of GLOBAL_EPSILON outside still counts as on the boundary, and so as inside.
constexpr double TOLERANCE_IN = 0.5 * GLOBAL_EPSILON;
// Twice GLOBAL_EPSILON outside is past the tolerance, and so outside.
constexpr double TOLERANCE_OUT = 2. * GLOBAL_EPSILON;

// clang-format off
INSTANTIATE_TEST_SUITE_P(, UnitCubePointTest, ::testing::Values(
    CubePointCase{"center",               Point<3>{{0.5, 0.5, 0.5}},                   true},
    CubePointCase{"near_face_inside",     Point<3>{{0.5, 0.5, NEAR}},                  true},
    CubePointCase{"near_face_outside",    Point<3>{{0.5, 0.5, -NEAR}},                 false},
    CubePointCase{"near_top_inside",      Point<3>{{0.3, 0.7, 1 - NEAR}},              true},
    CubePointCase{"near_top_outside",     Point<3>{{0.3, 0.7, 1 + NEAR}},              false},
    CubePointCase{"near_edge_inside",     Point<3>{{NEAR, NEAR, 0.5}},                 true},
    CubePointCase{"near_edge_outside",    Point<3>{{-NEAR, -NEAR, 0.5}},               false},
    CubePointCase{"beside_edge_outside",  Point<3>{{-NEAR, NEAR, 0.5}},                false},
    CubePointCase{"near_corner_inside",   Point<3>{{NEAR, NEAR, NEAR}},                true},
    CubePointCase{"near_corner_outside",  Point<3>{{-NEAR, -NEAR, -NEAR}},             false},
    CubePointCase{"near_far_corner_in",   Point<3>{{1 - NEAR, 1 - NEAR, 1 - NEAR}},    true},
    CubePointCase{"beside_far_corner",    Point<3>{{1 + NEAR, 1 - NEAR, 1 - NEAR}},    false},
    // Axis-aligned rays from these run along the cube's edges and faces.
    CubePointCase{"on_edge_line_outside", Point<3>{{-0.5, 0., 0.}},                    false},
    CubePointCase{"on_face_plane_outside",Point<3>{{0.5, 1.5, 1.}},                    false},
    CubePointCase{"on_diagonal_outside",  Point<3>{{2., 2., 2.}},                      false},
    CubePointCase{"far_away",             Point<3>{{50., -20., 3.}},                   false},
    // On the boundary: inside, within GLOBAL_EPSILON.
    CubePointCase{"on_face",              Point<3>{{0.5, 0.5, 0.}},                    true},
    CubePointCase{"on_mesh_vertex_of_face",Point<3>{{0.25, 0.5, 1.}},                  true},
    CubePointCase{"on_edge",              Point<3>{{0.5, 0., 0.}},                     true},
    CubePointCase{"on_vertex",            Point<3>{{0., 0., 0.}},                      true},
    CubePointCase{"on_far_vertex",        Point<3>{{1., 1., 1.}},                      true},
    CubePointCase{"within_tolerance",     Point<3>{{0.5, 0.5, -TOLERANCE_IN}},         true},
    CubePointCase{"within_tolerance_edge",Point<3>{{1 + TOLERANCE_IN, 0.5, 1.}},       true},
    CubePointCase{"beyond_tolerance",     Point<3>{{0.5, 0.5, -TOLERANCE_OUT}},        false},
    CubePointCase{"beyond_tolerance_vertex",
                  Point<3>{{1 + TOLERANCE_OUT, 1 + TOLERANCE_OUT, 1.}},                false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Coordinates on the lines of the cube's mesh lattice (step 0.25), whose
/// axis-aligned rays would run along mesh edges and through mesh vertices,
/// or random ones kept away from the faces.
class RandomCubePoints {
public:
    // A fixed seed makes the sequence of points, and any failure, reproducible.
    explicit RandomCubePoints(unsigned seed) : engine_{seed} {}

    // Each coordinate is drawn independently, so a point can be on a lattice line in one axis and
    // random in another.
    Point<3> next() {
        Point<3> point;
        for (local_index_t d = 0; d < 3; ++d) {
            point.set_value(d, coordinate());
        }
        return point;
    }

private:
    double coordinate() {
        // With probability 0.6, returns 0.25·k for k from -2 to 6, giving values from -0.5 to 1.5
        // that include exactly 0 and 1, so the point can lie on a face.
        if (std::bernoulli_distribution{0.6}(engine_)) {
            return 0.25 * std::uniform_int_distribution<int>{-2, 6}(engine_);
        }
        double value;
        do {
            value = std::uniform_real_distribution<double>{-0.5, 1.5}(engine_);
        } while (std::fabs(value) < 1e-4 || std::fabs(value - 1.) < 1e-4);
        return value;
    }

    std::mt19937 engine_;
};

// Closed bounds: a point on a face counts as inside, matching the boundary cases in the table.
bool in_closed_unit_cube(const Point<3>& point) {
    for (local_index_t d = 0; d < 3; ++d) {
        if (point.value(d) < 0. || point.value(d) > 1.) {
            return false;
        }
    }
    return true;
}

TEST(BRepRayTracingTest, RandomPointsMatchTheAnalyticCube) {
    const auto& loaded = sample_model("unit_cube.msh");
    const auto& built = one_cube().brep;
    const BRepRayTracing loaded_tracing{loaded};
    const BRepRayTracing built_tracing{built};
    RandomCubePoints points{12};
    index_t nb_inside{0};
    // ASSERT stops at the first mismatch and streams the offending point.
    for (index_t i = 0; i < 3000; ++i) {
        const auto point = points.next();
        const auto expected = in_closed_unit_cube(point);
        nb_inside += expected ? 1 : 0;
        ASSERT_EQ(
            loaded_tracing.is_point_inside_block(point, loaded.blocks()[0]),
            expected)
            << "loaded cube at " << point.string();
        ASSERT_EQ(built_tracing.is_point_inside_block(point, built.blocks()[0]),
                  expected)
            << "cube built in code at " << point.string();
    }
    // Both answers are well represented.
    EXPECT_GT(nb_inside, 300u);
    EXPECT_LT(nb_inside, 2700u);
}

// ---------------------------------------------------------------------------
// Two blocks sharing a face: the shared surface bounds one block outwards
// and the other inwards.

struct TwoBlocksCase {
    std::string name;
    Point<3> point;
    bool in_first;
    bool in_second;
};
void PrintTo(const TwoBlocksCase& c, std::ostream* os) { *os << c.name; }
class TwoBlocksPointTest : public ::testing::TestWithParam<TwoBlocksCase> {};

TEST_P(TwoBlocksPointTest, AgreesOnBothModels) {
    const auto& c = GetParam();
    // The two-cube model is built once, on the first case, and reused by the later cases.
    static const auto built = test::box_model(2);
    for (const BRep* brep : {&sample_model("two_boxes.msh"), &built.brep}) {
        // One tracing object per model answers queries for both of its blocks.
        const BRepRayTracing tracing{*brep};
        EXPECT_EQ(tracing.is_point_inside_block(c.point, brep->blocks()[0]),
                  c.in_first);
        EXPECT_EQ(tracing.is_point_inside_block(c.point, brep->blocks()[1]),
                  c.in_second);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, TwoBlocksPointTest, ::testing::Values(
    TwoBlocksCase{"first",                Point<3>{{0.5, 0.5, 0.5}},          true,  false},
    TwoBlocksCase{"second",               Point<3>{{1.5, 0.5, 0.5}},          false, true},
    TwoBlocksCase{"near_shared_face_1",   Point<3>{{1 - NEAR, 0.5, 0.5}},     true,  false},
    TwoBlocksCase{"near_shared_face_2",   Point<3>{{1 + NEAR, 0.5, 0.5}},     false, true},
    TwoBlocksCase{"on_shared_face",       Point<3>{{1., 0.4, 0.6}},           true,  true},
    TwoBlocksCase{"on_shared_edge",       Point<3>{{1., 0., 0.5}},            true,  true},
    TwoBlocksCase{"on_shared_corner",     Point<3>{{1., 1., 1.}},             true,  true},
    TwoBlocksCase{"outside_both",         Point<3>{{1., 0.5, 1 + NEAR}},      false, false},
    TwoBlocksCase{"along_shared_edge",    Point<3>{{1., 0., -0.5}},           false, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------------------
// The box [0, 2]^2 x [0, 1] with a hole of radius 0.4 around the vertical
// axis through (1, 1). Its mesh makes the hole a polygon of about twelve
// sides inside the circle: points between radii 0.37 and 0.41 are left out
// of the random comparison.

constexpr double HOLE_RADIUS = 0.4;

// Returns the point at the given radius and angle around the vertical axis through (1, 1), at
// height z.
Point<3> around_axis(double radius, double angle, double z) {
    return Point<3>{
        {1. + radius * std::cos(angle), 1. + radius * std::sin(angle), z}};
}

struct HolePointCase {
    std::string name;
    Point<3> point;
    bool is_inside;
};
void PrintTo(const HolePointCase& c, std::ostream* os) { *os << c.name; }
class BoxWithHolePointTest : public ::testing::TestWithParam<HolePointCase> {};

TEST_P(BoxWithHolePointTest, IsMaterialOutsideTheHole) {
    const auto& c = GetParam();
    // The box with the hole is the first block of that sample.
    EXPECT_EQ(inside(sample_model("box_with_hole.msh"), c.point), c.is_inside);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BoxWithHolePointTest, ::testing::Values(
    HolePointCase{"axis_middle",         Point<3>{{1., 1., 0.5}},           false},
    HolePointCase{"axis_near_bottom",    Point<3>{{1., 1., NEAR}},          false},
    HolePointCase{"axis_near_top",       Point<3>{{1., 1., 1 - NEAR}},      false},
    HolePointCase{"axis_bottom_plane",   Point<3>{{1., 1., 0.}},            false},
    HolePointCase{"axis_top_plane",      Point<3>{{1., 1., 1.}},            false},
    HolePointCase{"axis_below",          Point<3>{{1., 1., -0.5}},          false},
    HolePointCase{"in_hole",             around_axis(0.3, 0.7, 0.4),        false},
    HolePointCase{"in_hole_near_wall",   around_axis(0.36, 2.0, 0.8),       false},
    HolePointCase{"material_near_wall",  around_axis(0.42, 2.0, 0.8),       true},
    HolePointCase{"material",            Point<3>{{1.5, 0.2, 0.5}},         true},
    HolePointCase{"material_near_edge",  Point<3>{{NEAR, NEAR, 0.5}},       true},
    HolePointCase{"material_near_corner",Point<3>{{2 - NEAR, 2 - NEAR, NEAR}}, true},
    HolePointCase{"beside_corner",       Point<3>{{2 + NEAR, 2 - NEAR, NEAR}}, false},
    HolePointCase{"above_material",      Point<3>{{0.2, 0.2, 1 + NEAR}},    false},
    HolePointCase{"on_outer_face",       Point<3>{{0., 1., 0.5}},           true},
    HolePointCase{"on_outer_corner",     Point<3>{{2., 2., 1.}},            true},
    HolePointCase{"on_hole_rim_vertex",  around_axis(HOLE_RADIUS, 0., 1.),  true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(BRepRayTracingTest, RandomPointsMatchTheBoxWithItsHole) {
    const auto& brep = sample_model("box_with_hole.msh");
    const BRepRayTracing tracing{brep};
    // Fixed seeds for the engine keep the 3000 points reproducible.
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> xy{-0.5, 2.5};
    std::uniform_real_distribution<double> z{-0.5, 1.5};
    index_t nb_inside{0};
    index_t nb_checked{0};
    for (index_t i = 0; i < 3000; ++i) {
        // Half the points on the hole's axis or the box's edge lines.
        Point<3> point{{xy(engine), xy(engine), z(engine)}};
        // For i % 4 == 1 the point is on the hole's axis; for i % 4 == 2 it is on the box's edge
        // line x = 0, z = 1. These two residues make up half of all i.
        if (i % 4 == 1) {
            point = Point<3>{{1., 1., z(engine)}};
        } else if (i % 4 == 2) {
            point.set_value(0, 0.);
            point.set_value(2, 1.);
        }
        const auto radius = std::hypot(point.value(0) - 1, point.value(1) - 1);
        // The ring where the twelve-sided hole and the circle disagree is skipped, because the
        // analytic answer is unreliable there.
        if (radius > 0.37 && radius < 0.41) {
            continue;
        }
        // Material is at radius 0.41 or more, and also within [0, 2] × [0, 2] × [0, 1], bounds
        // included.
        bool expected = radius >= 0.41;
        for (local_index_t d = 0; d < 3; ++d) {
            const auto high = d == 2 ? 1. : 2.;
            expected =
                expected && point.value(d) >= 0. && point.value(d) <= high;
        }
        ++nb_checked;
        nb_inside += expected ? 1 : 0;
        ASSERT_EQ(tracing.is_point_inside_block(point, brep.blocks()[0]),
                  expected)
            << point.string();
    }
    // Skipped points are bounded: at most 500 of the 3000 may fall in the ring.
    EXPECT_GT(nb_checked, 2500u);
    EXPECT_GT(nb_inside, 300u);
}

// ---------------------------------------------------------------------------
// Other boundaries.

/// The unit cube as one hexahedron bounded by one polygonal surface of six
/// quadrangles, two of them listed clockwise from outside.
BRep hexahedral_cube() {
    // Initializes the model library before the mesh types are created by name.
    OpenQuarnModelLibrary::initialize();
    BRep brep;
    BRepBuilder builder{brep};
    const auto block = builder.add_block("HybridSolid3D");
    const auto surface = builder.add_surface("PolygonalSurface3D");
    builder.add_surface_block_boundary_relationship(surface, block);
    // Reserves eight consecutive unique vertices starting at first.
    const auto first = builder.create_unique_vertices(8);
    for (index_t k = 0; k < 2; ++k) {
        for (index_t j = 0; j < 2; ++j) {
            for (index_t i = 0; i < 2; ++i) {
                // x = i XOR j walks each layer as (0,0), (1,0), (1,1), (0,1), so offsets 0–3 go
                // counter-clockwise around the bottom and 4–7 around the top.
                const Point<3> point{{1. * (i ^ j), 1. * j, 1. * k}};
                const auto u = first + 4 * k + 2 * j + i;
                builder.create_component_mesh_vertex(block, point, u);
                // Block and surface vertices are created in the same order, so index n in either
                // mesh is unique vertex first + n, which the hexahedron and the quads rely on.
                builder.create_component_mesh_vertex(surface, point, u);
            }
        }
    }
    // Vertices 0-3 turn counter-clockwise around the bottom face.
    builder.component_mesh_builder<HybridSolidBuilder3D>(block)
        ->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
    auto mesh = builder.surface_mesh_builder(surface);
    // Seen from outside, the bottom quad {0,1,2,3} and the x = 1 quad {2,1,5,6} turn clockwise,
    // while the other four turn counter-clockwise.
    for (const auto& quad : std::vector<std::array<index_t, 4>>{{0, 1, 2, 3},
                                                                {4, 5, 6, 7},
                                                                {0, 1, 5, 4},
                                                                {2, 1, 5, 6},
                                                                {2, 3, 7, 6},
                                                                {0, 4, 7, 3}}) {
        mesh->create_polygon(quad);
    }
    return brep;
}

TEST(BRepRayTracingTest, PolygonalBoundaryIsSplitIntoFans) {
    const auto brep = hexahedral_cube();
    RandomCubePoints points{5};
    const BRepRayTracing tracing{brep};
    for (index_t i = 0; i < 500; ++i) {
        const auto point = points.next();
        // Random points, including lattice points on faces, must match the closed cube despite the
        // two quads wound the other way.
        ASSERT_EQ(tracing.is_point_inside_block(point, brep.blocks()[0]),
                  in_closed_unit_cube(point))
            << point.string();
    }
}

TEST(BRepRayTracingTest, BlockWithoutBoundarySurfaceUsesItsMeshBorder) {
    OpenQuarnModelLibrary::initialize();
    for (const bool with_adjacencies : {true, false}) {
        test::TestModel model;
        // The new model reuses one_cube()'s point list, so unique vertex indices in the tetrahedra
        // refer to the same positions.
        test::ModelMaker maker{model, one_cube().points};
        const auto& cube = one_cube().brep.blocks()[0].mesh();
        std::vector<std::array<index_t, 4>> tetrahedra;
        for (index_t t = 0; t < cube.nb_polyhedra(); ++t) {
            std::array<index_t, 4> tetrahedron;
            for (local_index_t k = 0; k < 4; ++k) {
                // Rewrites each tetrahedron of the built cube in terms of unique vertices, giving
                // the new block the same tetrahedra.
                tetrahedron[k] = one_cube().brep.unique_vertex(
                    {one_cube().brep.blocks()[0].component_id(),
                     cube.polyhedron_vertex({t, k})});
            }
            tetrahedra.push_back(tetrahedron);
        }
        // Only a block is made: no surface bounds it, so the query has to find the border from the
        // block mesh.
        maker.block(tetrahedra);
        if (!with_adjacencies) {
            auto builder = maker.builder().block_mesh_builder(model.blocks[0]);
            for (index_t t = 0; t < cube.nb_polyhedra(); ++t) {
                for (local_index_t f = 0; f < 4; ++f) {
                    // The second pass clears every facet adjacency, so the border must be found
                    // without them.
                    builder->unset_polyhedron_adjacent({t, f});
                }
            }
        }
        // Each pass uses a different seed, so the two passes test different points.
        RandomCubePoints points{with_adjacencies ? 3u : 4u};
        const BRepRayTracing tracing{model.brep};
        for (index_t i = 0; i < 500; ++i) {
            const auto point = points.next();
            ASSERT_EQ(
                tracing.is_point_inside_block(point, model.brep.blocks()[0]),
                in_closed_unit_cube(point))
                << point.string() << (with_adjacencies ? "" : " no adjacency");
        }
    }
}

TEST(BRepRayTracingTest, SurfaceWithTheBlockOnBothSidesEnclosesNothing) {
    // A closed boundary surface inside the cube: the four facets of a
    // tetrahedron away from the cube's faces, each an inner facet of the
    // block mesh.
    auto brep = load_brep(sample("unit_cube.msh"));
    const auto& block = brep.blocks()[0];
    const auto& mesh = block.mesh();
    index_t inner{NO_ID};
    // Scans for the first tetrahedron with no facet on the mesh border; the loop condition stops
    // once one is found.
    for (index_t t = 0; t < mesh.nb_polyhedra() && inner == NO_ID; ++t) {
        bool is_inner{true};
        for (local_index_t f = 0; f < 4; ++f) {
            is_inner = is_inner && !mesh.is_polyhedron_facet_on_border({t, f});
        }
        inner = is_inner ? t : NO_ID;
    }
    // The test needs a tetrahedron whose four facets are all interior.
    ASSERT_NE(inner, NO_ID);
    BRepBuilder builder{brep};
    const auto shell = builder.add_surface();
    builder.add_surface_block_boundary_relationship(shell, block.id());
    std::array<index_t, 4> corners;
    for (local_index_t k = 0; k < 4; ++k) {
        const auto v = mesh.polyhedron_vertex({inner, k});
        // Each shell vertex is linked to the same unique vertex as the block vertex at that
        // corner.
        corners[k] = builder.create_component_mesh_vertex(
            shell, mesh.point(v),
            brep.unique_vertex({block.component_id(), v}));
    }
    auto triangles =
        builder.component_mesh_builder<TriangulatedSurfaceBuilder3D>(shell);
    for (local_index_t f = 0; f < 4; ++f) {
        // Triangle f leaves out corner f; for example, f = 0 gives corners 1, 2 and 3, so the four
        // triangles are the tetrahedron's facets.
        triangles->create_triangle(
            {corners[(f + 1) % 4], corners[(f + 2) % 4], corners[(f + 3) % 4]});
    }

    const BRepRayTracing tracing{brep};
    // The barycenter is enclosed by the shell but still counts as inside, because block material
    // lies on both sides of the shell.
    EXPECT_TRUE(tracing.is_point_inside_block(mesh.polyhedron_barycenter(inner),
                                              block));
    RandomCubePoints points{9};
    for (index_t i = 0; i < 500; ++i) {
        const auto point = points.next();
        ASSERT_EQ(tracing.is_point_inside_block(point, block),
                  in_closed_unit_cube(point))
            << point.string();
    }
}

TEST(BRepRayTracingTest, QueriesFromSeveralThreadsGiveTheSequentialAnswers) {
    const auto& brep = sample_model("box_with_hole.msh");
    std::vector<Point<3>> points;
    std::mt19937 engine{3};
    // All points are at z = 0.5, spread over and around the box.
    std::uniform_real_distribution<double> coordinate{-0.2, 2.2};
    for (index_t i = 0; i < 400; ++i) {
        points.push_back(
            Point<3>{{coordinate(engine), coordinate(engine), 0.5}});
    }
    std::vector<bool> expected;
    {
        const BRepRayTracing tracing{brep};
        for (const auto& point : points) {
            expected.push_back(
                tracing.is_point_inside_block(point, brep.blocks()[0]));
        }
    }
    // A fresh object: the threads also race to prepare the block.
    const BRepRayTracing tracing{brep};
    std::vector<std::vector<bool>> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
        // Each thread writes only to its own answer vector, while points, brep and tracing are
        // shared and only read.
        threads.emplace_back([&] {
            for (const auto& point : points) {
                answer.push_back(
                    tracing.is_point_inside_block(point, brep.blocks()[0]));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every thread must reproduce the sequential answers point for point.
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, expected);
    }
}

// ---------------------------------------------------------------------------
// Misuse and models that cannot be oriented.

struct RefusalCase {
    // One refusal case: spoil breaks the one-cube model and returns the block to query, and
    // message_start is the expected error prefix.
    std::string name;
    /// Spoils the one-cube model; returns the block to query.
    std::function<uuid(test::TestModel&, BRepBuilder&)> spoil;
    std::string message_start;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class BRepRayTracingRefusalTest : public ::testing::TestWithParam<RefusalCase> {
};

TEST_P(BRepRayTracingRefusalTest, ThrowsAtTheFirstQuery) {
    const auto& c = GetParam();
    auto model = test::box_model(1);
    BRepBuilder builder{model.brep};
    const auto block = c.spoil(model, builder);
    // The tracing object is built after the damage, since the error is expected at the first query
    // rather than at construction.
    const BRepRayTracing tracing{model.brep};
    const auto query = [&] {
        tracing.is_point_inside_block(Point<3>{{0.5, 0.5, 0.5}},
                                      model.brep.block(block));
    };
    test::expect_error_start(query, c.message_start);
    // Nothing half-built is kept: the next query fails the same way.
    test::expect_error_start(query, c.message_start);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepRayTracingRefusalTest, ::testing::Values(
    RefusalCase{"surface_triangle_off_the_block",
        [](test::TestModel& m, BRepBuilder& b) {
            // Points 1, 2 and 4 are three corners of the cube: their
            // triangle cuts through the tetrahedra.
            test::ModelMaker maker{m, m.points};
            // Makes a one-triangle surface over points 1, 2 and 4 and declares it a boundary of
            // the block.
            const auto s = maker.surface({{1, 2, 4}});
            b.add_surface_block_boundary_relationship(s, m.blocks[0]);
            return m.blocks[0];
        },
        "[BRepRayTracing::is_point_inside_block] Polygon 0 of Surface "},
    RefusalCase{"unlinked_surface_vertex",
        [](test::TestModel& m, BRepBuilder& b) {
            // Vertex 1 of the third surface loses its unique vertex, and the error names that
            // vertex.
            b.unset_unique_vertex({m.brep.component_id(m.surfaces[2]), 1});
            return m.blocks[0];
        },
        "[BRepRayTracing::is_point_inside_block] Vertex 1 of Surface "},
    RefusalCase{"empty_block_mesh",
        [](test::TestModel& m, BRepBuilder& b) {
            // The block mesh is replaced by an empty solid, and the expected message names polygon
            // 0 of a surface.
            b.update_block_mesh(m.blocks[0], TetrahedralSolid3D::create());
            return m.blocks[0];
        },
        "[BRepRayTracing::is_point_inside_block] Polygon 0 of Surface "}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(BRepRayTracingTest, BlockOfAnotherModelIsRefused) {
    const auto& model = one_cube();
    // A separate model built the same way; its block belongs to another BRep object and must be
    // refused by name.
    const auto other = test::box_model(1);
    const BRepRayTracing tracing{model.brep};
    test::expect_error_start(
        [&] {
            tracing.is_point_inside_block(Point<3>{{0.5, 0.5, 0.5}},
                                          other.brep.blocks()[0]);
        },
        "[BRepRayTracing::is_point_inside_block] Block ");
}

}  // namespace
}  // namespace quarn
