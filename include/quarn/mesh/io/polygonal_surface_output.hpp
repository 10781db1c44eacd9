// SPDX-License-Identifier: MIT
// Saving polygonal surfaces to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/polygonal_surface.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_psf2d" or "qn_psf3d", with every attribute of a registered
/// type) or VTK XML ("vtp", "vtu"). Throws OpenQuarnException
/// "[save_polygonal_surface] Cannot save ..." naming the file for any other
/// extension or a write failure.
template <index_t dimension>
void save_polygonal_surface(const PolygonalSurface<dimension>& mesh,
                            absl::string_view filename);

}  // namespace quarn
