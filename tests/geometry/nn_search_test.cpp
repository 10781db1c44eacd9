// SPDX-License-Identifier: MIT
#include "quarn/geometry/nn_search.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <quarn/geometry/coordinate_system.hpp>

#include "error_expectations.hpp"
#include "geometry/helpers.hpp"

namespace quarn {
namespace {

// Squared distance, enough to rank neighbors without a square root; the vector is built from a to
// b.
template <index_t dimension>
double distance2(const Point<dimension>& a, const Point<dimension>& b) {
    return Vector<dimension>{a, b}.length2();
}

TEST(NNSearch, QueriesMatchABruteForceScan) {
    const auto points = test::random_points<3>(42, 3000);
    // The search is built once over the points and then queried many times against a brute-force
    // reference.
    const NNSearch3D search{points};
    ASSERT_EQ(search.nb_points(), 3000u);
    EXPECT_EQ(search.point(17), points[17]);
    for (const auto& query : test::random_points<3>(43, 100, -0.1, 1.1)) {
        // Sorting (distance², index) pairs puts ties in increasing index order, which is the order
        // the search results are compared to.
        std::vector<std::pair<double, index_t>> sorted;
        for (index_t i = 0; i < points.size(); ++i) {
            sorted.emplace_back(distance2(query, points[i]), i);
        }
        std::sort(sorted.begin(), sorted.end());
        // The closest neighbor must be the first entry of the full sort.
        EXPECT_EQ(search.closest_neighbor(query), sorted[0].second);
        // The k nearest must come back in the same order as the brute-force sort, not just as the
        // same set.
        const auto five = search.neighbors(query, 5);
        ASSERT_EQ(five.size(), 5u);
        for (index_t k = 0; k < 5; ++k) {
            EXPECT_EQ(five[k], sorted[k].second);
        }
        const double radius{0.08};
        std::vector<index_t> expected;
        for (const auto& entry : sorted) {
            // The radius is closed: a point exactly at the radius is included.
            if (entry.first <= radius * radius) {
                expected.push_back(entry.second);
            }
        }
        // The radius result must match both the set and the distance-then-index order of the
        // sorted scan.
        EXPECT_EQ(search.radius_neighbors(query, radius), expected);
    }
}

TEST(NNSearch, RadiusIsClosedAndTiesAreOrderedByIndex) {
    const std::vector<Point2D> points{Point2D{{1., 0.}}, Point2D{{0., 1.}},
                                      Point2D{{-1., 0.}}, Point2D{{0.5, 0.}},
                                      Point2D{{2., 0.}}};
    const NNSearch2D search{points};
    // Points 0, 1 and 2 sit exactly at distance 1 and point 3 at 0.5, so 3 comes first, the three
    // ties follow by index, and point 4 at distance 2 is left out.
    EXPECT_EQ(search.radius_neighbors(Point2D{}, 1.),
              (std::vector<index_t>{3, 0, 1, 2}));
    // A zero radius still returns the point that coincides with the query.
    EXPECT_EQ(search.radius_neighbors(Point2D{{0.5, 0.}}, 0.),
              (std::vector<index_t>{3}));
    // Asking for more neighbors than there are points returns all 5 instead of failing.
    EXPECT_EQ(search.neighbors(Point2D{}, 10).size(), 5u);
}

TEST(NNSearch, FrameNeighborsAreThePointsInTheEllipsoid) {
    const auto points = test::random_points<3>(8, 2000, -1., 1.);
    const NNSearch3D search{points};
    const Frame3D frame{{Vector3D{{0.5, 0.2, 0.}}, Vector3D{{-0.05, 0.2, 0.}},
                         Vector3D{{0., 0.1, 0.3}}}};
    const Point3D center{{0.1, -0.2, 0.3}};
    const CoordinateSystem3D system{frame, center};
    std::vector<std::pair<double, index_t>> expected;
    for (index_t i = 0; i < points.size(); ++i) {
        // Coordinates of the point in the frame's system; the point is inside the ellipsoid
        // spanned by the frame vectors when their squared norm is at most 1.
        const auto norm2 = Vector3D{system.coordinates(points[i])}.length2();
        if (norm2 <= 1.) {
            expected.emplace_back(norm2, i);
        }
    }
    // The found points are expected in increasing frame norm, ties broken by index.
    std::sort(expected.begin(), expected.end());
    const auto found = search.frame_neighbors(center, frame);
    ASSERT_EQ(found.size(), expected.size());
    // Keeps the comparison from passing on two empty lists.
    ASSERT_FALSE(found.empty());
    for (index_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k], expected[k].second);
    }
}

TEST(NNSearch, ColocatedGroupsAreNumberedByTheirFirstPoint) {
    // Groups: {0, 3, 5}, {1}, {2, 4}.
    const std::vector<Point3D> points{
        Point3D{{0., 0., 0.}},   Point3D{{1., 0., 0.}},
        Point3D{{0., 2., 0.}},   Point3D{{1e-7, 0., 0.}},
        Point3D{{0., 2., 1e-7}}, Point3D{{0., 0., -1e-7}}};
    const NNSearch3D search{points};
    const auto info = search.colocated_index_mapping(1e-6);
    // Groups take the rank of their first point: 0, 1 and 2 open groups 0, 1 and 2, then 3 and 5
    // join 0 and 4 joins 2.
    EXPECT_EQ(info.colocated_mapping, (std::vector<index_t>{0, 1, 2, 0, 2, 0}));
    ASSERT_EQ(info.nb_unique_points(), 3u);
    // Three groups remain, and the three later points 3, 4 and 5 count as colocated.
    EXPECT_EQ(info.nb_colocated_points(), 3u);
    // The unique point of a group is its first point.
    EXPECT_EQ(info.unique_points[2], points[2]);
    // A counter of points whose group differs from their rank among first
    // points marks exactly the duplicates.
    index_t duplicates{0};
    for (index_t i = 0; i < points.size(); ++i) {
        // Trace: i = 0, 1, 2 match; i = 3 maps to 0, not 3, so duplicates = 1; i = 4 maps to 2,
        // not 3; i = 5 maps to 0, not 3, giving 3.
        if (info.colocated_mapping[i] != i - duplicates) {
            ++duplicates;
        }
    }
    EXPECT_EQ(duplicates, 3u);
    // With a flat frame, points 0.5 apart along x merge but not along y.
    const Frame3D flat{{Vector3D{{0.6, 0., 0.}}, Vector3D{{0., 0.1, 0.}},
                        Vector3D{{0., 0., 0.1}}}};
    const NNSearch3D line{
        {Point3D{}, Point3D{{0., 0.5, 0.}}, Point3D{{0.5, 0., 0.}}}};
    // Point 2 at x = 0.5 joins point 0, while point 1 at y = 0.5 stays alone.
    EXPECT_EQ(line.colocated_index_mapping(flat).colocated_mapping,
              (std::vector<index_t>{0, 1, 0}));
}

TEST(NNSearch, EmptySearch) {
    const NNSearch3D search{{}};
    EXPECT_EQ(search.nb_points(), 0u);
    // An empty search answers range and k-nearest queries with empty lists.
    EXPECT_TRUE(search.radius_neighbors(Point3D{}, 1.).empty());
    EXPECT_TRUE(search.neighbors(Point3D{}, 3).empty());
    // With no point there is no closest neighbor, so the call throws instead.
    test::expect_error_start([&] { search.closest_neighbor(Point3D{}); },
                             "[NNSearch::closest_neighbor] No point in the "
                             "search");
    // The mapping of an empty search has no unique points.
    EXPECT_TRUE(search.colocated_index_mapping(1.).unique_points.empty());
}

}  // namespace
}  // namespace quarn
