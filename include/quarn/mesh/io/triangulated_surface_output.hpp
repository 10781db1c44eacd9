// SPDX-License-Identifier: MIT
// Saving triangulated surfaces to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_tsf2d" or "qn_tsf3d", with every attribute of a registered
/// type) or VTK XML ("vtp", "vtu"). Throws OpenQuarnException
/// "[save_triangulated_surface] Cannot save ..." naming the file for any other
/// extension or a write failure.
template <index_t dimension>
void save_triangulated_surface(const TriangulatedSurface<dimension>& mesh,
                               absl::string_view filename);

}  // namespace quarn
