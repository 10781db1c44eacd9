// SPDX-License-Identifier: MIT
#include "quarn/geometry/barycentric_coordinates.hpp"

#include <numeric>

#include <gtest/gtest.h>

#include "error_expectations.hpp"
#include "geometry/helpers.hpp"

namespace quarn {
namespace {

// Rebuilds the point that a set of barycentric weights stands for, as the sum of vertex v times
// weights[v] over the N vertices. N must match the vertex count of the object passed in.
template <size_t N, typename Object>
Point3D weighted(const std::array<double, N>& weights, const Object& object) {
    Point3D result;
    for (size_t v = 0; v < N; ++v) {
        result += object.vertex(static_cast<local_index_t>(v)) * weights[v];
    }
    return result;
}

TEST(BarycentricCoordinates, ReproduceThePointAndSumToOne) {
    std::mt19937 engine{11};
    const Tetrahedron tetrahedron{
        Point3D{{0.1, 0., 0.}}, Point3D{{1., 0.2, 0.}}, Point3D{{0., 1., 0.3}},
        Point3D{{0.2, 0.1, 1.}}};
    const Triangle3D triangle{Point3D{}, Point3D{{2., 0., 1.}},
                              Point3D{{0., 1., 0.}}};
    // The 100 seeded points are drawn from [-1, 2]^3, so many lie outside the tetrahedron and get
    // negative weights. The sum-to-one and reconstruction checks still hold there, because
    // barycentric coordinates are affine.
    for (index_t i = 0; i < 100; ++i) {
        const auto point = test::random_point<3>(engine, -1., 2.);
        const auto weights =
            tetrahedron_barycentric_coordinates(point, tetrahedron);
        EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.), 1.,
                    1e-12);
        EXPECT_TRUE(weighted(weights, tetrahedron).inexact_equal(point, 1e-12));
        // On a non-degenerate tetrahedron the safe version must give exactly the same weights as
        // the regular one, not merely close ones.
        EXPECT_EQ(safe_tetrahedron_barycentric_coordinates(point, tetrahedron),
                  weights);
        // Triangle coordinates give the projection on the plane.
        const auto in_plane = triangle_barycentric_coordinates(point, triangle);
        const auto projection = weighted(in_plane, triangle);
        // Edges (2,0,1) and (0,1,0) of the triangle have cross product (-1,0,2), which is parallel
        // to this normal. So a zero cross product means that point minus projection is
        // perpendicular to the triangle's plane.
        const Vector3D normal{{1., 0., -2.}};
        EXPECT_NEAR((Vector3D{projection, point}.cross(normal).length()), 0.,
                    1e-12);
    }
    // The query (3,7) lies off the line y = 0, and the weights describe its projection (3,0). That
    // is the midpoint of x = 1..5, hence 0.5 and 0.5.
    const auto on_segment = segment_barycentric_coordinates(
        Point2D{{3., 7.}}, Segment2D{Point2D{{1., 0.}}, Point2D{{5., 0.}}});
    EXPECT_DOUBLE_EQ(on_segment[0], 0.5);
    EXPECT_DOUBLE_EQ(on_segment[1], 0.5);
}

TEST(BarycentricCoordinates, DegenerateObjectsThrowButTheSafeVersionCopes) {
    // All four points have z = 0, so the tetrahedron built from them is flat and has zero volume.
    const Point3D a{};
    const Point3D b{{1., 0., 0.}};
    const Point3D c{{0., 1., 0.}};
    const Point3D d{{1., 1., 0.}};
    const Point3D query{{0.25, 0.5, 0.7}};
    test::expect_error_start(
        [&] {
            tetrahedron_barycentric_coordinates(query, Tetrahedron{a, b, c, d});
        },
        "[tetrahedron_barycentric_coordinates] Tetrahedron is degenerate");
    test::expect_error_start(
        [&] {
            // a, b and 2b lie on one line, so the triangle has no area.
            triangle_barycentric_coordinates(query, Triangle3D{a, b, b * 2.});
        },
        "[triangle_barycentric_coordinates] Triangle is degenerate");
    test::expect_error_start(
        [&] {
            // Both ends are the same point, so the segment has zero length.
            segment_barycentric_coordinates(query, Segment3D{a, a});
        },
        "[segment_barycentric_coordinates] Segment is degenerate");
    // Flat tetrahedron: weights of the largest facet, projection on its plane.
    const auto flat = safe_tetrahedron_barycentric_coordinates(
        query, Tetrahedron{a, b, c, d});
    EXPECT_NEAR(std::accumulate(flat.begin(), flat.end(), 0.), 1., 1e-12);
    EXPECT_TRUE(weighted(flat, Tetrahedron{a, b, c, d})
                    .inexact_equal(Point3D{{0.25, 0.5, 0.}}, 1e-12));
    // Four points on a line: the longest edge.
    const Tetrahedron line{a, b * 0.5, b * 2., b};
    const auto on_line = safe_tetrahedron_barycentric_coordinates(query, line);
    EXPECT_TRUE(
        weighted(on_line, line).inexact_equal(Point3D{{0.25, 0., 0.}}, 1e-12));
    const auto point_like = safe_tetrahedron_barycentric_coordinates(
        query, Tetrahedron{c, c, c, c});
    // With all four vertices equal there is no edge to fall back on, and the weights come out
    // exactly uniform.
    EXPECT_EQ(point_like, (std::array<double, 4>{0.25, 0.25, 0.25, 0.25}));
}

}  // namespace
}  // namespace quarn
