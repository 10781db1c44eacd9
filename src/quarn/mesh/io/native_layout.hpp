// SPDX-License-Identifier: MIT
// Names shared by the native readers and writers: the vertex attributes
// that hold mesh structure (stored apart) and the grid's type name.
#pragma once

#include <string>
#include <vector>

#include <absl/strings/str_cat.h>

#include <quarn/basic/common.hpp>

#include "../mesh_type.hpp"

namespace quarn {
namespace detail {

/// Vertex attributes rebuilt from the stored structure, never saved as
/// attributes: positions and the links from vertices to elements.
inline const std::vector<std::string>& internal_vertex_attributes() {
    static const std::vector<std::string> names{
        POINTS_ATTRIBUTE_NAME, EDGE_AROUND_VERTEX_NAME,
        POLYGON_AROUND_VERTEX_NAME, POLYHEDRON_AROUND_VERTEX_NAME};
    return names;
}

inline std::string light_regular_grid_type_name(index_t dimension) {
    return absl::StrCat("LightRegularGrid", dimension, "D");
}

}  // namespace detail
}  // namespace quarn
