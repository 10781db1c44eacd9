// SPDX-License-Identifier: MIT
#include "quarn/geometry/coordinate_system.hpp"

#include <gtest/gtest.h>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

TEST(CoordinateSystem, NonOrthogonalCoordinatesRoundTrip) {
    const Point3D origin{{1., -2., 0.5}};
    // The three directions are neither orthogonal nor of unit length, so coordinates must come
    // from solving the linear system, not from dot products.
    const CoordinateSystem3D system{
        {Vector3D{{2., 0., 0.}}, Vector3D{{1., 1., 0.}},
         Vector3D{{0., 1., 3.}}},
        origin};
    ASSERT_TRUE(system.is_valid());
    // origin + 1 * d0 + 2 * d1 - 1 * d2
    const Point3D global{{1. + 2. + 2., -2. + 2. - 1., 0.5 - 3.}};
    const auto local = system.coordinates(global);
    EXPECT_NEAR(local.value(0), 1., 1e-12);
    EXPECT_NEAR(local.value(1), 2., 1e-12);
    EXPECT_NEAR(local.value(2), -1., 1e-12);
    EXPECT_TRUE(system.global_coordinates(local).inexact_equal(global, 1e-12));
    // Fifty seeded points in [-10,10]^3 must round-trip through local coordinates, with a looser
    // tolerance for the larger values.
    for (const auto& point : test::random_points<3>(7, 50, -10., 10.)) {
        EXPECT_TRUE(system.global_coordinates(system.coordinates(point))
                        .inexact_equal(point, 1e-10));
    }
    // The default system behaves as the identity, and the check uses exact equality with tolerance
    // 0.
    EXPECT_TRUE(
        CoordinateSystem3D{}.coordinates(global).inexact_equal(global, 0.));
}

TEST(CoordinateSystem, FrameOfAnElementSizeGivesItsInverseLength) {
    // Directions of length 4: a unit vector has coordinates of length 1/4.
    const CoordinateSystem3D system{Frame3D{}.rescale(4.), Point3D{}};
    const Vector3D normal{Vector3D{{1., 2., 2.}}.normalize()};
    EXPECT_NEAR(Vector3D{system.vector_coordinates(normal)}.length(), 0.25,
                1e-12);
}

TEST(CoordinateSystem, DegenerateDirectionsThrowOnUse) {
    // The directions (1,1) and (2,2) are parallel. The system can still be built and is_valid
    // reports false; the error comes only when coordinates are requested.
    const CoordinateSystem2D system{{Vector2D{{1., 1.}}, Vector2D{{2., 2.}}},
                                    Point2D{}};
    EXPECT_FALSE(system.is_valid());
    try {
        system.coordinates(Point2D{{1., 0.}});
        FAIL();
    } catch (const OpenQuarnException& error) {
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the function's tag.
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[CoordinateSystem::coordinates]", 0),
                  0u);
    }
}

}  // namespace
}  // namespace quarn
