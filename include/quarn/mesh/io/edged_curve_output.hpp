// SPDX-License-Identifier: MIT
// Saving edged curves to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/edged_curve.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_edc2d" or "qn_edc3d", with every attribute of a registered
/// type) or VTK XML ("vtp", "vtu"). Throws OpenQuarnException
/// "[save_edged_curve] Cannot save ..." naming the file for any other extension
/// or a write failure.
template <index_t dimension>
void save_edged_curve(const EdgedCurve<dimension>& mesh,
                      absl::string_view filename);

}  // namespace quarn
