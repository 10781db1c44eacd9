// SPDX-License-Identifier: MIT
// Least-squares planes through the vertices of point sets, curves and
// surfaces: origin at the barycenter, normal along the least spread.
#pragma once

#include <absl/types/span.h>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/point_set.hpp>
#include <quarn/mesh/surface_mesh.hpp>
#include <quarn/numerics/surface/numerics_surface_export.hpp>

namespace quarn {

/// The plane through the barycenter of all vertices whose unit normal is the
/// eigenvector of least eigenvalue of their covariance (sign unspecified).
/// Throws OpenQuarnException for fewer than 3 vertices or a non-finite
/// barycenter.
QUARN_NUMERICS_SURFACE_API OwnerPlane
mean_plane_around_points(const PointSet<3>& points);
QUARN_NUMERICS_SURFACE_API OwnerPlane
mean_plane_around_curve_points(const EdgedCurve<3>& curve);
QUARN_NUMERICS_SURFACE_API OwnerPlane
mean_plane_around_surface_points(const SurfaceMesh<3>& surface);

namespace detail {

/// The same through the listed vertices only; an index listed twice counts
/// twice. Throws OpenQuarnException if the mesh has fewer than 3 vertices,
/// fewer than 3 indices are given, an index is not a vertex of the mesh
/// (the message names it) or the barycenter is not finite, in that order.
QUARN_NUMERICS_SURFACE_API OwnerPlane mean_plane_around_points(
    const PointSet<3>& points, absl::Span<const index_t> vertices);
QUARN_NUMERICS_SURFACE_API OwnerPlane mean_plane_around_curve_points(
    const EdgedCurve<3>& curve, absl::Span<const index_t> vertices);
QUARN_NUMERICS_SURFACE_API OwnerPlane mean_plane_around_surface_points(
    const SurfaceMesh<3>& surface, absl::Span<const index_t> vertices);

}  // namespace detail
}  // namespace quarn
