// SPDX-License-Identifier: MIT
#include "quarn/geometry/point.hpp"

#include <gtest/gtest.h>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/vector.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

TEST(Point, DivisionByNearZeroThrowsTheFixedMessage) {
    const Point3D point{{1., 2., 3.}};
    EXPECT_EQ((point / 2.).value(2), 1.5);
    // 1.1e-30 lies just above the limit, so dividing by it must not throw.
    EXPECT_NO_THROW(point / 1.1e-30);
    // Zero and dividers of magnitude 1e-30 or less are refused for both signs, so the limit
    // includes 1e-30 itself.
    for (const double divider : {0., 1e-30, -1e-30, -1e-31}) {
        try {
            point / divider;
            // Reached only if the division did not throw; the divider is streamed to show which
            // value slipped through.
            FAIL() << divider;
        } catch (const OpenQuarnException& error) {
            // The whole message is compared here, not just its start.
            EXPECT_STREQ(error.what(),
                         "[Point::operator/] Cannot divide Point by something "
                         "close to zero");
        }
    }
}

TEST(Point, ArithmeticComparisonAndText) {
    const Point2D a{{1., 2.}};
    const Point2D b{{0.5, -1.}};
    EXPECT_EQ(a + b, Point2D({1.5, 1.}));
    EXPECT_EQ(a - b, Point2D({0.5, 3.}));
    EXPECT_EQ(2. * a, Point2D({2., 4.}));
    // An offset of 1e-7 is within the default tolerance and 1e-5 is not, so that tolerance lies
    // between them.
    EXPECT_TRUE(a.inexact_equal(Point2D{{1. + 1e-7, 2.}}));
    EXPECT_FALSE(a.inexact_equal(Point2D{{1. + 1e-5, 2.}}));
    // Coordinates are joined by single spaces, written in their shortest form (2, not 2.0).
    EXPECT_EQ(Point3D({1.5, 2., -3.}).string(), "1.5 2 -3");
}

TEST(Vector, LengthDotCrossAndNormalize) {
    const Vector3D x{{2., 0., 0.}};
    // A vector built from two points is end minus start: (0, 3, 0).
    const Vector3D y{Point3D{{1., 1., 1.}}, Point3D{{1., 4., 1.}}};
    // (2, 0, 0) × (0, 3, 0) = (0, 0, 6), and the two vectors are orthogonal, so their dot product
    // is 0.
    EXPECT_EQ(x.cross(y), Vector3D({0., 0., 6.}));
    EXPECT_EQ(x.dot(y), 0.);
    EXPECT_DOUBLE_EQ(y.length(), 3.);
    EXPECT_EQ(y.normalize(), Vector3D({0., 1., 0.}));
    // Normalizing the zero vector divides by a zero length, so it fails with the Point division
    // message.
    test::expect_error_start([] { Vector3D{}.normalize(); },
                             "[Point::operator/] Cannot divide Point by "
                             "something close to zero");
    // A point plus a vector gives a point moved by that vector.
    const Point3D moved = Point3D{{1., 1., 1.}} + x;
    EXPECT_EQ(moved, Point3D({3., 1., 1.}));
}

TEST(BoundingBox, ClosedBoxesTouchAndContainTheirBoundary) {
    // A default box holds no point.
    BoundingBox2D box;
    EXPECT_TRUE(box.is_empty());
    box.add_point(Point2D{{0., 0.}});
    box.add_point(Point2D{{1., 2.}});
    EXPECT_TRUE(box.contains(Point2D{{1., 1.}}));
    EXPECT_FALSE(box.contains(Point2D{{1.1, 1.}}));
    BoundingBox2D touching;
    touching.add_point(Point2D{{1., 2.}});
    touching.add_point(Point2D{{3., 3.}});
    // The boxes share only the corner (1, 2), and closed boxes count that as an intersection.
    EXPECT_TRUE(box.intersects(touching));
    BoundingBox2D apart;
    apart.add_point(Point2D{{1.1, 2.1}});
    EXPECT_FALSE(box.intersects(apart));
    // The gap to (1.1, 2.1) is 0.1 on each axis, yet a tolerance of 0.06 is enough to make them
    // intersect.
    EXPECT_TRUE(box.epsilon_intersects(apart, 0.06));
    // The nearest box point to (2, 3) is the corner (1, 2), so the squared distance is 1 + 1 = 2.
    EXPECT_DOUBLE_EQ(box.distance2(Point2D{{2., 3.}}), 2.);
}

}  // namespace
}  // namespace quarn
