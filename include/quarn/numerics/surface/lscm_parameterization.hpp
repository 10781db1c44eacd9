// Least-squares conformal parameterization (LSCM) of a triangulated 3D
// surface: a 2D position per vertex, stored in a vertex attribute.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/surface/numerics_surface_export.hpp>

namespace quarn {

/// Writes the least-squares conformal map of the surface into the Point<2>
/// vertex attribute attribute_name (found or created). Throws
/// OpenQuarnException when the normals cancel out ("[LSCM::average_plane]
/// All triangles are degenerated"), for a triangle with a zero-length edge
/// from its first corner, or when the solver fails.
QUARN_NUMERICS_SURFACE_API void compute_LSCM_parameterization(
    const TriangulatedSurface<3>& surface, absl::string_view attribute_name);

}  // namespace quarn
