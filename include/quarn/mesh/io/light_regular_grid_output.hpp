// SPDX-License-Identifier: MIT
// Saving light regular grids, with their cell and vertex attributes, to
// their native binary file.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/light_regular_grid.hpp>

namespace quarn {

/// Writes the grid (origin, cell counts and lengths) and its attributes of
/// registered types to a "qn_lrgd2d"/"qn_lrgd3d" file. Throws
/// OpenQuarnException "[save_light_regular_grid] ..." naming the file for
/// another extension or a write failure.
template <index_t dimension>
void save_light_regular_grid(const LightRegularGrid<dimension>& grid,
                             absl::string_view filename);

}  // namespace quarn
