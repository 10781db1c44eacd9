// SPDX-License-Identifier: MIT
// Loading triangulated surfaces from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {

/// Reads the native binary file ("qn_tsf2d" or "qn_tsf3d") with its attributes.
/// Throws OpenQuarnException "[load_triangulated_surface] ..." naming the file
/// for an unknown extension, a missing, foreign, truncated or corrupt file; no
/// partial mesh is returned.
template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>> load_triangulated_surface(
    absl::string_view filename);

}  // namespace quarn
