// SPDX-License-Identifier: MIT
// Loading light regular grids from their native binary file.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/light_regular_grid.hpp>

namespace quarn {

/// Reads a "qn_lrgd2d"/"qn_lrgd3d" file. Throws OpenQuarnException
/// "[load_light_regular_grid] ..." naming the file for another extension,
/// a missing, foreign, truncated or corrupt file.
template <index_t dimension>
std::unique_ptr<LightRegularGrid<dimension>> load_light_regular_grid(
    absl::string_view filename);

}  // namespace quarn
