// SPDX-License-Identifier: MIT
// Point sets: positioned vertices, nothing else.
#include "quarn/mesh/point_set.hpp"

#include "point_set_impl.hpp"

namespace quarn {

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
PointSet<dimension>::PointSet()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
PointSet<dimension>::~PointSet() = default;

QUARN_DEFINE_MESH_TYPE(PointSet, "qn_pts")

QUARN_DEFINE_MESH_POINTS(PointSet)

template class QUARN_MESH_API PointSet<2>;
template class QUARN_MESH_API PointSet<3>;

}  // namespace quarn
