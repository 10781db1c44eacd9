// SPDX-License-Identifier: MIT
// Loading tetrahedral solids from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/tetrahedral_solid.hpp>

namespace quarn {

/// Reads the native binary file ("qn_tso3d") with its attributes.
/// Throws OpenQuarnException "[load_tetrahedral_solid] ..." naming the file for
/// an unknown extension, a missing, foreign, truncated or corrupt file; no
/// partial mesh is returned.
template <index_t dimension>
std::unique_ptr<TetrahedralSolid<dimension>> load_tetrahedral_solid(
    absl::string_view filename);

}  // namespace quarn
