// SPDX-License-Identifier: MIT
// Plane sections of hexahedra and triangles for quarn-hexmesh's section
// picture: their shape, area and orientation.
#include "hexahedron_section.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace examples {
namespace {

/// The box [0, a] x [0, b] x [0, c] in the solid-mesh corner order, turned
/// by `angle` around z.
std::array<Point3, 8> box(double a, double b, double c, double angle = 0.) {
    const double xs[] = {0., a, a, 0.};
    const double ys[] = {0., 0., b, b};
    std::array<Point3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        const double x = xs[i % 4];
        const double y = ys[i % 4];
        corners[i] = {std::cos(angle) * x - std::sin(angle) * y,
                      std::sin(angle) * x + std::cos(angle) * y,
                      i < 4 ? 0. : c};
    }
    return corners;
}

/// The unit cube with its top face moved by (dx, 0, 0).
std::array<Point3, 8> sheared(double dx) {
    auto corners = box(1., 1., 1.);
    for (int i = 4; i < 8; ++i) {
        corners[i][0] += dx;
    }
    return corners;
}

struct SectionCase {
    std::string name;
    std::array<Point3, 8> corners;
    double height;
    size_t nb_vertices;
    double area;
};
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
class HexahedronSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(HexahedronSectionTest, IsTheConvexCutCounterClockwise) {
    const auto& c = GetParam();
    const auto polygon = hexahedron_section(c.corners, c.height);
    ASSERT_EQ(polygon.size(), c.nb_vertices);
    // Counter-clockwise: the signed area is the area.
    EXPECT_NEAR(polygon_area(polygon), c.area, 1e-12);
    for (size_t i = 0; i < polygon.size(); ++i) {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        const auto& d = polygon[(i + 2) % polygon.size()];
        EXPECT_GT((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]),
                  0.)
            << "convex turn at " << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexahedronSectionTest, ::testing::Values(
    SectionCase{"cube_at_mid_height",  box(1., 1., 1.),            0.5,  4, 1.},
    SectionCase{"box_near_its_top",    box(2., 3., 1.),            0.99, 4, 6.},
    SectionCase{"turned_box",          box(2., 0.5, 1., 0.7),      0.3,  4, 1.},
    SectionCase{"sheared_cube",        sheared(1.),                0.25, 4, 1.},
    SectionCase{"bottom_face_on_plane", box(1., 1., 1.),           0.,   4, 1.},
    SectionCase{"above",               box(1., 1., 1.),            1.5,  0, 0.},
    SectionCase{"below",               box(1., 1., 1.),            -0.1, 0, 0.}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexahedronSectionShapeTest, TiltedCubeGivesAHexagonThroughItsCentre) {
    // The unit cube stood on a corner: its diagonal along z. The plane
    // through the centre cuts the regular hexagon of side sqrt(2) / 2.
    const double s = 1. / std::sqrt(6.);
    const double t = 1. / std::sqrt(2.);
    const double u = 1. / std::sqrt(3.);
    // Rows of the rotation taking (1, 1, 1) / sqrt(3) to z.
    const auto turn = [&](double x, double y, double z) {
        return Point3{t * (x - y), s * (x + y - 2. * z), u * (x + y + z)};
    };
    std::array<Point3, 8> corners;
    const double xs[] = {0., 1., 1., 0.};
    const double ys[] = {0., 0., 1., 1.};
    for (int i = 0; i < 8; ++i) {
        corners[i] = turn(xs[i % 4], ys[i % 4], i < 4 ? 0. : 1.);
    }
    const auto polygon = hexahedron_section(corners, 0.5 * std::sqrt(3.));
    ASSERT_EQ(polygon.size(), 6u);
    EXPECT_NEAR(polygon_area(polygon), 3. * std::sqrt(3.) / 4., 1e-12);
}

TEST(TriangleSectionTest, CrossingTriangleGivesItsSegment) {
    const std::array<Point3, 3> triangle{
        {{0., 0., 0.}, {2., 0., 2.}, {0., 2., 2.}}};
    const auto segment = triangle_section(triangle, 1.);
    ASSERT_TRUE(segment.has_value());
    // The ends, sorted: (0, 1) and (1, 0).
    EXPECT_NEAR((*segment)[0][0], 0., 1e-12);
    EXPECT_NEAR((*segment)[0][1], 1., 1e-12);
    EXPECT_NEAR((*segment)[1][0], 1., 1e-12);
    EXPECT_NEAR((*segment)[1][1], 0., 1e-12);
}

TEST(TriangleSectionTest, TouchingOrMissingTriangleGivesNothing) {
    const std::array<Point3, 3> triangle{
        {{0., 0., 0.}, {1., 0., 1.}, {0., 1., 1.}}};
    EXPECT_FALSE(triangle_section(triangle, 2.).has_value());
    // Only its corner (0, 0, 0) is on the plane.
    EXPECT_FALSE(triangle_section(triangle, 0.).has_value());
    // Its top edge lies in the plane: that edge.
    const auto edge = triangle_section(triangle, 1.);
    ASSERT_TRUE(edge.has_value());
    EXPECT_NEAR(std::hypot((*edge)[1][0] - (*edge)[0][0],
                           (*edge)[1][1] - (*edge)[0][1]),
                std::sqrt(2.), 1e-12);
    // Lying in the plane: no segment.
    const std::array<Point3, 3> flat{
        {{0., 0., 3.}, {1., 0., 3.}, {0., 1., 3.}}};
    EXPECT_FALSE(triangle_section(flat, 3.).has_value());
}

}  // namespace
}  // namespace examples
}  // namespace quarn
