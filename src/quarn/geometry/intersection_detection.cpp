// SPDX-License-Identifier: MIT
// Intersection predicates. Triangles meet when an edge of one meets the
// other; polygons are split into fans and each pair of triangles is tested
// according to the vertices it shares.
#include "quarn/geometry/intersection_detection.hpp"

#include <algorithm>
#include <cmath>

#include <absl/container/inlined_vector.h>

#include <quarn/geometry/distance.hpp>

namespace quarn {
namespace {

// Multiplied by the largest extent of the inputs, so every comparison scales with the geometry.
constexpr double RELATIVE_TOLERANCE{1e-10};
// Cosine of the angle below which two half-planes around a shared edge
// fold onto each other: cos(1e-6).
constexpr double FOLD_COSINE{1. - 0.5e-12};

// Largest side of the bounding box of the given points. For example, (0,0,0) and (3,1,0) give 3.
double size_of(std::initializer_list<const Point<3>*> points) {
    BoundingBox<3> box;
    for (const auto* point : points) {
        box.add_point(*point);
    }
    const auto diagonal = box.diagonal();
    return std::max({diagonal.value(0), diagonal.value(1), diagonal.value(2)});
}

// Closest points between two segments (Ericson, Real-Time Collision
// Detection, 5.1.9); returns the squared distance.
double segment_segment_distance2(const Segment<3>& first,
                                 const Segment<3>& second) {
    // r goes from the start of the second segment to the start of the first; s and t are the
    // parameters on the first and second segment.
    const auto d1 = first.direction();
    const auto d2 = second.direction();
    const Vector<3> r{second.vertex(0), first.vertex(0)};
    const auto a = d1.length2();
    const auto e = d2.length2();
    const auto f = d2.dot(r);
    double s{0.};
    double t{0.};
    // Both segments have collapsed to points, so the answer is the squared distance between their
    // starts.
    if (a <= 1e-300 && e <= 1e-300) {
        return r.length2();
    }
    if (a <= 1e-300) {
        // Only the first segment is a point; t is its projection on the second, clamped.
        t = std::clamp(f / e, 0., 1.);
    } else {
        const auto c = d1.dot(r);
        if (e <= 1e-300) {
            // Only the second segment is a point; s is the projection of its start on the first,
            // clamped.
            s = std::clamp(-c / a, 0., 1.);
        } else {
            const auto b = d1.dot(d2);
            const auto denominator = a * e - b * b;
            // The denominator is zero for parallel segments; then s = 0 is an arbitrary start, and
            // the t clamping below still finds the nearest pair.
            s = denominator > 0.
                    ? std::clamp((b * f - c * e) / denominator, 0., 1.)
                    : 0.;
            // When t falls outside [0, 1], it is clamped and s is recomputed for that fixed end.
            t = (b * s + f) / e;
            if (t < 0.) {
                t = 0.;
                s = std::clamp(-c / a, 0., 1.);
            } else if (t > 1.) {
                t = 1.;
                s = std::clamp((b - c) / a, 0., 1.);
            }
        }
    }
    const auto p = first.vertex(0) + d1 * s;
    const auto q = second.vertex(0) + d2 * t;
    return Vector<3>{p, q}.length2();
}

// |ab×ac| equals the longest edge times the smallest height. The test says whether that height is
// within tolerance; the 1e-300 floor keeps coincident vertices from dividing the tolerance to
// zero.
bool is_degenerate(const Triangle<3>& triangle, double tolerance) {
    const Vector<3> ab{triangle.vertex(0), triangle.vertex(1)};
    const Vector<3> ac{triangle.vertex(0), triangle.vertex(2)};
    const auto longest =
        std::max({ab.length(), ac.length(),
                  Vector<3>{triangle.vertex(1), triangle.vertex(2)}.length()});
    // Twice the area against the longest edge: the smallest height.
    return ab.cross(ac).length() <= tolerance * std::max(longest, 1e-300);
}

bool segment_triangle(const Segment<3>& segment,
                      const Triangle<3>& triangle,
                      double tolerance) {
    // A flat triangle has no usable plane, so it counts as hit when the segment comes within
    // tolerance of any edge.
    if (is_degenerate(triangle, tolerance)) {
        for (local_index_t e = 0; e < 3; ++e) {
            if (segment_segment_distance2(
                    segment, Segment<3>{triangle.vertex(e),
                                        triangle.vertex((e + 1) % 3)}) <=
                tolerance * tolerance) {
                return true;
            }
        }
        return false;
    }
    // The normalize call is safe here because the triangle passed is_degenerate. dp and dq are
    // then signed heights in length units.
    const auto normal =
        Vector<3>{triangle.vertex(0), triangle.vertex(1)}
            .cross(Vector<3>{triangle.vertex(0), triangle.vertex(2)})
            .normalize();
    const auto dp =
        normal.dot(Vector<3>{triangle.vertex(0), segment.vertex(0)});
    const auto dq =
        normal.dot(Vector<3>{triangle.vertex(0), segment.vertex(1)});
    // Both ends strictly on one side of the plane, beyond the tolerance band.
    if ((dp > tolerance && dq > tolerance) ||
        (dp < -tolerance && dq < -tolerance)) {
        return false;
    }
    if (std::fabs(dp) <= tolerance && std::fabs(dq) <= tolerance) {
        // In the plane: an end inside, or a crossing with an edge.
        for (local_index_t v = 0; v < 2; ++v) {
            if (std::get<0>(point_triangle_distance(segment.vertex(v),
                                                    triangle)) <= tolerance) {
                return true;
            }
        }
        for (local_index_t e = 0; e < 3; ++e) {
            if (segment_segment_distance2(
                    segment, Segment<3>{triangle.vertex(e),
                                        triangle.vertex((e + 1) % 3)}) <=
                tolerance * tolerance) {
                return true;
            }
        }
        return false;
    }
    // dp equals dq only in cases already returned, so the division is nonzero. The clamp handles
    // an end inside the band. For example, dp = 2 and dq = −1 give t = 2/3.
    const auto t = std::clamp(dp / (dp - dq), 0., 1.);
    const auto crossing = segment.vertex(0) + segment.direction() * t;
    return std::get<0>(point_triangle_distance(crossing, triangle)) <=
           tolerance;
}

bool triangles_meet(const Triangle<3>& first,
                    const Triangle<3>& second,
                    double tolerance) {
    // Two triangles that meet have an edge of one touching the other, so six segment tests
    // suffice; the first hit ends the loop.
    for (local_index_t e = 0; e < 3; ++e) {
        if (segment_triangle(
                Segment<3>{first.vertex(e), first.vertex((e + 1) % 3)}, second,
                tolerance) ||
            segment_triangle(
                Segment<3>{second.vertex(e), second.vertex((e + 1) % 3)}, first,
                tolerance)) {
            return true;
        }
    }
    return false;
}

// Unit vector from the line (v, w) to the point, orthogonal to the line.
std::optional<Vector<3>> away_from_edge(const Point<3>& v,
                                        const Point<3>& w,
                                        const Point<3>& point) {
    const Vector<3> edge{v, w};
    const Vector<3> to_point{v, point};
    // Removes the component along the line. A zero-length edge removes nothing, so the result is
    // the unit vector from v to the point.
    const auto along = edge.length2() > 0.
                           ? edge * (to_point.dot(edge) / edge.length2())
                           : Vector<3>{};
    const auto away = to_point - along;
    // The point lies on the line, so there is no side to report.
    if (away.length() <= 1e-300) {
        return std::nullopt;
    }
    return away.normalize();
}

// Whether two triangles of polygons overlap beyond their shared vertices.
bool triangles_overlap(const Triangle<3>& first,
                       const Triangle<3>& second,
                       double tolerance) {
    absl::InlinedVector<std::pair<local_index_t, local_index_t>, 3> shared;
    for (local_index_t i = 0; i < 3; ++i) {
        for (local_index_t j = 0; j < 3; ++j) {
            // The break records each vertex of the first triangle at most once, at its first
            // match.
            if (first.vertex(i).inexact_equal(second.vertex(j), tolerance)) {
                shared.emplace_back(i, j);
                break;
            }
        }
    }
    if (shared.empty()) {
        return triangles_meet(first, second, tolerance);
    }
    if (shared.size() == 1) {
        // The intersection is convex and holds the shared vertex: it is
        // more than that vertex only if it reaches an opposite edge.
        const auto i = shared[0].first;
        const auto j = shared[0].second;
        return segment_triangle(Segment<3>{first.vertex((i + 1) % 3),
                                           first.vertex((i + 2) % 3)},
                                second, tolerance) ||
               segment_triangle(Segment<3>{second.vertex((j + 1) % 3),
                                           second.vertex((j + 2) % 3)},
                                first, tolerance);
    }
    if (shared.size() == 2) {
        // Around a shared edge, only half-planes folded onto each other
        // overlap.
        const auto& v = first.vertex(shared[0].first);
        const auto& w = first.vertex(shared[1].first);
        // Vertex indices sum to 3, so the apex is the remaining index. For example, shared 0 and 2
        // give apex 1.
        const auto first_apex = 3 - shared[0].first - shared[1].first;
        const auto second_apex = 3 - shared[0].second - shared[1].second;
        const auto a = away_from_edge(v, w, first.vertex(first_apex));
        const auto c = away_from_edge(v, w, second.vertex(second_apex));
        // An apex on the shared line leaves no area on that side, so nothing can overlap.
        if (!a || !c) {
            return false;
        }
        // The half-planes overlap only if both apexes lie to the same side, within about 1e-6
        // radians.
        return a->dot(*c) > FOLD_COSINE;
    }
    // Three shared vertices: the triangles coincide, which counts as overlap.
    return true;
}

}  // namespace

bool segment_triangle_intersection_detection(const Segment<3>& segment,
                                             const Triangle<3>& triangle) {
    const auto tolerance =
        RELATIVE_TOLERANCE *
        size_of({&segment.vertex(0), &segment.vertex(1), &triangle.vertex(0),
                 &triangle.vertex(1), &triangle.vertex(2)});
    // Tolerance is relative to the combined extent of the segment and the triangle.
    return segment_triangle(segment, triangle, tolerance);
}

bool triangle_triangle_intersection_detection(const Triangle<3>& first,
                                              const Triangle<3>& second) {
    const auto tolerance =
        RELATIVE_TOLERANCE *
        size_of({&first.vertex(0), &first.vertex(1), &first.vertex(2),
                 &second.vertex(0), &second.vertex(1), &second.vertex(2)});
    return triangles_meet(first, second, tolerance);
}

bool polygons_intersection_detection(absl::Span<const Point<3>> first,
                                     absl::Span<const Point<3>> second) {
    // Fewer than three points form no triangle, so there is nothing to intersect.
    if (first.size() < 3 || second.size() < 3) {
        return false;
    }
    BoundingBox<3> box;
    for (const auto& point : first) {
        box.add_point(point);
    }
    for (const auto& point : second) {
        box.add_point(point);
    }
    const auto diagonal = box.diagonal();
    const auto tolerance =
        RELATIVE_TOLERANCE *
        std::max({diagonal.value(0), diagonal.value(1), diagonal.value(2)});
    // True when every point in the first span matches, within tolerance, some point in the second.
    const auto all_shared = [tolerance](absl::Span<const Point<3>> points,
                                        absl::Span<const Point<3>> others) {
        return std::all_of(
            points.begin(), points.end(), [&](const Point<3>& point) {
                return std::any_of(
                    others.begin(), others.end(), [&](const Point<3>& other) {
                        return point.inexact_equal(other, tolerance);
                    });
            });
    };
    // Equal counts and matching vertex sets mean the same polygon, for example a square listed
    // from another start, which is not counted as an intersection.
    if (first.size() == second.size() && all_shared(first, second) &&
        all_shared(second, first)) {
        return false;
    }
    // Each polygon is fanned from its vertex 0 into n−2 triangles, and every pair is tested:
    // (n−2)(m−2) tests, stopping at the first overlap.
    for (size_t i = 1; i + 1 < first.size(); ++i) {
        const Triangle<3> first_triangle{first[0], first[i], first[i + 1]};
        for (size_t j = 1; j + 1 < second.size(); ++j) {
            if (triangles_overlap(
                    first_triangle,
                    Triangle<3>{second[0], second[j], second[j + 1]},
                    tolerance)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<double> ray_triangle_intersection(const Point<3>& origin,
                                                const Vector<3>& direction,
                                                const Triangle<3>& triangle) {
    const Vector<3> edge1{triangle.vertex(0), triangle.vertex(1)};
    const Vector<3> edge2{triangle.vertex(0), triangle.vertex(2)};
    const auto p = direction.cross(edge2);
    const auto determinant = edge1.dot(p);
    // The determinant is the product of |direction|, the doubled triangle area and the cosine to
    // the normal, so the relative test rejects rays nearly parallel to the plane, zero directions,
    // flat triangles and NaN.
    const auto scale = direction.length() * edge1.cross(edge2).length();
    if (!(std::fabs(determinant) > 1e-12 * scale)) {
        return std::nullopt;
    }
    const Vector<3> s{triangle.vertex(0), origin};
    // u and v are barycentric weights along edge1 and edge2, each allowed 1e-12 of slack outside
    // the triangle.
    const auto u = s.dot(p) / determinant;
    constexpr double BARYCENTRIC_TOLERANCE{1e-12};
    if (u < -BARYCENTRIC_TOLERANCE || u > 1. + BARYCENTRIC_TOLERANCE) {
        return std::nullopt;
    }
    const auto q = s.cross(edge1);
    const auto v = direction.dot(q) / determinant;
    if (v < -BARYCENTRIC_TOLERANCE || u + v > 1. + BARYCENTRIC_TOLERANCE) {
        return std::nullopt;
    }
    // t is in units of direction: the hit is origin + t·direction. Example: origin (0.25, 0.25,
    // 1), direction (0, 0, −1) and triangle (0,0,0), (1,0,0), (0,1,0) give u = v = 0.25 and t = 1.
    const auto t = edge2.dot(q) / determinant;
    // Hits behind the origin are rejected; t = 0, with the origin on the triangle, is kept.
    if (t < 0.) {
        return std::nullopt;
    }
    return t;
}

}  // namespace quarn
