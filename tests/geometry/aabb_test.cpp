// SPDX-License-Identifier: MIT
#include "quarn/geometry/aabb.hpp"

#include <atomic>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <quarn/geometry/aabb_distances.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/distance.hpp>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

// Small random triangles spread in the unit cube.
struct TriangleSoup {
    // Vertex indices are consecutive, so triangle t uses vertices 3t to 3t+2. boxes[t] bounds
    // triangle t, which is the index the tree reports.
    explicit TriangleSoup(index_t count, unsigned seed) {
        std::mt19937 engine{seed};
        for (index_t t = 0; t < count; ++t) {
            const auto corner = test::random_point<3>(engine, 0., 1.);
            std::array<index_t, 3> triangle;
            for (auto& vertex : triangle) {
                vertex = static_cast<index_t>(points.size());
                points.push_back(corner +
                                 test::random_point<3>(engine, -0.03, 0.03));
            }
            triangles.push_back(triangle);
            boxes.push_back(Triangle3D{points[triangle[0]], points[triangle[1]],
                                       points[triangle[2]]}
                                .bounding_box());
        }
    }
    Triangle3D triangle(index_t t) const {
        return Triangle3D{points[triangles[t][0]], points[triangles[t][1]],
                          points[triangles[t][2]]};
    }
    std::vector<Point3D> points;
    std::vector<std::array<index_t, 3>> triangles;
    std::vector<BoundingBox3D> boxes;
};

// The brute force uses point_triangle_distance directly, independent of the DistanceToTriangle
// functor the tree uses. The reported element is checked by its distance rather than its index, so
// an equally close element is also accepted.
TEST(AABBTree, ClosestTriangleMatchesBruteForce) {
    const TriangleSoup soup{2000, 1};
    const AABBTree3D tree{soup.boxes};
    ASSERT_EQ(tree.nb_bboxes(), 2000u);
    const DistanceToTriangle<3> distance{soup.points, soup.triangles};
    for (const auto& query : test::random_points<3>(2, 200, -0.5, 1.5)) {
        double best{std::numeric_limits<double>::max()};
        for (index_t t = 0; t < soup.triangles.size(); ++t) {
            best = std::min(best, std::get<0>(point_triangle_distance(
                                      query, soup.triangle(t))));
        }
        const auto [element, nearest, found] =
            tree.closest_element_box(query, distance);
        EXPECT_DOUBLE_EQ(found, best);
        EXPECT_NEAR(
            std::get<0>(point_triangle_distance(query, soup.triangle(element))),
            best, 1e-15);
        // The returned nearest point must lie at the found distance from the query.
        EXPECT_NEAR(Vector3D(query, nearest).length(), best, 1e-12);
    }
}

// Each tetrahedron shares the diagonal 0-6. The accessor builds tetrahedra on demand instead of
// reading stored arrays.
TEST(AABBTree, ClosestTetrahedronWithAnAccessor) {
    // Unit cube cut into six tetrahedra around its diagonal.
    const std::vector<Point3D> corners{
        Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{1., 1., 0.}},
        Point3D{{0., 1., 0.}}, Point3D{{0., 0., 1.}}, Point3D{{1., 0., 1.}},
        Point3D{{1., 1., 1.}}, Point3D{{0., 1., 1.}}};
    const std::vector<std::array<index_t, 4>> tetrahedra{
        {0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
        {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
    std::vector<BoundingBox3D> boxes;
    for (const auto& tetrahedron : tetrahedra) {
        BoundingBox3D box;
        for (const auto vertex : tetrahedron) {
            box.add_point(corners[vertex]);
        }
        boxes.push_back(box);
    }
    const AABBTree3D tree{boxes};
    const DistanceToTetrahedron<3> distance{[&](index_t t) {
        const auto& v = tetrahedra[t];
        return Tetrahedron{corners[v[0]], corners[v[1]], corners[v[2]],
                           corners[v[3]]};
    }};
    // (0.9, 0.2, 0.1) satisfies x ≥ y ≥ z, the region of tetrahedron 0 (corners 0, 1, 2 and 6). So
    // the distance is zero and the closest point is the query itself.
    const auto [inside, at, zero] =
        tree.closest_element_box(Point3D{{0.9, 0.2, 0.1}}, distance);
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(zero, 0.);
    EXPECT_EQ(at, Point3D({0.9, 0.2, 0.1}));
    // (0.5, 0.5, 3) lies above the top face z = 1, so the gap is 2 and the projection is (0.5,
    // 0.5, 1).
    const auto [outside, projection, gap] =
        tree.closest_element_box(Point3D{{0.5, 0.5, 3.}}, distance);
    EXPECT_DOUBLE_EQ(gap, 2.);
    EXPECT_TRUE(projection.inexact_equal(Point3D{{0.5, 0.5, 1.}}, 1e-12));
    // An empty tree reports NO_ID as its element.
    const AABBTree3D empty;
    EXPECT_EQ(std::get<0>(empty.closest_element_box(Point3D{}, distance)),
              NO_ID);
}

// The query box spans [0.2, 0.5] × [0.3, 0.45] × [0.1, 0.6]. Callback order is not fixed, hence
// the sort. Expected is filled in ascending t, and must be non-empty so the test is not vacuous.
TEST(AABBTree, BoxQueryMatchesBruteForce) {
    const TriangleSoup soup{1500, 3};
    const AABBTree3D tree{soup.boxes};
    BoundingBox3D query;
    query.add_point(Point3D{{0.2, 0.3, 0.1}});
    query.add_point(Point3D{{0.5, 0.45, 0.6}});
    std::vector<index_t> found;
    tree.compute_bbox_element_bbox_intersections(
        query, [&found](index_t t) { found.push_back(t); });
    std::sort(found.begin(), found.end());
    std::vector<index_t> expected;
    for (index_t t = 0; t < soup.boxes.size(); ++t) {
        if (soup.boxes[t].intersects(query)) {
            expected.push_back(t);
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(expected.empty());
}

TEST(AABBTree, SelfIntersectionsReportEveryPairOnceFromSeveralThreads) {
    const TriangleSoup soup{3000, 4};
    const AABBTree3D tree{soup.boxes};
    std::atomic<index_t> counter{0};
    std::mutex mutex;
    std::set<std::pair<index_t, index_t>> pairs;
    // The counter is atomic and the set is guarded by the mutex, so callbacks may come from
    // several threads. A pair reported twice fails the emplace check.
    tree.compute_self_element_bbox_intersections([&](index_t i, index_t j) {
        counter.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock{mutex};
        EXPECT_LT(i, j);
        EXPECT_TRUE(pairs.emplace(i, j).second) << i << " " << j;
    });
    std::set<std::pair<index_t, index_t>> expected;
    for (index_t i = 0; i < soup.boxes.size(); ++i) {
        for (index_t j = i + 1; j < soup.boxes.size(); ++j) {
            // Boxes within GLOBAL_EPSILON of each other count as intersecting, matching the tree's
            // tolerance.
            if (soup.boxes[i].epsilon_intersects(soup.boxes[j],
                                                 GLOBAL_EPSILON)) {
                expected.emplace(i, j);
            }
        }
    }
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(counter.load(), expected.size());
    // More than 100 pairs ensures the comparison exercises real overlaps.
    EXPECT_GT(expected.size(), 100u);

    // Touching boxes count, distinct elements only.
    std::vector<BoundingBox2D> touching(3);
    // [0,1]² and [1,2]×[0,1] share the edge x = 1, while [3,4]×[0,1] is 1 away. So only pair (0,
    // 1) is expected, and no element is paired with itself.
    touching[0].add_point(Point2D{});
    touching[0].add_point(Point2D{{1., 1.}});
    touching[1].add_point(Point2D{{1., 0.}});
    touching[1].add_point(Point2D{{2., 1.}});
    touching[2].add_point(Point2D{{3., 0.}});
    touching[2].add_point(Point2D{{4., 1.}});
    std::atomic<index_t> nb_pairs{0};
    AABBTree2D{touching}.compute_self_element_bbox_intersections(
        [&](index_t i, index_t j) {
            EXPECT_EQ(i, 0u);
            EXPECT_EQ(j, 1u);
            ++nb_pairs;
        });
    EXPECT_EQ(nb_pairs.load(), 1u);
}

}  // namespace
}  // namespace quarn
