// SPDX-License-Identifier: MIT
// Point-set readers of text formats: CSV tables and VTK PolyData files.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/point_set.hpp>

namespace quarn {
namespace detail {

/// Reads the CSV content of the file; throws OpenQuarnException "<scope>
/// Invalid CSV file <filename>, line <n>: ..." on bad content.
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set_csv(
    const char* scope, absl::string_view filename, absl::string_view content);

/// Reads the points and the scalar point data of a VTK PolyData file;
/// throws OpenQuarnException "<scope> Invalid VTK file <filename>: ...".
template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set_vtp(
    const char* scope, absl::string_view filename, absl::string_view content);

}  // namespace detail
}  // namespace quarn
