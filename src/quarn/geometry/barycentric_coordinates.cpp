// SPDX-License-Identifier: MIT
// Barycentric coordinates from dot products (segments, triangles in any
// dimension) and signed sub-volumes (tetrahedra).
#include "quarn/geometry/barycentric_coordinates.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/geometry/mensuration.hpp>

namespace quarn {

// t is the parameter of the point's orthogonal projection onto the segment's line. For the segment
// (0,0)-(2,0) and the point (0.5,1), t = 0.5*2/4 = 0.25, giving {0.75, 0.25}. Points beyond the
// ends give weights outside [0,1].
template <index_t dimension>
std::array<double, 2> segment_barycentric_coordinates(
    const Point<dimension>& point, const Segment<dimension>& segment) {
    const auto direction = segment.direction();
    const auto length2 = direction.length2();
    // A squared length of 1e-60 corresponds to a length of 1e-30.
    if (length2 <= 1e-60) {
        throw OpenQuarnException{
            "[segment_barycentric_coordinates] Segment is degenerate"};
    }
    const auto t =
        Vector<dimension>{segment.vertex(0), point}.dot(direction) / length2;
    return {1. - t, t};
}

// Solves the 2x2 Gram system for the projection of the point onto the triangle's plane, so this
// also works in 3D. For the triangle (0,0),(1,0),(0,1) and the point (0.25,0.5), gram is 1, v is
// 0.25 and w is 0.5, giving {0.25, 0.25, 0.5}.
template <index_t dimension>
std::array<double, 3> triangle_barycentric_coordinates(
    const Point<dimension>& point, const Triangle<dimension>& triangle) {
    const Vector<dimension> ab{triangle.vertex(0), triangle.vertex(1)};
    const Vector<dimension> ac{triangle.vertex(0), triangle.vertex(2)};
    const Vector<dimension> ap{triangle.vertex(0), point};
    const auto d00 = ab.length2();
    const auto d01 = ab.dot(ac);
    const auto d11 = ac.length2();
    const auto d20 = ap.dot(ab);
    const auto d21 = ap.dot(ac);
    const auto gram = d00 * d11 - d01 * d01;
    // 0.5*sqrt(gram) is the triangle's area. The negated comparison also rejects a NaN area.
    if (!(0.5 * std::sqrt(std::max(gram, 0.)) > 1e-30)) {
        throw OpenQuarnException{
            "[triangle_barycentric_coordinates] Triangle is degenerate"};
    }
    const auto v = (d11 * d20 - d01 * d21) / gram;
    const auto w = (d00 * d21 - d01 * d20) / gram;
    return {1. - v - w, v, w};
}

// Weight v is the signed volume with vertex v replaced by the point, divided by the full signed
// volume. Flipping the tetrahedron's orientation flips both signs, so the weights do not change.
std::array<double, 4> tetrahedron_barycentric_coordinates(
    const Point<3>& point, const Tetrahedron& tetrahedron) {
    const auto volume = tetrahedron_signed_volume(tetrahedron);
    if (!(std::fabs(volume) > 1e-30)) {
        throw OpenQuarnException{
            "[tetrahedron_barycentric_coordinates] Tetrahedron is degenerate"};
    }
    std::array<double, 4> result;
    for (local_index_t v = 0; v < 4; ++v) {
        auto sub = tetrahedron;
        sub.set_point(v, point);
        result[v] = tetrahedron_signed_volume(sub) / volume;
    }
    return result;
}

std::array<double, 4> safe_tetrahedron_barycentric_coordinates(
    const Point<3>& point, const Tetrahedron& tetrahedron) {
    double longest{0.};
    std::array<local_index_t, 2> longest_edge{0, 1};
    for (local_index_t a = 0; a < 4; ++a) {
        for (local_index_t b = a + 1; b < 4; ++b) {
            const auto length =
                Vector<3>{tetrahedron.vertex(a), tetrahedron.vertex(b)}
                    .length();
            if (length > longest) {
                longest = length;
                longest_edge = {a, b};
            }
        }
    }
    // All four vertices coincide, so every vertex gets an equal weight.
    if (!(longest > 1e-30)) {
        return {0.25, 0.25, 0.25, 0.25};
    }
    const auto volume = tetrahedron_signed_volume(tetrahedron);
    // Compares six times the volume with the cube of the longest edge, so the flatness test does
    // not depend on scale.
    if (std::fabs(6. * volume) > 1e-10 * longest * longest * longest &&
        std::fabs(volume) > 1e-30) {
        return tetrahedron_barycentric_coordinates(point, tetrahedron);
    }
    // Flat tetrahedron: the largest facet, the one opposite vertex skipped.
    double largest{0.};
    local_index_t skipped{0};
    // Facet f is the triangle of the three vertices other than f.
    for (local_index_t f = 0; f < 4; ++f) {
        const Triangle<3> facet{tetrahedron.vertex((f + 1) % 4),
                                tetrahedron.vertex((f + 2) % 4),
                                tetrahedron.vertex((f + 3) % 4)};
        const auto area = triangle_area(facet);
        if (area > largest) {
            largest = area;
            skipped = f;
        }
    }
    std::array<double, 4> result{0., 0., 0., 0.};
    // The area threshold is relative to the squared longest edge. If it passes, the tetrahedron is
    // flat but its points are not all collinear.
    if (largest > 1e-10 * longest * longest && largest > 1e-30) {
        const Triangle<3> facet{tetrahedron.vertex((skipped + 1) % 4),
                                tetrahedron.vertex((skipped + 2) % 4),
                                tetrahedron.vertex((skipped + 3) % 4)};
        const auto weights = triangle_barycentric_coordinates(point, facet);
        for (local_index_t k = 0; k < 3; ++k) {
            // The facet's k-th vertex is tetrahedron vertex (skipped+1+k)%4, so each weight goes
            // back to that vertex. The skipped vertex keeps weight 0.
            result[(skipped + 1 + k) % 4] = weights[k];
        }
        return result;
    }
    // Here the vertices are collinear, so the longest edge is used. Since longest > 1e-30, its
    // squared length exceeds 1e-60 and the segment function does not throw.
    const auto weights = segment_barycentric_coordinates(
        point, Segment<3>{tetrahedron.vertex(longest_edge[0]),
                          tetrahedron.vertex(longest_edge[1])});
    result[longest_edge[0]] = weights[0];
    result[longest_edge[1]] = weights[1];
    return result;
}

// Segment and triangle coordinates are instantiated for 2D and 3D. The tetrahedron functions are
// not templates.
template QUARN_GEOMETRY_API std::array<double, 2>
segment_barycentric_coordinates(const Point<2>&, const Segment<2>&);
template QUARN_GEOMETRY_API std::array<double, 2>
segment_barycentric_coordinates(const Point<3>&, const Segment<3>&);
template QUARN_GEOMETRY_API std::array<double, 3>
triangle_barycentric_coordinates(const Point<2>&, const Triangle<2>&);
template QUARN_GEOMETRY_API std::array<double, 3>
triangle_barycentric_coordinates(const Point<3>&, const Triangle<3>&);

}  // namespace quarn
