// Loading point sets from files whose format follows the file's extension.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/mesh/point_set.hpp>

namespace quarn {

/// Throws OpenQuarnException naming the file if it cannot be read.
template <index_t dimension>
QUARN_MESH_API std::unique_ptr<PointSet<dimension>> load_point_set(
    absl::string_view filename);

}  // namespace quarn
