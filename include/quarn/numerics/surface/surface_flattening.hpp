// SPDX-License-Identifier: MIT
// Flattening of a parameterized 3D triangulated surface into a 2D one with
// the same vertices, triangles and adjacencies.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/surface/numerics_surface_export.hpp>

namespace quarn {

/// A new 2D surface whose vertex v lies at the Point<2> value of the vertex
/// attribute attribute_name at v, with the triangles (same corner order) and
/// adjacencies of the input and no attributes. Throws OpenQuarnException
/// ("[AttributeManager::find_attribute] ...") if the attribute is missing or
/// does not hold Point<2> values.
QUARN_NUMERICS_SURFACE_API std::unique_ptr<TriangulatedSurface<2>>
convert_surface3d_into_2d(const TriangulatedSurface<3>& surface,
                          absl::string_view attribute_name);

}  // namespace quarn
