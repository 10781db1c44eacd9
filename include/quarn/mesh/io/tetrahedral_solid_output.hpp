// SPDX-License-Identifier: MIT
// Saving tetrahedral solids to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/tetrahedral_solid.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_tso3d", with every attribute of a registered type) or
/// VTK XML ("vtu"). Throws OpenQuarnException "[save_tetrahedral_solid] Cannot
/// save ..." naming the file for any other extension or a write failure.
template <index_t dimension>
void save_tetrahedral_solid(const TetrahedralSolid<dimension>& mesh,
                            absl::string_view filename);

}  // namespace quarn
