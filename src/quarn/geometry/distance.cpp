// SPDX-License-Identifier: MIT
// Nearest points by Voronoi regions of the triangle (dot products only, so
// the same code serves 2D and 3D); anisotropic distances are Euclidean
// distances in the coordinates of the query's system.
#include "quarn/geometry/distance.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/geometry/mensuration.hpp>

namespace quarn {
namespace {

// Fallback for flat triangles: the nearest point over the three edges, compared by squared length.
// The strict < keeps the earliest edge on ties.
template <index_t dimension>
Point<dimension> nearest_on_degenerate_triangle(
    const Point<dimension>& point, const Triangle<dimension>& triangle) {
    Point<dimension> best;
    double best_distance{std::numeric_limits<double>::max()};
    for (local_index_t e = 0; e < 3; ++e) {
        const auto candidate = point_segment_projection(
            point, Segment<dimension>{triangle.vertex(e),
                                      triangle.vertex((e + 1) % 3)});
        const auto distance = Vector<dimension>{point, candidate}.length2();
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return best;
}

}  // namespace

template <index_t dimension>
Point<dimension> point_segment_projection(const Point<dimension>& point,
                                          const Segment<dimension>& segment) {
    // The projection parameter is t = (point − v0)·direction / |direction|², clamped to [0, 1].
    // For the segment (0,0)–(2,0) and the point (3,1), t = 1.5 is clamped to 1, giving (2,0).
    const auto direction = segment.direction();
    const auto length2 = direction.length2();
    // A zero-length segment has no direction to project on, so its first vertex is the answer.
    if (length2 <= 0.) {
        return segment.vertex(0);
    }
    const auto t = std::clamp(
        Vector<dimension>{segment.vertex(0), point}.dot(direction) / length2,
        0., 1.);
    return segment.vertex(0) + direction * t;
}

template <index_t dimension>
std::tuple<double, Point<dimension>> point_segment_distance(
    const Point<dimension>& point, const Segment<dimension>& segment) {
    const auto nearest = point_segment_projection(point, segment);
    // The returned distance is the true Euclidean length, not squared.
    return {Vector<dimension>{point, nearest}.length(), nearest};
}

template <index_t dimension>
Point<dimension> point_triangle_projection(
    const Point<dimension>& point, const Triangle<dimension>& triangle) {
    const auto& a = triangle.vertex(0);
    const auto& b = triangle.vertex(1);
    const auto& c = triangle.vertex(2);
    const Vector<dimension> ab{a, b};
    const Vector<dimension> ac{a, c};
    // The Gram value |ab|²|ac|² − (ab·ac)² equals the squared doubled area. Comparing it with
    // 1e-24·|ab|²|ac|² treats a sine of the angle at a below about 1e-12 as flat. A NaN also fails
    // the test and falls back to the edge search.
    const auto gram = ab.length2() * ac.length2() - ab.dot(ac) * ab.dot(ac);
    if (!(gram > 1e-24 * ab.length2() * ac.length2()) || gram <= 0.) {
        return nearest_on_degenerate_triangle(point, triangle);
    }
    const Vector<dimension> ap{a, point};
    const auto d1 = ab.dot(ap);
    const auto d2 = ac.dot(ap);
    // Vertex region of a: the point lies behind both edges leaving a.
    if (d1 <= 0. && d2 <= 0.) {
        return a;
    }
    const Vector<dimension> bp{b, point};
    const auto d3 = ab.dot(bp);
    const auto d4 = ac.dot(bp);
    // Vertex region of b: the point is past b along ab, and no farther along ac than along ab.
    if (d3 >= 0. && d4 <= d3) {
        return b;
    }
    // vc ≤ 0 puts the point outside edge ab. The parameter d1/(d1−d3) gives the foot on it.
    // Example: a=(0,0), b=(2,0), c=(0,2) and point (1,−1) give d1=2 and d3=−2, so vc=−8 and the
    // result is (1,0).
    const auto vc = d1 * d4 - d3 * d2;
    if (vc <= 0. && d1 >= 0. && d3 <= 0.) {
        return a + ab * (d1 / (d1 - d3));
    }
    const Vector<dimension> cp{c, point};
    const auto d5 = ab.dot(cp);
    const auto d6 = ac.dot(cp);
    // Vertex region of c, the counterpart of b's test with the edges swapped.
    if (d6 >= 0. && d5 <= d6) {
        return c;
    }
    const auto vb = d5 * d2 - d1 * d6;
    // Edge region of ac, built like that of ab with d2 and d6.
    if (vb <= 0. && d2 >= 0. && d6 <= 0.) {
        return a + ac * (d2 / (d2 - d6));
    }
    const auto va = d3 * d6 - d5 * d4;
    // Edge region of bc; the weight is how far the point lies along b→c, between the projections
    // at b and at c.
    if (va <= 0. && (d4 - d3) >= 0. && (d5 - d6) >= 0.) {
        return b +
               Vector<dimension>{b, c} * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    // Inside the face region: the point itself in 2D, else the orthogonal
    // projection on the plane.
    if constexpr (dimension == 2) {
        return point;
    }
    // va, vb and vc are barycentric weights scaled by their sum, which is the Gram value and so
    // nonzero past the flatness check. The result is the orthogonal projection onto the plane.
    const auto denominator = va + vb + vc;
    return a + ab * (vb / denominator) + ac * (vc / denominator);
}

template <index_t dimension>
std::tuple<double, Point<dimension>> point_triangle_distance(
    const Point<dimension>& point, const Triangle<dimension>& triangle) {
    const auto nearest = point_triangle_projection(point, triangle);
    return {Vector<dimension>{point, nearest}.length(), nearest};
}

std::tuple<double, Point<3>> point_tetrahedron_distance(
    const Point<3>& point, const Tetrahedron& tetrahedron) {
    // A zero volume skips the inside test, so a flat tetrahedron is measured by its faces alone.
    const auto volume = tetrahedron_signed_volume(tetrahedron);
    if (volume != 0.) {
        bool inside{true};
        for (local_index_t v = 0; v < 4 && inside; ++v) {
            auto sub = tetrahedron;
            // Replacing vertex v by the point gives a sub-tetrahedron. The point is inside, or on
            // the boundary, when no sub-volume has the opposite sign to the whole; the loop stops
            // at the first one that does.
            sub.set_point(v, point);
            inside = tetrahedron_signed_volume(sub) * volume >= 0.;
        }
        if (inside) {
            // Inside points are at distance zero from the solid and are their own nearest point.
            return {0., point};
        }
    }
    double best_distance{std::numeric_limits<double>::max()};
    Point<3> best;
    // Face f is made of the three vertices other than f; the strict < keeps the first face on
    // ties.
    for (local_index_t f = 0; f < 4; ++f) {
        const auto [distance, nearest] = point_triangle_distance(
            point, Triangle<3>{tetrahedron.vertex((f + 1) % 4),
                               tetrahedron.vertex((f + 2) % 4),
                               tetrahedron.vertex((f + 3) % 4)});
        if (distance < best_distance) {
            best_distance = distance;
            best = nearest;
        }
    }
    return {best_distance, best};
}

std::tuple<double, Point<3>> point_plane_distance(const Point<3>& point,
                                                  const Plane& plane) {
    const auto signed_distance = plane.signed_distance(point);
    // The foot is the point moved back by its signed distance along normal(); the distance is the
    // absolute value.
    return {std::fabs(signed_distance),
            point + plane.normal() * (-signed_distance)};
}

template <index_t dimension>
std::tuple<double, Point<dimension>> segment_anisotropic_distance(
    const CoordinateSystem<dimension>& system,
    const Segment<dimension>& segment) {
    // The segment is expressed in the system's coordinates and measured from the local zero, which
    // is the system's origin. An invalid system throws from coordinates.
    const Segment<dimension> local{system.coordinates(segment.vertex(0)),
                                   system.coordinates(segment.vertex(1))};
    const auto [distance, nearest] =
        point_segment_distance(Point<dimension>{}, local);
    // The distance stays in local units; only the nearest point is mapped back to global
    // coordinates.
    return {distance, system.global_coordinates(nearest)};
}

template <index_t dimension>
std::tuple<double, Point<dimension>> triangle_anisotropic_distance(
    const CoordinateSystem<dimension>& system,
    const Triangle<dimension>& triangle) {
    // Same scheme as for segments: the distance is that from the system's origin in the metric of
    // its directions.
    const Triangle<dimension> local{system.coordinates(triangle.vertex(0)),
                                    system.coordinates(triangle.vertex(1)),
                                    system.coordinates(triangle.vertex(2))};
    const auto [distance, nearest] =
        point_triangle_distance(Point<dimension>{}, local);
    return {distance, system.global_coordinates(nearest)};
}

// One expansion instantiates the six templates for a dimension; used for 2 and 3 below.
#define QUARN_INSTANTIATE_DISTANCES(D)                              \
    template QUARN_GEOMETRY_API Point<D> point_segment_projection(  \
        const Point<D>&, const Segment<D>&);                        \
    template QUARN_GEOMETRY_API std::tuple<double, Point<D>>        \
    point_segment_distance(const Point<D>&, const Segment<D>&);     \
    template QUARN_GEOMETRY_API Point<D> point_triangle_projection( \
        const Point<D>&, const Triangle<D>&);                       \
    template QUARN_GEOMETRY_API std::tuple<double, Point<D>>        \
    point_triangle_distance(const Point<D>&, const Triangle<D>&);   \
    template QUARN_GEOMETRY_API std::tuple<double, Point<D>>        \
    segment_anisotropic_distance(const CoordinateSystem<D>&,        \
                                 const Segment<D>&);                \
    template QUARN_GEOMETRY_API std::tuple<double, Point<D>>        \
    triangle_anisotropic_distance(const CoordinateSystem<D>&,       \
                                  const Triangle<D>&)

QUARN_INSTANTIATE_DISTANCES(2);
QUARN_INSTANTIATE_DISTANCES(3);

}  // namespace quarn
