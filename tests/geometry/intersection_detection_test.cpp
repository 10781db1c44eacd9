#include <quarn/geometry/intersection_detection.hpp>

#include <gtest/gtest.h>

namespace quarn {
namespace {

Point3D p(double x, double y, double z) { return Point3D{{x, y, z}}; }

struct TriangleCase {
    std::string name;
    Triangle3D first;
    Triangle3D second;
    bool intersects;
};
void PrintTo(const TriangleCase& c, std::ostream* os) { *os << c.name; }
class TriangleTriangleTest : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(TriangleTriangleTest, SymmetricClosedTest) {
    const auto& c = GetParam();
    EXPECT_EQ(triangle_triangle_intersection_detection(c.first, c.second),
              c.intersects);
    EXPECT_EQ(triangle_triangle_intersection_detection(c.second, c.first),
              c.intersects);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TriangleTriangleTest, ::testing::Values(
    TriangleCase{"crossing", Triangle3D{p(0, 0, 0), p(2, 0, 0), p(0, 2, 0)}, Triangle3D{p(0.5, 0.5, -1), p(0.5, 0.5, 1), p(1, -1, 0.2)}, true},
    TriangleCase{"apart", Triangle3D{p(0, 0, 0), p(1, 0, 0), p(0, 1, 0)}, Triangle3D{p(0, 0, 0.1), p(1, 0, 0.1), p(0, 1, 0.1)}, false},
    TriangleCase{"piercing_without_edge_in_other", Triangle3D{p(-1, -1, 0), p(3, -1, 0), p(-1, 3, 0)}, Triangle3D{p(0.2, 0.2, -1), p(0.4, 0.2, 1), p(0.2, 0.4, 1)}, true},
    TriangleCase{"coplanar_overlap", Triangle3D{p(0, 0, 0), p(2, 0, 0), p(0, 2, 0)}, Triangle3D{p(0.5, 0.5, 0), p(3, 0.5, 0), p(0.5, 3, 0)}, true},
    TriangleCase{"coplanar_nested", Triangle3D{p(0, 0, 0), p(4, 0, 0), p(0, 4, 0)}, Triangle3D{p(0.5, 0.5, 0), p(1, 0.5, 0), p(0.5, 1, 0)}, true},
    TriangleCase{"coplanar_apart", Triangle3D{p(0, 0, 0), p(1, 0, 0), p(0, 1, 0)}, Triangle3D{p(1, 1, 0), p(2, 1, 0), p(1, 2, 0)}, false},
    TriangleCase{"sharing_an_edge", Triangle3D{p(0, 0, 0), p(1, 0, 0), p(0, 1, 0)}, Triangle3D{p(0, 0, 0), p(1, 0, 0), p(0, -1, 0)}, true},
    TriangleCase{"vertex_touching_face", Triangle3D{p(0, 0, 0), p(2, 0, 0), p(0, 2, 0)}, Triangle3D{p(0.5, 0.5, 0), p(1, 1, 1), p(0, 1, 1)}, true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct PolygonCase {
    std::string name;
    std::vector<Point3D> first;
    std::vector<Point3D> second;
    bool intersects;
};
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.name; }
class PolygonsTest : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(PolygonsTest, SharedVerticesAndEdgesAreNotOverlaps) {
    const auto& c = GetParam();
    EXPECT_EQ(polygons_intersection_detection(c.first, c.second), c.intersects);
    EXPECT_EQ(polygons_intersection_detection(c.second, c.first), c.intersects);
}
// Unit square facets of hexahedra and their neighbours.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, PolygonsTest, ::testing::Values(
    PolygonCase{"same_facet_reversed", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0, 1, 0), p(1, 1, 0), p(1, 0, 0), p(0, 0, 0)}, false},
    PolygonCase{"coplanar_edge_neighbour", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(1, 0, 0), p(2, 0, 0), p(2, 1, 0), p(1, 1, 0)}, false},
    PolygonCase{"perpendicular_edge_neighbour", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0)}, false},
    PolygonCase{"diagonal_vertex_neighbour", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(1, 1, 0), p(2, 1, 0), p(2, 2, 0), p(1, 2, 0)}, false},
    PolygonCase{"vertex_neighbour_across", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(1, 1, 0), p(1, 1, 1), p(2, 2, 1), p(2, 2, 0)}, false},
    PolygonCase{"folded_onto_shared_edge", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(1, 0, 0), p(0.5, 0, 0), p(0.5, 1, 0), p(1, 1, 0)}, true},
    PolygonCase{"shared_edge_crossing_elsewhere", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0, 0, 0), p(1, 0, 0), p(1, 0.5, 1), p(0.5, 0.5, -1)}, true},
    PolygonCase{"shared_vertex_crossing", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0, 0, 0), p(1, 1, 1), p(1, 1, -1)}, true},
    PolygonCase{"shifted_overlap", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0.5, 0.5, 0), p(1.5, 0.5, 0), p(1.5, 1.5, 0), p(0.5, 1.5, 0)}, true},
    PolygonCase{"piercing", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0.5, -0.5, -0.5), p(0.5, 1.5, -0.5), p(0.5, 1.5, 0.5), p(0.5, -0.5, 0.5)}, true},
    PolygonCase{"parallel_apart", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0, 0, 1e-3), p(1, 0, 1e-3), p(1, 1, 1e-3), p(0, 1, 1e-3)}, false},
    PolygonCase{"three_shared_vertices", {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0)}, {p(0, 0, 0), p(1, 0, 0), p(1, 1, 0)}, true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(RayTriangle, HitsMissesAndParallelRays) {
    const Triangle3D triangle{p(0, 0, 1), p(1, 0, 1), p(0, 1, 1)};
    EXPECT_DOUBLE_EQ(*ray_triangle_intersection(p(0.2, 0.2, -1), Vector3D{{0., 0., 2.}},
                                                triangle),
                     1.);
    EXPECT_TRUE(ray_triangle_intersection(p(0.5, 0.5, 0), Vector3D{{0., 0., 1.}},
                                          triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(0.6, 0.6, 0), Vector3D{{0., 0., 1.}},
                                           triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(0.2, 0.2, 2), Vector3D{{0., 0., 1.}},
                                           triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(-1, 0.2, 1), Vector3D{{1., 0., 0.}},
                                           triangle));
    EXPECT_TRUE(segment_triangle_intersection_detection(
        Segment3D{p(0.2, 0.2, 0), p(0.2, 0.2, 1)}, triangle));
    EXPECT_FALSE(segment_triangle_intersection_detection(
        Segment3D{p(0.2, 0.2, 0), p(0.2, 0.2, 0.99)}, triangle));
}

}  // namespace
}  // namespace quarn
