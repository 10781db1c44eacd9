// SPDX-License-Identifier: MIT
#include "quarn/geometry/mensuration.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(Mensuration, AreasAndSignedVolumes) {
    const Point3D o{{0., 0., 0.}};
    const Point3D x{{2., 0., 0.}};
    const Point3D y{{0., 3., 0.}};
    const Point3D z{{0., 0., 4.}};
    // The expected area is half the length of (y - x) × (z - x) = (-2, 3, 0) × (-2, 0, 4) = (12,
    // 8, 6).
    EXPECT_DOUBLE_EQ(triangle_area(Triangle3D{x, y, z}),
                     0.5 * Vector3D({12., 8., 6.}).length());
    // All three points lie on the x axis, so the triangle is flat and its area must come out as
    // exactly zero rather than a small residue.
    EXPECT_DOUBLE_EQ(triangle_area(Triangle3D{o, x, Point3D{{5., 0., 0.}}}),
                     0.);
    // Counter-clockwise order (origin, +x, +y) gives a positive half unit area.
    EXPECT_DOUBLE_EQ(triangle_signed_area(Triangle2D{
                         Point2D{}, Point2D{{1., 0.}}, Point2D{{0., 1.}}}),
                     0.5);
    // Swapping the last two vertices makes the order clockwise, which flips the sign to -0.5.
    EXPECT_DOUBLE_EQ(triangle_signed_area(Triangle2D{
                         Point2D{}, Point2D{{0., 1.}}, Point2D{{1., 0.}}}),
                     -0.5);
    // The corner tetrahedron on axes of lengths 2, 3 and 4 has volume 2 * 3 * 4 / 6 = 4, and the
    // order o, x, y, z makes it positive.
    EXPECT_DOUBLE_EQ(tetrahedron_signed_volume(Tetrahedron{o, x, y, z}), 4.);
    // Swapping x and y reverses the orientation, so the same solid gives -4.
    EXPECT_DOUBLE_EQ(tetrahedron_signed_volume(Tetrahedron{o, y, x, z}), -4.);
    // The unsigned volume is the absolute value of the signed one, so the reversed order still
    // gives 4.
    EXPECT_DOUBLE_EQ(tetrahedron_volume(Tetrahedron{o, y, x, z}), 4.);
}

TEST(Mensuration, NormalsAreUnitRightHandedOrAbsent) {
    const Point3D o{};
    const Point3D x{{1., 0., 0.}};
    const Point3D y{{0., 1., 0.}};
    // The order o, x, y gives x × y = +z, already of unit length.
    EXPECT_EQ(*triangle_normal(Triangle3D{o, x, y}), Vector3D({0., 0., 1.}));
    // The third point 2x lies on the line through o and x, so there is no normal and the optional
    // is empty.
    EXPECT_FALSE(triangle_normal(Triangle3D{o, x, x * 2.}));
    // A non-convex planar quad keeps the normal of its orientation.
    const std::vector<Point3D> quad{
        Point3D{{0., 0., 1.}}, Point3D{{0., 2., 1.}}, Point3D{{0.5, 0.5, 1.}},
        Point3D{{2., 0., 1.}}};
    // In the plane z = 1 the shoelace sum of (0,0), (0,2), (0.5,0.5), (2,0) is -2, so the loop is
    // clockwise seen from +z and the normal is -z, even though the cross product at the reflex
    // corner (0.5, 0.5) alone points to +z.
    EXPECT_TRUE(
        polygon_normal(quad)->inexact_equal(Vector3D{{0., 0., -1.}}, 1e-12));
    // Two points span no plane, so no normal is returned.
    EXPECT_FALSE(polygon_normal(absl::Span<const Point3D>{quad}.subspan(0, 2)));
}

}  // namespace
}  // namespace quarn
