// SPDX-License-Identifier: MIT
#include "quarn/geometry/aabb_distances.hpp"

#include <gtest/gtest.h>

#include <quarn/geometry/aabb.hpp>
#include <quarn/geometry/distance.hpp>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

// Distances are measured in frame units. The first edge lies at x = 1.5, and the x axis has length
// 2, so the distance is 1.5 / 2 = 0.75. The second edge runs at y = 1.2 along a unit axis, giving
// 1.2.
TEST(AnisotropicDistance, EdgesAndTrianglesCountInFrameUnits) {
    // Anisotropic distance to edges: only x counts double.
    const std::vector<Point3D> points{
        Point3D{{1.5, -1., 0.}}, Point3D{{1.5, 1., 0.}},
        Point3D{{-5., 1.2, 0.}}, Point3D{{5., 1.2, 0.}}};
    const std::vector<std::array<index_t, 2>> edges{{0, 1}, {2, 3}};
    const Frame3D axes{{Vector3D{{2., 0., 0.}}, Vector3D{{0., 1., 0.}},
                        Vector3D{{0., 0., 1.}}}};
    const AnisotropicDistanceToEdge<3> anisotropic{points, edges, axes};
    EXPECT_NEAR(std::get<0>(anisotropic(Point3D{}, 0)), 0.75, 1e-12);
    EXPECT_NEAR(std::get<0>(anisotropic(Point3D{}, 1)), 1.2, 1e-12);
    const std::vector<std::array<index_t, 3>> faces{{0, 1, 2}};
    const AnisotropicDistanceToTriangle<3> to_face{points, faces, axes};
    // The point (1.5, 0, 0) lies on edge 0-1 of the face, so the distance is zero.
    EXPECT_NEAR(std::get<0>(to_face(Point3D{{1.5, 0., 0.}}, 0)), 0., 1e-12);
}

// The functor returns the distance and the closest point. From (1, 3, 4) the foot is (1, 0, 0), at
// sqrt(9 + 16) = 5. From (5, 4, 0) the closest point is clamped to the end (2, 0, 0), at length
// (3, 4, 0) = 5.
TEST(DistanceToEdge, MeasuresToTheClosedSegment) {
    const std::vector<Point3D> points{Point3D{{0., 0., 0.}},
                                      Point3D{{2., 0., 0.}}};
    const std::vector<std::array<index_t, 2>> edges{{0, 1}};
    const DistanceToEdge<3> distance{points, edges};
    // Beside the segment, then beyond its end.
    const auto [beside, foot] = distance(Point3D{{1., 3., 4.}}, 0);
    EXPECT_NEAR(beside, 5., 1e-12);
    EXPECT_EQ(foot, (Point3D{{1., 0., 0.}}));
    const auto [beyond, end] = distance(Point3D{{5., 4., 0.}}, 0);
    EXPECT_NEAR(beyond, 5., 1e-12);
    EXPECT_EQ(end, points[1]);
}

// Builds 500 tiny triangles, each jittered by ±0.02 around a random corner, with a box per
// triangle. Queries reach 0.2 beyond the unit square, so some lie outside every box. The tree
// evaluates the same functor, so its distance must equal the brute-force minimum exactly.
TEST(DistanceToTriangle, TwoDimensionalClosestTriangleMatchesBruteForce) {
    std::mt19937 engine{21};
    std::vector<Point2D> points;
    std::vector<std::array<index_t, 3>> triangles;
    std::vector<BoundingBox2D> boxes;
    for (index_t t = 0; t < 500; ++t) {
        const auto corner = test::random_point<2>(engine, 0., 1.);
        const auto base = static_cast<index_t>(points.size());
        BoundingBox2D box;
        for (index_t v = 0; v < 3; ++v) {
            points.push_back(corner +
                             test::random_point<2>(engine, -0.02, 0.02));
            box.add_point(points.back());
        }
        triangles.push_back({base, base + 1, base + 2});
        boxes.push_back(box);
    }
    const AABBTree2D tree{boxes};
    const DistanceToTriangle<2> distance{points, triangles};
    for (const auto& query : test::random_points<2>(22, 100, -0.2, 1.2)) {
        double best{std::numeric_limits<double>::max()};
        for (index_t t = 0; t < triangles.size(); ++t) {
            best = std::min(best, std::get<0>(distance(query, t)));
        }
        EXPECT_DOUBLE_EQ(std::get<2>(tree.closest_element_box(query, distance)),
                         best);
    }
}

}  // namespace
}  // namespace quarn
