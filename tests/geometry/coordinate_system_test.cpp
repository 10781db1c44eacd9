// Tests of affine coordinate systems: round trips between world points and
// coordinates, and rejection of dependent directions.
#include <quarn/geometry/coordinate_system.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(CoordinateSystem, WorldSystemKeepsPoints) {
    const CoordinateSystem3D world;
    const Point3D point{{1.5, -2., 7.}};
    EXPECT_EQ(world.coordinates(point), point);
    EXPECT_EQ(world.global_coordinates(point), point);
}

TEST(CoordinateSystem, SkewedDirectionsRoundTrip) {
    const CoordinateSystem3D system{
        Point3D{{1., 2., 3.}},
        {Vector3D{{2., 0., 1.}}, Vector3D{{0.5, 1., 0.}},
         Vector3D{{0., -1., 3.}}}};
    const Point3D coordinates{{0.25, -3., 2.}};
    const auto point = system.global_coordinates(coordinates);
    // origin + 0.25 (2, 0, 1) - 3 (0.5, 1, 0) + 2 (0, -1, 3)
    EXPECT_TRUE(point.inexact_equal(Point3D{{0., -3., 9.25}}, 1e-12));
    EXPECT_TRUE(system.coordinates(point).inexact_equal(coordinates, 1e-12));

    const CoordinateSystem2D plane{
        Point2D{{-1., 1.}}, {Vector2D{{0., 2.}}, Vector2D{{3., 1.}}}};
    const Point2D world{{4., -2.}};
    EXPECT_TRUE(plane.global_coordinates(plane.coordinates(world))
                    .inexact_equal(world, 1e-12));
}

TEST(CoordinateSystem, ScaledAxesDivideByTheirLengths) {
    const CoordinateSystem2D system{
        Point2D{{1., -2.}}, {Vector2D{{0.5, 0.}}, Vector2D{{0., 4.}}}};
    EXPECT_EQ(system.coordinates(Point2D{{2., 6.}}), Point2D({2., 2.}));
}

TEST(CoordinateSystem, DependentDirectionsThrow) {
    try {
        CoordinateSystem2D{Point2D{},
                           {Vector2D{{1., 2.}}, Vector2D{{-2., -4.}}}};
        FAIL() << "parallel directions accepted";
    } catch (const OpenQuarnException& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith(
                                      "[CoordinateSystem::CoordinateSystem]"));
    }
}

}  // namespace
}  // namespace quarn
