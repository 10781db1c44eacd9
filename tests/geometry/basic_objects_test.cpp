// SPDX-License-Identifier: MIT
#include "quarn/geometry/basic_objects.hpp"

#include <gtest/gtest.h>

#include "error_expectations.hpp"
#include "geometry/helpers.hpp"

namespace quarn {
namespace {

TEST(BasicObjects, BarycentersBoxesAndLengths) {
    const Segment3D segment{Point3D{{1., 2., 3.}}, Point3D{{4., 6., 3.}}};
    // The endpoints differ by (3,4,0), so the length is 5, and the barycenter is their midpoint.
    EXPECT_DOUBLE_EQ(segment.length(), 5.);
    EXPECT_EQ(segment.barycenter(), Point3D({2.5, 4., 3.}));
    const Triangle2D triangle{Point2D{{0., 0.}}, Point2D{{3., 0.}},
                              Point2D{{0., 3.}}};
    // Each barycenter coordinate is the mean of the vertex coordinates, for example (0+3+0)/3 = 1
    // for x.
    EXPECT_EQ(triangle.barycenter(), Point2D({1., 1.}));
    EXPECT_EQ(triangle.bounding_box().max(), Point2D({3., 3.}));
    Tetrahedron tetrahedron{Point3D{}, Point3D{{1., 0., 0.}},
                            Point3D{{0., 1., 0.}}, Point3D{{0., 0., 1.}}};
    // set_point replaces vertex 3. Both the barycenter (z = 4/4 = 1) and the bounding box (max z =
    // 4) must reflect the new vertex, not the one given at construction.
    tetrahedron.set_point(3, Point3D{{0., 0., 4.}});
    EXPECT_EQ(tetrahedron.barycenter(), Point3D({0.25, 0.25, 1.}));
    EXPECT_EQ(tetrahedron.bounding_box().max(), Point3D({1., 1., 4.}));
}

TEST(Plane, EveryPointOfThePlaneSatisfiesItsEquation) {
    const Point3D origin{{3., -1., 2.}};
    // The normal (1,2,-2) has length 3. The plane stores it normalized, as the next check shows.
    const Plane plane{Vector3D{{1., 2., -2.}}, origin};
    EXPECT_DOUBLE_EQ(plane.normal().length(), 1.);
    EXPECT_EQ(plane.origin(), origin);
    // Points origin + a u + b v with u, v orthogonal to the normal.
    const Vector3D u{{2., -1., 0.}};
    const auto v = plane.normal().cross(u);
    std::mt19937 engine{9};
    for (index_t i = 0; i < 20; ++i) {
        const auto ab = test::random_point<2>(engine, -100., 100.);
        const auto point = origin + u * ab.value(0) + v * ab.value(1);
        // Every point of the plane satisfies n·x + plane_constant = 0 with the unit normal n.
        EXPECT_NEAR(
            plane.normal().dot(Vector3D{point}) + plane.plane_constant(), 0.,
            1e-10);
        // A point moved 2 units along the unit normal is at signed distance +2, so the sign
        // follows the normal's direction.
        EXPECT_NEAR(plane.signed_distance(point + plane.normal() * 2.), 2.,
                    1e-10);
    }
    const OwnerPlane owner{plane};
    EXPECT_EQ(owner.origin(), origin);
    // A zero normal cannot be normalized. The constructor throws the error raised by Point
    // division by a near-zero length.
    test::expect_error_start([&] { Plane(Vector3D{}, origin); },
                             "[Point::operator/] Cannot divide Point by "
                             "something close to zero");
}

}  // namespace
}  // namespace quarn
