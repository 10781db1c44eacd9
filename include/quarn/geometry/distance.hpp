// SPDX-License-Identifier: MIT
// Euclidean and anisotropic distances from a point to the basic objects,
// with the nearest point of the object.
#pragma once

#include <tuple>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/coordinate_system.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Distance from the point to the closed segment and the nearest point.
template <index_t dimension>
QUARN_GEOMETRY_API std::tuple<double, Point<dimension>> point_segment_distance(
    const Point<dimension>& point, const Segment<dimension>& segment);

/// Nearest point of the closed segment (an end when the projection on the
/// line falls outside; vertex 0 for a zero-length segment).
template <index_t dimension>
QUARN_GEOMETRY_API Point<dimension> point_segment_projection(
    const Point<dimension>& point, const Segment<dimension>& segment);

/// Distance from the point to the closed triangle (0 inside a 2D triangle)
/// and the nearest point; degenerate triangles are handled as segments.
template <index_t dimension>
QUARN_GEOMETRY_API std::tuple<double, Point<dimension>> point_triangle_distance(
    const Point<dimension>& point, const Triangle<dimension>& triangle);

/// Nearest point of the closed triangle.
template <index_t dimension>
QUARN_GEOMETRY_API Point<dimension> point_triangle_projection(
    const Point<dimension>& point, const Triangle<dimension>& triangle);

/// Distance from the point to the solid tetrahedron (0 and the point
/// itself inside) and the nearest point; flat tetrahedra are handled as
/// the union of their facets.
QUARN_GEOMETRY_API std::tuple<double, Point<3>> point_tetrahedron_distance(
    const Point<3>& point, const Tetrahedron& tetrahedron);

/// Unsigned distance to the plane and the orthogonal projection on it.
QUARN_GEOMETRY_API std::tuple<double, Point<3>> point_plane_distance(
    const Point<3>& point, const Plane& plane);

/// Anisotropic distance from the system's origin to the segment: the
/// smallest length of coordinates(x) over the points x of the segment, and
/// that x. With the axes of a frame, a value of at most 1 means the segment
/// reaches into the ellipsoid the frame spans around the origin. Throws
/// OpenQuarnException if the system's directions are not a basis.
template <index_t dimension>
QUARN_GEOMETRY_API std::tuple<double, Point<dimension>>
segment_anisotropic_distance(const CoordinateSystem<dimension>& system,
                             const Segment<dimension>& segment);

/// Same as segment_anisotropic_distance for a closed triangle.
template <index_t dimension>
QUARN_GEOMETRY_API std::tuple<double, Point<dimension>>
triangle_anisotropic_distance(const CoordinateSystem<dimension>& system,
                              const Triangle<dimension>& triangle);

}  // namespace quarn
