// SPDX-License-Identifier: MIT
// Saving hybrid solids to files whose format follows the extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/hybrid_solid.hpp>

namespace quarn {

/// Writes the mesh in the format of the filename's extension: the native
/// binary file ("qn_hso3d", with every attribute of a registered type) or
/// VTK XML ("vtu"). Throws OpenQuarnException "[save_hybrid_solid] Cannot
/// save ..." naming the file for any other extension or a write failure.
template <index_t dimension>
void save_hybrid_solid(const HybridSolid<dimension>& mesh,
                       absl::string_view filename);

}  // namespace quarn
