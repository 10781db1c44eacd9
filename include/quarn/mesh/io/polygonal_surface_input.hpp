// SPDX-License-Identifier: MIT
// Loading polygonal surfaces from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/polygonal_surface.hpp>

namespace quarn {

/// Reads the native binary file ("qn_psf2d" or "qn_psf3d") with its attributes.
/// Throws OpenQuarnException "[load_polygonal_surface] ..." naming the file for
/// an unknown extension, a missing, foreign, truncated or corrupt file; no
/// partial mesh is returned.
template <index_t dimension>
std::unique_ptr<PolygonalSurface<dimension>> load_polygonal_surface(
    absl::string_view filename);

}  // namespace quarn
