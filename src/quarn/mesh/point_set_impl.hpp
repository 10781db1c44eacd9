// SPDX-License-Identifier: MIT
// The private part of point sets, shared by PointSet and its builder.
#pragma once

#include <quarn/mesh/point_set.hpp>

#include "mesh_type.hpp"

namespace quarn {

template <index_t dimension>
class PointSet<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{vertex_attributes} {}

    detail::MeshPoints<dimension> points;
};

}  // namespace quarn
