// SPDX-License-Identifier: MIT
// Loading edged curves from files whose format follows the extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/edged_curve.hpp>

namespace quarn {

/// Reads the native binary file ("qn_edc2d" or "qn_edc3d") with its attributes.
/// Throws OpenQuarnException "[load_edged_curve] ..." naming the file for an
/// unknown extension, a missing, foreign, truncated or corrupt file; no partial
/// mesh is returned.
template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> load_edged_curve(
    absl::string_view filename);

}  // namespace quarn
