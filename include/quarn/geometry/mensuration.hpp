// SPDX-License-Identifier: MIT
// Lengths, areas, volumes and normals of the basic objects.
#pragma once

#include <optional>

#include <absl/types/span.h>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Area of a triangle, never negative.
template <index_t dimension>
QUARN_GEOMETRY_API double triangle_area(const Triangle<dimension>& triangle);

/// Area of a 2D triangle, positive when its vertices turn counter-clockwise.
QUARN_GEOMETRY_API double triangle_signed_area(const Triangle<2>& triangle);

/// Signed volume (v1 - v0) . ((v2 - v0) x (v3 - v0)) / 6.
QUARN_GEOMETRY_API double tetrahedron_signed_volume(
    const Tetrahedron& tetrahedron);
QUARN_GEOMETRY_API double tetrahedron_volume(const Tetrahedron& tetrahedron);

/// Unit normal (v1 - v0) x (v2 - v0) normalized; nothing when the cross
/// product is not longer than 1e-30 (a degenerate triangle).
QUARN_GEOMETRY_API std::optional<Vector<3>> triangle_normal(
    const Triangle<3>& triangle);

/// Unit normal of a polygon given by its points in order (Newell's sum,
/// right-handed with the order); nothing for fewer than three points or
/// when the sum is not longer than 1e-30.
QUARN_GEOMETRY_API std::optional<Vector<3>> polygon_normal(
    absl::Span<const Point<3>> points);

}  // namespace quarn
