// SPDX-License-Identifier: MIT
// Plane sections from the points where edges cross the plane, ordered by
// their convex hull, which also drops repeats (three edges meet at a corner).
#include "hexahedron_section.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {
namespace examples {
namespace {

// Each pair indexes two corners: four edges round face 0-3, four round face 4-7, and four that
// join corner i to corner i + 4, so each of the twelve edges is listed once.
constexpr std::array<std::array<int, 2>, 12> HEXAHEDRON_EDGES{{{0, 1},
                                                               {1, 2},
                                                               {2, 3},
                                                               {3, 0},
                                                               {4, 5},
                                                               {5, 6},
                                                               {6, 7},
                                                               {7, 4},
                                                               {0, 4},
                                                               {1, 5},
                                                               {2, 6},
                                                               {3, 7}}};

/// Adds the points of edge (a, b) on the plane: an end on it, or the
/// crossing point.
void cut_edge(const Point3& a,
              const Point3& b,
              double height,
              std::vector<Point2>& points) {
    // Signed heights of the two ends above the plane; only z is compared, so the plane is always
    // horizontal.
    const double da = a[2] - height;
    const double db = b[2] - height;
    if (da == 0.) {
        points.push_back({a[0], a[1]});
    }
    if (db == 0.) {
        points.push_back({b[0], b[1]});
    }
    // Strict signs mean an end lying on the plane never also produces a crossing point, and an
    // edge lying in the plane adds just its two ends.
    if ((da < 0. && db > 0.) || (da > 0. && db < 0.)) {
        // Fraction of the way from a to b where z reaches height; for example da = -1 and db = 3
        // give t = 1 / 4 = 0.25. Opposite signs keep da - db nonzero and t strictly between 0 and
        // 1.
        const double t = da / (da - db);
        points.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
    }
}

// Twice the signed area of triangle o, a, b: positive when o, a, b turn counter-clockwise, zero
// when they are collinear.
double cross(const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

/// Andrew's monotone chain: the hull counter-clockwise, without repeated or
/// collinear points.
std::vector<Point2> convex_hull(std::vector<Point2> points) {
    // Sorts by x, then y; unique then drops exact repeats, such as a corner on the plane that each
    // of its three edges reported.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) {
        return {};
    }
    std::vector<Point2> hull(2 * points.size());
    size_t k{0};
    for (size_t i = 0; i < points.size(); ++i) {
        // Popping on zero as well as on a right turn removes collinear points, so only the hull's
        // corners stay.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.) {
            --k;
        }
        hull[k++] = points[i];
    }
    // Upper chain, walked back from the right end; pops stop at lower = k + 1 so they never remove
    // points of the lower chain already in hull.
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower &&
               cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0.) {
            --k;
        }
        hull[k++] = points[i - 1];
    }
    // The upper chain ends on points[0], which already opens the hull, so that last entry is
    // dropped.
    hull.resize(k - 1);
    // Collinear input collapses to two points, which is a segment, not a polygon, so it gives an
    // empty result.
    if (hull.size() < 3) {
        return {};
    }
    return hull;
}

}  // namespace

std::vector<Point2> hexahedron_section(const std::array<Point3, 8>& corners,
                                       double height) {
    std::vector<Point2> points;
    for (const auto& edge : HEXAHEDRON_EDGES) {
        cut_edge(corners[edge[0]], corners[edge[1]], height, points);
    }
    return convex_hull(std::move(points));
}

std::optional<std::array<Point2, 2>> triangle_section(
    const std::array<Point3, 3>& corners, double height) {
    std::vector<Point2> points;
    for (int e = 0; e < 3; ++e) {
        cut_edge(corners[e], corners[(e + 1) % 3], height, points);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() != 2) {
        return std::nullopt;
    }
    return std::array<Point2, 2>{points[0], points[1]};
}

double polygon_area(const std::vector<Point2>& polygon) {
    double twice{0.};
    for (size_t i = 0; i < polygon.size(); ++i) {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        twice += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * twice;
}

}  // namespace examples
}  // namespace quarn
