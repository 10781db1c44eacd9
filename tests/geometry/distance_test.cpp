// SPDX-License-Identifier: MIT
#include "quarn/geometry/distance.hpp"

#include <gtest/gtest.h>

#include <quarn/geometry/barycentric_coordinates.hpp>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

struct RegionCase {
    std::string name;
    Point3D query;
    Point3D nearest;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

// Triangle (0,0,0) (1,0,0) (0,1,0): one query in each Voronoi region.
class TriangleRegionTest : public ::testing::TestWithParam<RegionCase> {};

// For each case, the nearest point must match the expected one, the distance must equal the length
// to it, and point_triangle_projection must give exactly the same point. For example, edge_bc at
// (1,1,-1) projects to (0.5,0.5,0), the midpoint of b and c.
TEST_P(TriangleRegionTest, NearestPointAndDistance) {
    const auto& c = GetParam();
    const Triangle3D triangle{Point3D{}, Point3D{{1., 0., 0.}},
                              Point3D{{0., 1., 0.}}};
    const auto [distance, nearest] = point_triangle_distance(c.query, triangle);
    EXPECT_TRUE(nearest.inexact_equal(c.nearest, 1e-12)) << nearest.string();
    EXPECT_NEAR(distance, Vector3D(c.query, c.nearest).length(), 1e-12);
    EXPECT_EQ(point_triangle_projection(c.query, triangle), nearest);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TriangleRegionTest, ::testing::Values(
    RegionCase{"face_above", Point3D{{0.2, 0.3, 1.}},   Point3D{{0.2, 0.3, 0.}}},
    RegionCase{"face_below", Point3D{{0.1, 0.1, -2.}},  Point3D{{0.1, 0.1, 0.}}},
    RegionCase{"vertex_a",   Point3D{{-1., -1., 0.5}},  Point3D{{0., 0., 0.}}},
    RegionCase{"vertex_b",   Point3D{{2., -0.5, 0.}},   Point3D{{1., 0., 0.}}},
    RegionCase{"vertex_c",   Point3D{{-0.5, 2., 1.}},   Point3D{{0., 1., 0.}}},
    RegionCase{"edge_ab",    Point3D{{0.5, -1., 0.3}},  Point3D{{0.5, 0., 0.}}},
    RegionCase{"edge_ca",    Point3D{{-1., 0.5, 0.}},   Point3D{{0., 0.5, 0.}}},
    RegionCase{"edge_bc",    Point3D{{1., 1., -1.}},    Point3D{{0.5, 0.5, 0.}}},
    RegionCase{"on_vertex",  Point3D{{1., 0., 0.}},     Point3D{{1., 0., 0.}}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// Tetrahedron (0,0,0) (1,0,0) (0,1,0) (0,0,1).
class TetrahedronRegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(TetrahedronRegionTest, NearestPointAndDistance) {
    const auto& c = GetParam();
    const Tetrahedron tetrahedron{Point3D{}, Point3D{{1., 0., 0.}},
                                  Point3D{{0., 1., 0.}}, Point3D{{0., 0., 1.}}};
    // Each query runs against the tetrahedron and against a copy with its first two vertices
    // swapped. Swapping inverts the orientation, so the result must not depend on vertex order.
    // For beyond_slant, the nearest point on the facet x+y+z = 1 to (1,1,1) is (1/3,1/3,1/3).
    for (const auto& solid :
         {tetrahedron,
          Tetrahedron{tetrahedron.vertex(1), tetrahedron.vertex(0),
                      tetrahedron.vertex(2), tetrahedron.vertex(3)}}) {
        const auto [distance, nearest] =
            point_tetrahedron_distance(c.query, solid);
        EXPECT_TRUE(nearest.inexact_equal(c.nearest, 1e-12))
            << nearest.string();
        EXPECT_NEAR(distance, Vector3D(c.query, c.nearest).length(), 1e-12);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TetrahedronRegionTest, ::testing::Values(
    RegionCase{"inside",        Point3D{{0.1, 0.2, 0.3}},  Point3D{{0.1, 0.2, 0.3}}},
    RegionCase{"on_facet",      Point3D{{0.2, 0.2, 0.}},   Point3D{{0.2, 0.2, 0.}}},
    RegionCase{"beyond_slant",  Point3D{{1., 1., 1.}},     Point3D{{1. / 3, 1. / 3, 1. / 3}}},
    RegionCase{"below_base",    Point3D{{0.2, 0.3, -1.}},  Point3D{{0.2, 0.3, 0.}}},
    RegionCase{"beyond_apex",   Point3D{{-0.5, -0.5, 2.}}, Point3D{{0., 0., 1.}}},
    RegionCase{"beyond_edge",   Point3D{{0.5, -1., -1.}},  Point3D{{0.5, 0., 0.}}},
    RegionCase{"beyond_origin", Point3D{{-1., -2., -3.}},  Point3D{{0., 0., 0.}}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(Distance, RandomQueriesAreNoFartherThanAnySampleOfTheObject) {
    std::mt19937 engine{5};
    const Triangle3D triangle{Point3D{{0.1, 0.2, 0.}}, Point3D{{1., 0.3, 0.4}},
                              Point3D{{0.3, 1., -0.2}}};
    const Tetrahedron tetrahedron{triangle.vertex(0), triangle.vertex(1),
                                  triangle.vertex(2), Point3D{{0.5, 0.5, 1.}}};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (index_t i = 0; i < 50; ++i) {
        const auto query = test::random_point<3>(engine, -1., 2.);
        const auto [to_triangle, on_triangle] =
            point_triangle_distance(query, triangle);
        // The nearest point found on the triangle must have no weight below -1e-9, so it lies
        // inside the triangle and not on the extension of its plane.
        const auto weights =
            triangle_barycentric_coordinates(on_triangle, triangle);
        for (const auto weight : weights) {
            EXPECT_GE(weight, -1e-9);
        }
        const auto [to_solid, in_solid] =
            point_tetrahedron_distance(query, tetrahedron);
        // The triangle is a facet of the tetrahedron, so the solid can never be farther from the
        // query than the triangle.
        EXPECT_LE(to_solid, to_triangle + 1e-12);
        for (index_t s = 0; s < 200; ++s) {
            auto u = unit(engine), v = unit(engine), w = unit(engine);
            // Samples with u+v > 1 fall outside the triangle. Mapping (u,v) to (1-u,1-v) folds
            // them back inside; for example, (0.7,0.6) becomes (0.3,0.4).
            if (u + v > 1.) {
                u = 1. - u;
                v = 1. - v;
            }
            const auto sample =
                triangle.vertex(0) +
                Vector3D{triangle.vertex(0), triangle.vertex(1)} * u +
                Vector3D{triangle.vertex(0), triangle.vertex(2)} * v;
            EXPECT_LE(to_triangle, Vector3D(query, sample).length() + 1e-12);
            // Moving a sample of the base toward vertex 3 by a fraction w in [0,1] keeps it inside
            // the tetrahedron, because the tetrahedron is convex.
            const auto in_tetrahedron =
                sample + Vector3D{sample, tetrahedron.vertex(3)} * w;
            EXPECT_LE(to_solid,
                      Vector3D(query, in_tetrahedron).length() + 1e-12);
        }
    }
}

TEST(Distance, SegmentsPlanesAndDegenerateTriangles) {
    const Segment2D segment{Point2D{{0., 0.}}, Point2D{{4., 0.}}};
    // The projection is clamped to the endpoints. (-1,1) lands on (0,0), and (5,1) lands on (4,0).
    EXPECT_EQ(point_segment_projection(Point2D{{-1., 1.}}, segment), Point2D{});
    EXPECT_EQ(point_segment_projection(Point2D{{5., 1.}}, segment),
              Point2D({4., 0.}));
    const auto [distance, nearest] =
        point_segment_distance(Point2D{{1., -3.}}, segment);
    EXPECT_DOUBLE_EQ(distance, 3.);
    EXPECT_EQ(nearest, Point2D({1., 0.}));
    // A segment whose two ends coincide projects every point onto that single point.
    EXPECT_EQ(
        point_segment_projection(
            Point2D{{1., 1.}}, Segment2D{Point2D{{2., 2.}}, Point2D{{2., 2.}}}),
        Point2D({2., 2.}));
    // A flat triangle behaves as its longest side.
    const Triangle2D flat{Point2D{}, Point2D{{1., 0.}}, Point2D{{3., 0.}}};
    // The longest side of (0,0), (1,0), (3,0) runs from x = 0 to x = 3, and (2,1) projects to
    // (2,0) on it.
    EXPECT_EQ(std::get<1>(point_triangle_distance(Point2D{{2., 1.}}, flat)),
              Point2D({2., 0.}));
    // 2D triangles contain their interior points.
    const Triangle2D triangle{Point2D{}, Point2D{{1., 0.}}, Point2D{{0., 1.}}};
    // The distance to an interior point of a 2D triangle is exactly zero, not just a small number.
    EXPECT_EQ(
        std::get<0>(point_triangle_distance(Point2D{{0.2, 0.2}}, triangle)),
        0.);

    // The normal (0,0,2) becomes (0,0,1), giving the plane z = 1. (2,3,-4) is 5 below it and
    // projects to (2,3,1).
    const Plane plane{Vector3D{{0., 0., 2.}}, Point3D{{1., 1., 1.}}};
    EXPECT_DOUBLE_EQ(plane.normal().length(), 1.);
    const Point3D on_plane{{5., -3., 1.}};
    EXPECT_DOUBLE_EQ(
        plane.normal().dot(Vector3D{on_plane}) + plane.plane_constant(), 0.);
    const auto [to_plane, projection] =
        point_plane_distance(Point3D{{2., 3., -4.}}, plane);
    EXPECT_DOUBLE_EQ(to_plane, 5.);
    EXPECT_EQ(projection, Point3D({2., 3., 1.}));
}

TEST(Distance, AnisotropicDistancesCountInFrameUnits) {
    // Axes twice as long along x: the segment x = 1.5 is 0.75 units away.
    const CoordinateSystem3D system{
        {Vector3D{{2., 0., 0.}}, Vector3D{{0., 1., 0.}},
         Vector3D{{0., 0., 1.}}},
        Point3D{}};
    const Segment3D segment{Point3D{{1.5, -1., 0.}}, Point3D{{1.5, 1., 0.}}};
    // The distance is measured from the system's origin and counted in frame units. The segment x
    // = 1.5 is 1.5 away along an axis of length 2, which gives 0.75.
    const auto [distance, nearest] =
        segment_anisotropic_distance(system, segment);
    EXPECT_NEAR(distance, 0.75, 1e-12);
    EXPECT_TRUE(nearest.inexact_equal(Point3D{{1.5, 0., 0.}}, 1e-12));
    // The element nearest in Euclidean distance is not the nearest in the
    // frame's units: y = 1.2 is closer than x = 1.5 only isotropically.
    const Triangle3D across_y{Point3D{{-5., 1.2, -5.}}, Point3D{{5., 1.2, -5.}},
                              Point3D{{0., 1.2, 5.}}};
    // The plane y = 1.2 is 1.2 away along an axis of length 1, which is farther in frame units
    // than 0.75, although it is Euclidean-closer than x = 1.5.
    EXPECT_NEAR(std::get<0>(triangle_anisotropic_distance(system, across_y)),
                1.2, 1e-12);
    const Triangle3D across_x{Point3D{{1.5, -5., -5.}}, Point3D{{1.5, 5., -5.}},
                              Point3D{{1.5, 0., 5.}}};
    const auto [to_x, on_x] = triangle_anisotropic_distance(system, across_x);
    EXPECT_NEAR(to_x, 0.75, 1e-12);
    EXPECT_TRUE(on_x.inexact_equal(Point3D{{1.5, 0., 0.}}, 1e-12));
}

}  // namespace
}  // namespace quarn
