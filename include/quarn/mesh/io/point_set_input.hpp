// SPDX-License-Identifier: MIT
// Loading point sets from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/point_set.hpp>

namespace quarn {

/// Reads a native file ("qn_pts2d"/"qn_pts3d") with its attributes, a CSV
/// table (".csv": x, y[, z] and double columns) or VTK PolyData (".vtp").
/// Throws OpenQuarnException "[load_point_set] ..." naming the file for an
/// unknown extension, a missing, foreign, truncated or corrupt file.
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set(absl::string_view filename);

}  // namespace quarn
