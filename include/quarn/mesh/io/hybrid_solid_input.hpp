// SPDX-License-Identifier: MIT
// Loading hybrid solids from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/hybrid_solid.hpp>

namespace quarn {

/// Reads the native binary file ("qn_hso3d") with its attributes.
/// Throws OpenQuarnException "[load_hybrid_solid] ..." naming the file for an
/// unknown extension, a missing, foreign, truncated or corrupt file; no partial
/// mesh is returned.
template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> load_hybrid_solid(
    absl::string_view filename);

}  // namespace quarn
