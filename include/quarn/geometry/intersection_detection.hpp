// SPDX-License-Identifier: MIT
// Intersection predicates between segments, triangles, polygons and rays.
// Lengths are compared with a tolerance of 1e-10 times the size (longest
// extent) of the objects tested: closer than that counts as touching.
#pragma once

#include <optional>

#include <absl/types/span.h>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Whether the closed segment and the closed 3D triangle share a point
/// (touching within the tolerance counts, and so does a segment lying in
/// the triangle's plane across it).
QUARN_GEOMETRY_API bool segment_triangle_intersection_detection(
    const Segment<3>& segment, const Triangle<3>& triangle);

/// Whether the closed 3D triangles share a point (touching counts).
QUARN_GEOMETRY_API bool triangle_triangle_intersection_detection(
    const Triangle<3>& first, const Triangle<3>& second);

/// Whether two planar (or nearly planar) convex polygons, each given by its
/// points in order, really overlap. Vertices of one that coincide with
/// vertices of the other (within the tolerance) are shared: meeting only at
/// shared vertices, or along a shared edge without folding onto each other
/// (the two sides of the edge make an angle above 1e-6 radians), is not an
/// intersection, and two polygons with the same vertex set are one facet
/// seen twice. Any other common point, including touching, is.
QUARN_GEOMETRY_API bool polygons_intersection_detection(
    absl::Span<const Point<3>> first, absl::Span<const Point<3>> second);

/// Parameter t >= 0 of the first point origin + t * direction of the ray
/// inside the closed triangle, or nothing (also for a ray parallel to the
/// triangle's plane, whose cosine with it is below 1e-12).
QUARN_GEOMETRY_API std::optional<double> ray_triangle_intersection(
    const Point<3>& origin,
    const Vector<3>& direction,
    const Triangle<3>& triangle);

}  // namespace quarn
