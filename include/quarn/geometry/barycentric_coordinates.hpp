// SPDX-License-Identifier: MIT
// Barycentric coordinates of a point in a segment, a triangle or a
// tetrahedron: weights summing to 1 whose weighted vertex sum is the point.
#pragma once

#include <array>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Coordinates of the projection of the point on the segment's line.
/// Throws OpenQuarnException if the segment is shorter than 1e-30.
template <index_t dimension>
QUARN_GEOMETRY_API std::array<double, 2> segment_barycentric_coordinates(
    const Point<dimension>& point, const Segment<dimension>& segment);

/// Coordinates of the projection of the point on the triangle's plane.
/// Throws OpenQuarnException if the triangle's area is not above 1e-30.
template <index_t dimension>
QUARN_GEOMETRY_API std::array<double, 3> triangle_barycentric_coordinates(
    const Point<dimension>& point, const Triangle<dimension>& triangle);

/// Ratios of signed sub-volumes. Throws OpenQuarnException if the volume
/// is not above 1e-30 in absolute value.
QUARN_GEOMETRY_API std::array<double, 4> tetrahedron_barycentric_coordinates(
    const Point<3>& point, const Tetrahedron& tetrahedron);

/// Never throws. For a tetrahedron whose volume is above 1e-10 times its
/// longest edge cubed, the exact coordinates (negative outside). Otherwise
/// the coordinates in the largest facet (of the projection on its plane),
/// else on the longest edge, with 0 for the dropped vertices; four
/// coincident points give 1/4 each.
QUARN_GEOMETRY_API std::array<double, 4>
safe_tetrahedron_barycentric_coordinates(const Point<3>& point,
                                         const Tetrahedron& tetrahedron);

}  // namespace quarn
