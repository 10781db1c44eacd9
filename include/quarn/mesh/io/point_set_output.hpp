// SPDX-License-Identifier: MIT
// Saving point sets to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/point_set.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_pts2d" or "qn_pts3d", with every attribute of a registered
/// type) or VTK XML ("vtp", "vtu"). Throws OpenQuarnException "[save_point_set]
/// Cannot save ..." naming the file for any other extension or a write failure.
template <index_t dimension>
void save_point_set(const PointSet<dimension>& mesh,
                    absl::string_view filename);

}  // namespace quarn
