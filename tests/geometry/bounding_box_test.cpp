// SPDX-License-Identifier: MIT
#include "quarn/geometry/bounding_box.hpp"

#include <gtest/gtest.h>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/distance.hpp>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

// Builds the box [0,1]^3 by growing an empty box with two opposite corners.
BoundingBox3D unit_box() {
    BoundingBox3D box;
    box.add_point(Point3D{});
    box.add_point(Point3D{{1., 1., 1.}});
    return box;
}

struct BoxCase {
    std::string name;
    Triangle3D triangle;
    bool intersects;
};
// Lets gtest print a case by its name instead of dumping its bytes. The name also becomes the test
// name through the lambda given to INSTANTIATE_TEST_SUITE_P.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
class BoxTriangleTest : public ::testing::TestWithParam<BoxCase> {};

// The cases treat the box as closed: touching a face or a corner counts as intersecting. For
// plane_misses_corner, x+y+z = 3.1 stays beyond the corner sum 3, while 2.9 cuts it.
// edge_axis_separates overlaps the box along every coordinate axis. Its side x+y = 2.1 still
// passes beyond the corner (1,1), where x+y = 2, so only that edge's direction separates them.
TEST_P(BoxTriangleTest, AgainstTheUnitBox) {
    const auto& c = GetParam();
    EXPECT_EQ(unit_box().intersects(c.triangle), c.intersects);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, BoxTriangleTest, ::testing::Values(
    BoxCase{"inside", Triangle3D{Point3D{{0.2, 0.2, 0.2}}, Point3D{{0.8, 0.2, 0.2}}, Point3D{{0.5, 0.7, 0.6}}}, true},
    BoxCase{"enclosing_the_box_section", Triangle3D{Point3D{{-5., -5., 0.5}}, Point3D{{10., -5., 0.5}}, Point3D{{-5., 10., 0.5}}}, true},
    BoxCase{"touching_a_face", Triangle3D{Point3D{{-1., -1., 1.}}, Point3D{{3., -1., 1.}}, Point3D{{-1., 3., 1.}}}, true},
    BoxCase{"touching_a_corner", Triangle3D{Point3D{{1., 1., 1.}}, Point3D{{2., 1., 1.}}, Point3D{{1., 2., 3.}}}, true},
    BoxCase{"above", Triangle3D{Point3D{{-1., -1., 1.01}}, Point3D{{3., -1., 1.01}}, Point3D{{-1., 3., 1.01}}}, false},
    BoxCase{"plane_misses_corner", Triangle3D{Point3D{{3.1, 0., 0.}}, Point3D{{0., 3.1, 0.}}, Point3D{{0., 0., 3.1}}}, false},
    BoxCase{"plane_cuts_corner", Triangle3D{Point3D{{2.9, 0., 0.}}, Point3D{{0., 2.9, 0.}}, Point3D{{0., 0., 2.9}}}, true},
    BoxCase{"edge_axis_separates", Triangle3D{Point3D{{2.3, -0.2, 0.5}}, Point3D{{-0.2, 2.3, 0.5}}, Point3D{{2.3, 2.3, 0.5}}}, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(BoundingBox, SegmentsAgreeWithTheirDistanceToTheCenter) {
    const auto box = unit_box();
    // The first segment runs through the center. The second touches the corner (1,1,1). The third
    // stays at x >= 1.1. The last stays above z = 1.
    EXPECT_TRUE(box.intersects(
        Segment3D{Point3D{{-1., 0.5, 0.5}}, Point3D{{2., 0.5, 0.5}}}));
    EXPECT_TRUE(box.intersects(
        Segment3D{Point3D{{1., 1., 1.}}, Point3D{{2., 2., 2.}}}));
    EXPECT_FALSE(box.intersects(
        Segment3D{Point3D{{1.1, 0., 0.}}, Point3D{{3., 2., 0.}}}));
    EXPECT_FALSE(box.intersects(
        Segment3D{Point3D{{0.5, 0.5, 2.}}, Point3D{{0.5, 0.5, 3.}}}));
    // A random segment meets a box holding a sample of it, and misses a box
    // farther from it than the box's half diagonal.
    std::mt19937 engine{17};
    // The box center is at distance 0.5 from every face and sqrt(3)/2 from every corner. A segment
    // closer than 0.5 must enter the box, and one farther than sqrt(3)/2 must miss it. Distances
    // in between are not checked.
    for (index_t i = 0; i < 200; ++i) {
        const Segment3D segment{test::random_point<3>(engine, -2., 3.),
                                test::random_point<3>(engine, -2., 3.)};
        const auto distance =
            std::get<0>(point_segment_distance(box.center(), segment));
        if (distance < 0.5) {
            EXPECT_TRUE(box.intersects(segment));
        } else if (distance > std::sqrt(3.) / 2.) {
            EXPECT_FALSE(box.intersects(segment));
        }
        // The triangle has the segment as an edge, so it must intersect the box whenever the
        // segment does.
        const Triangle3D triangle{segment.vertex(0), segment.vertex(1),
                                  test::random_point<3>(engine, -2., 3.)};
        if (box.intersects(segment)) {
            EXPECT_TRUE(box.intersects(triangle));
        }
    }
}

TEST(BoundingBox, TwoDimensionalTriangles) {
    BoundingBox2D box;
    box.add_point(Point2D{});
    box.add_point(Point2D{{1., 1.}});
    EXPECT_TRUE(box.intersects(
        Triangle2D{Point2D{{-1., -1.}}, Point2D{{3., 0.}}, Point2D{{0., 3.}}}));
    EXPECT_TRUE(box.intersects(
        Triangle2D{Point2D{{1., 1.}}, Point2D{{2., 1.}}, Point2D{{1., 2.}}}));
    // Every point of this triangle has x+y >= 1.5, and the box reaches x+y = 2 at (1,1), so they
    // overlap. With 2.1 in the next case, the triangle stays beyond the corner.
    EXPECT_TRUE(box.intersects(
        Triangle2D{Point2D{{1.5, 0.}}, Point2D{{0., 1.5}}, Point2D{{3., 3.}}}));
    EXPECT_FALSE(box.intersects(
        Triangle2D{Point2D{{2.1, 0.}}, Point2D{{0., 2.1}}, Point2D{{3., 3.}}}));
    // A default box that has had no point added intersects nothing, not even a triangle at the
    // origin.
    EXPECT_FALSE(BoundingBox2D{}.intersects(
        Triangle2D{Point2D{}, Point2D{{1., 0.}}, Point2D{{0., 1.}}}));
}

}  // namespace
}  // namespace quarn
