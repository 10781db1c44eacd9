// SPDX-License-Identifier: MIT
#include "quarn/geometry/intersection_detection.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Shorthand for a 3D point from three coordinates.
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
    // Each case is checked in both argument orders, so the detection must be symmetric.
    // sharing_an_edge and vertex_touching_face expect true, so contact counts as intersection.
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
    // Unlike the triangle test, contact through shared vertices or edges alone is not an overlap.
    // Sharing vertices while also overlapping in area or crossing still counts. For example,
    // three_shared_vertices covers half the square, and folded_onto_shared_edge lies in the same
    // plane over x = 0.5..1. A parallel gap of 1e-3 counts as apart.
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

// The facets of a grid of unit cubes: three quads per cell.
std::vector<std::vector<Point3D>> grid_quads(int n) {
    // For each cell (x,y,z) of an n^3 grid, adds the three unit squares at its lowest corner,
    // facing z, y and x. The facets on the grid's far sides are not included; for n = 3, that
    // gives 81 quads.
    std::vector<std::vector<Point3D>> quads;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            for (int z = 0; z < n; ++z) {
                quads.push_back({p(x, y, z), p(x + 1, y, z), p(x + 1, y + 1, z),
                                 p(x, y + 1, z)});
                quads.push_back({p(x, y, z), p(x, y, z + 1), p(x + 1, y, z + 1),
                                 p(x + 1, y, z)});
                quads.push_back({p(x, y, z), p(x, y + 1, z), p(x, y + 1, z + 1),
                                 p(x, y, z + 1)});
            }
        }
    }
    return quads;
}

TEST(PolygonsIntersection, GridFacetsNeverIntersectButAShiftedOneDoes) {
    // Rotated and moved far from the origin, so that coordinates round.
    const auto place = [](const Point3D& point) {
        // Rotates by 0.3 rad about z and moves the result to around (1000,-500,250). Shared
        // vertices then carry rounded coordinates instead of small integers.
        const auto c = std::cos(0.3), s = std::sin(0.3);
        return Point3D{{1000. + c * point.value(0) - s * point.value(1),
                        -500. + s * point.value(0) + c * point.value(1),
                        250. + point.value(2)}};
    };
    auto quads = grid_quads(3);
    for (auto& quad : quads) {
        for (auto& point : quad) {
            point = place(point);
        }
    }
    // Each pair of the 81 placed facets meets at most along an edge or vertex, so none may be
    // reported as intersecting. ASSERT stops at the first failure and prints the pair.
    for (size_t i = 0; i < quads.size(); ++i) {
        for (size_t j = i + 1; j < quads.size(); ++j) {
            ASSERT_FALSE(polygons_intersection_detection(quads[i], quads[j]))
                << i << " " << j;
        }
    }
    // A facet pushed half a cell into the next cell crosses its neighbours.
    auto shifted = grid_quads(3)[3 * 13];
    for (auto& point : shifted) {
        point = place(point + Point3D{{0., 0., 0.5}});
    }
    index_t nb_crossed{0};
    for (const auto& quad : quads) {
        nb_crossed += polygons_intersection_detection(shifted, quad) ? 1 : 0;
    }
    EXPECT_GE(nb_crossed, 4u);
}

TEST(RayTriangle, HitsMissesAndParallelRays) {
    const Triangle3D triangle{p(0, 0, 1), p(1, 0, 1), p(0, 1, 1)};
    // The parameter is counted in units of the direction vector: from z = -1 with a step of 2, the
    // plane z = 1 is reached at t = 1.
    EXPECT_DOUBLE_EQ(*ray_triangle_intersection(
                         p(0.2, 0.2, -1), Vector3D{{0., 0., 2.}}, triangle),
                     1.);
    // (0.5,0.5) lies on the hypotenuse and counts as a hit, while (0.6,0.6) with x+y = 1.2 misses.
    // A ray starting above the triangle and pointing away misses, and a ray lying parallel in the
    // triangle's plane is reported as no hit.
    EXPECT_TRUE(ray_triangle_intersection(p(0.5, 0.5, 0),
                                          Vector3D{{0., 0., 1.}}, triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(0.6, 0.6, 0),
                                           Vector3D{{0., 0., 1.}}, triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(0.2, 0.2, 2),
                                           Vector3D{{0., 0., 1.}}, triangle));
    EXPECT_FALSE(ray_triangle_intersection(p(-1, 0.2, 1),
                                           Vector3D{{1., 0., 0.}}, triangle));
    // A segment ending exactly on the triangle intersects it. One stopping at z = 0.99 does not.
    EXPECT_TRUE(segment_triangle_intersection_detection(
        Segment3D{p(0.2, 0.2, 0), p(0.2, 0.2, 1)}, triangle));
    EXPECT_FALSE(segment_triangle_intersection_detection(
        Segment3D{p(0.2, 0.2, 0), p(0.2, 0.2, 0.99)}, triangle));
}

}  // namespace
}  // namespace quarn
