// SPDX-License-Identifier: MIT
#include "quarn/numerics/surface/mean_plane.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/edged_curve_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/triangulated_surface_builder.hpp>
#include <quarn/numerics/surface/numerics_surface_library.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Runs the call and returns the text of any OpenQuarnException it throws, so a test can compare
// whole messages; a call that returns normally yields "no exception", which never equals an
// expected message.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OpenQuarnException& error) {
        return error.what();
    }
    return "no exception";
}

/// Builds a mesh of one kind on the given points and fits a plane through
/// all of them, or through the listed ones.
struct MeshKind {
    // Label used as the suffix of the instantiated test names and by PrintTo.
    std::string name;
    // Fits a plane through every vertex of a mesh of this kind.
    std::function<OwnerPlane(const std::vector<Point<3>>&)> fit_all;
    // Fits a plane through only the vertices whose indices are listed; an index may appear more
    // than once.
    std::function<OwnerPlane(const std::vector<Point<3>>&,
                             absl::Span<const index_t>)>
        fit_listed;
};
// Lets gtest print a parameter as its name instead of raw bytes when an assertion fails.
void PrintTo(const MeshKind& kind, std::ostream* os) { *os << kind.name; }

// Vertex indices follow the order of the points, so the index lists in the tests refer to
// positions in the vector.
std::unique_ptr<PointSet<3>> point_set(const std::vector<Point<3>>& points) {
    auto mesh = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*mesh);
    for (const auto& point : points) {
        builder->create_point(point);
    }
    return mesh;
}

std::unique_ptr<EdgedCurve<3>> curve(const std::vector<Point<3>>& points) {
    auto mesh = EdgedCurve<3>::create();
    auto builder = EdgedCurveBuilder<3>::create(*mesh);
    for (const auto& point : points) {
        builder->create_point(point);
    }
    // Links consecutive points, giving n - 1 edges; with fewer than two points the loop body never
    // runs.
    for (index_t v = 1; v < points.size(); ++v) {
        builder->create_edge(v - 1, v);
    }
    return mesh;
}

// Vertices only: the mean plane reads positions, not polygons.
std::unique_ptr<TriangulatedSurface<3>> surface(
    const std::vector<Point<3>>& points) {
    auto mesh = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    for (const auto& point : points) {
        builder->create_point(point);
    }
    // Fans triangles from vertex 0, so 5 points give triangles {0,1,2}, {0,2,3} and {0,3,4}; fewer
    // than three points give no triangles.
    for (index_t v = 2; v < points.size(); ++v) {
        builder->create_triangle({0, v - 1, v});
    }
    return mesh;
}

class MeanPlaneTest : public ::testing::TestWithParam<MeshKind> {
protected:
    // Initialised once for the whole suite, before any parameterised test runs.
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// Checks that the fitted normal has unit length and is parallel to direction, in either
// orientation, within tolerance.
void expect_normal_along(const OwnerPlane& plane,
                         const Vector<3>& direction,
                         double tolerance) {
    EXPECT_NEAR(plane.normal().length(), 1., 1e-12);
    // The absolute value accepts both n and -n, since a plane fitted to points has no preferred
    // side.
    EXPECT_NEAR(std::fabs(plane.normal().dot(direction.normalize())), 1.,
                tolerance);
}

TEST_P(MeanPlaneTest, ThreePointsGiveThePlaneThroughThem) {
    const std::vector<Point<3>> points{Point<3>{{1., 0., 2.}},
                                       Point<3>{{0., 3., -1.}},
                                       Point<3>{{-2., 1., 0.5}}};
    const auto plane = GetParam().fit_all(points);
    // With exactly three points, the expected origin is their centroid, here (-1/3, 4/3, 1.5/3).
    EXPECT_TRUE(plane.origin().inexact_equal(
        (points[0] + points[1] + points[2]) / 3., 1e-12));
    // The cross product of two edge vectors is perpendicular to the triangle, so it gives the
    // expected normal up to sign and length.
    const auto normal =
        Vector<3>{points[0], points[1]}.cross(Vector<3>{points[0], points[2]});
    expect_normal_along(plane, normal, 1e-12);
    for (const auto& point : points) {
        EXPECT_NEAR(plane.signed_distance(point), 0., 1e-12);
    }
}

TEST_P(MeanPlaneTest, PointsOnAHorizontalPlane) {
    std::vector<Point<3>> points;
    for (index_t i = 0; i < 20; ++i) {
        // The x and y values are spread irregularly while z stays 5, so the fit must find z = 5
        // and a vertical normal.
        points.push_back(Point<3>{{std::cos(0.7 * i) * (1. + i), 0.3 * i, 5.}});
    }
    const auto plane = GetParam().fit_all(points);
    EXPECT_NEAR(plane.origin().value(2), 5., 1e-12);
    expect_normal_along(plane, Vector<3>{{0., 0., 1.}}, 1e-12);
}

TEST_P(MeanPlaneTest, NoisyPointsFindTheirPlane) {
    const Vector<3> normal{{1., -2., 0.5}};
    const Vector<3> e1 = Vector<3>{{2., 1., 0.}}.normalize();
    // e1 is perpendicular to normal (2·1 + 1·(-2) + 0·0.5 = 0), so e2 = n × e1 is a unit vector
    // that, with e1, spans the plane through center.
    const auto e2 = normal.normalize().cross(e1);
    // A fixed seed keeps the 500 noisy points the same on every run.
    std::mt19937 engine{3};
    std::uniform_real_distribution<double> coordinate{-10., 10.};
    std::uniform_real_distribution<double> noise{-0.01, 0.01};
    const Point<3> center{{4., -1., 2.}};
    std::vector<Point<3>> points;
    for (index_t i = 0; i < 500; ++i) {
        points.push_back(center + e1 * coordinate(engine) +
                         e2 * coordinate(engine) +
                         normal.normalize() * noise(engine));
    }
    const auto plane = GetParam().fit_all(points);
    expect_normal_along(plane, normal, 1e-5);
    // Each point leaves the plane by at most 0.01 along the normal, so center should lie within
    // that band of the fitted plane.
    EXPECT_LT(std::fabs(plane.signed_distance(center)), 0.01);
}

TEST_P(MeanPlaneTest, ListedVerticesOnlyAndRepeatsCountTwice) {
    // Vertices 0-3 on z = 1, vertex 4 far away and not listed.
    const std::vector<Point<3>> points{
        Point<3>{{0., 0., 1.}}, Point<3>{{2., 0., 1.}}, Point<3>{{0., 2., 1.}},
        Point<3>{{2., 2., 1.}}, Point<3>{{50., -7., 30.}}};
    // Vertex 3 is listed three times and vertex 4 not at all, so the outlier must not pull the
    // plane.
    const std::vector<index_t> listed{0, 1, 2, 3, 3, 3};
    const auto plane = GetParam().fit_listed(points, listed);
    // (0 + 2 + 0 + 3 x 2) / 6 and (0 + 0 + 2 + 3 x 2) / 6.
    EXPECT_TRUE(
        plane.origin().inexact_equal(Point<3>{{8. / 6., 8. / 6., 1.}}, 1e-12));
    expect_normal_along(plane, Vector<3>{{0., 0., 1.}}, 1e-12);

    // Repeating a vertex weights it like a second vertex at its position.
    const std::vector<Point<3>> tilted{
        Point<3>{{0., 0., 0.}}, Point<3>{{1., 0., 0.3}}, Point<3>{{0., 1., 0.}},
        Point<3>{{1., 1., 0.1}}, Point<3>{{0.5, 0.2, 0.9}}};
    // Vertex 4 is listed twice; the result must equal the fit over all six points of duplicated,
    // where that position appears twice.
    const std::vector<index_t> twice{0, 1, 2, 3, 4, 4};
    auto duplicated = tilted;
    duplicated.push_back(tilted[4]);
    const auto weighted = GetParam().fit_listed(tilted, twice);
    const auto reference = GetParam().fit_all(duplicated);
    EXPECT_TRUE(weighted.origin().inexact_equal(reference.origin(), 1e-12));
    EXPECT_NEAR(std::fabs(weighted.normal().dot(reference.normal())), 1.,
                1e-12);
}

TEST_P(MeanPlaneTest, ErrorsInTheirOrder) {
    const auto& kind = GetParam();
    const std::vector<Point<3>> two{Point<3>{{0., 0., 0.}},
                                    Point<3>{{1., 0., 0.}}};
    const std::string too_small_mesh =
        "[mean_plane_around_mesh_points] Given mesh should have at least 3 "
        "vertices to compute a mean plane.";
    // Two vertices are too few, whatever kind of mesh holds them.
    EXPECT_EQ(message_of([&] { kind.fit_all(two); }), too_small_mesh);
    const std::vector<index_t> three{0, 1, 1};
    // Three indices are listed, but the message is still the one about the mesh, so the vertex
    // count is checked before the list.
    EXPECT_EQ(message_of([&] { kind.fit_listed(two, three); }), too_small_mesh);

    const std::vector<Point<3>> four{
        Point<3>{{0., 0., 0.}}, Point<3>{{1., 0., 0.}}, Point<3>{{0., 1., 0.}},
        Point<3>{{0., 0., 1.}}};
    const std::vector<index_t> pair{0, 1};
    // The mesh has enough vertices, but only two indices are listed.
    EXPECT_EQ(message_of([&] { kind.fit_listed(four, pair); }),
              "[mean_plane_around_mesh_points] There should be at least 3 "
              "given mesh vertices indices.");

    const std::string non_finite =
        "[mean_plane_around_mesh_points] At least one of the given points "
        "has non finite position.";
    const auto infinity = std::numeric_limits<double>::infinity();
    auto infinite = four;
    infinite[3] = Point<3>{{0., infinity, 1.}};
    // A single infinite coordinate in any vertex is reported.
    EXPECT_EQ(message_of([&] { kind.fit_all(infinite); }), non_finite);
    auto opposite = four;
    opposite[2] = Point<3>{{infinity, 1., 0.}};
    opposite[3] = Point<3>{{-infinity, 0., 1.}};
    // Opposite infinities in different vertices must also be reported, rather than cancelling each
    // other or giving a NaN plane.
    EXPECT_EQ(message_of([&] { kind.fit_all(opposite); }), non_finite);
    // Unlisted non-finite vertices do not matter.
    const std::vector<index_t> finite{0, 1, 0};
    // The infinite vertex 3 is not listed, so only the listed positions are checked; vertex 0
    // repeated completes three indices.
    EXPECT_NO_THROW(kind.fit_listed(infinite, finite));
}

TEST_P(MeanPlaneTest, ListedIndexBeyondTheVerticesIsNamed) {
    const auto& kind = GetParam();
    const std::vector<Point<3>> four{
        Point<3>{{0., 0., 0.}}, Point<3>{{1., 0., 0.}}, Point<3>{{0., 1., 0.}},
        Point<3>{{0., 0., 1.}}};
    // The message gives the bad index, its position in the list and the vertex count.
    const std::vector<index_t> far{0, 1, 1000000};
    test::expect_error_start(
        [&] { kind.fit_listed(four, far); },
        "[mean_plane_around_mesh_points] Vertex index 1000000 (position 2 of "
        "the list) is beyond the 4 vertices of the mesh.");
    // An index equal to the vertex count is already out of range, since valid indices run from 0
    // to 3.
    const std::vector<index_t> just_beyond{4, 1, 2};
    test::expect_error_start(
        [&] { kind.fit_listed(four, just_beyond); },
        "[mean_plane_around_mesh_points] Vertex index 4 (position 0 of the "
        "list) is beyond the 4 vertices of the mesh.");
    // The list length is checked first.
    const std::vector<index_t> pair{0, 1000000};
    // This list also holds an out-of-range index, yet the length error comes first.
    test::expect_error_start(
        [&] { kind.fit_listed(four, pair); },
        "[mean_plane_around_mesh_points] There should be at least 3 given "
        "mesh vertices indices.");
    const std::vector<index_t> last{3, 1, 2};
    // Index 3 is the last valid vertex and must be accepted.
    EXPECT_NO_THROW(kind.fit_listed(four, last));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, MeanPlaneTest, ::testing::Values(
    MeshKind{"point_set",
        [](const auto& p) { return mean_plane_around_points(*point_set(p)); },
        [](const auto& p, auto listed) {
            // The listed-index overloads used by fit_listed live in the detail namespace; the
            // public functions fit all vertices.
            return detail::mean_plane_around_points(*point_set(p), listed); }},
    MeshKind{"curve",
        [](const auto& p) { return mean_plane_around_curve_points(*curve(p)); },
        [](const auto& p, auto listed) {
            return detail::mean_plane_around_curve_points(*curve(p), listed); }},
    MeshKind{"surface",
        [](const auto& p) {
            return mean_plane_around_surface_points(*surface(p)); },
        [](const auto& p, auto listed) {
            return detail::mean_plane_around_surface_points(*surface(p),
                                                            listed); }}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
