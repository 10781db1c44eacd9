// SPDX-License-Identifier: MIT
// Builder of point sets: creation and moving of points.
#include "quarn/mesh/builder/point_set_builder.hpp"

#include "../point_set_impl.hpp"

namespace quarn {

template <index_t dimension>
PointSetBuilder<dimension>::PointSetBuilder(PointSet<dimension>& mesh)
    : VertexSetBuilder{mesh}, point_set_(mesh) {}
template <index_t dimension>
PointSetBuilder<dimension>::~PointSetBuilder() = default;

QUARN_DEFINE_MESH_BUILDER_CREATE(PointSetBuilder, PointSet)
QUARN_DEFINE_POINT_BUILDER(PointSetBuilder, point_set_)

template class QUARN_MESH_API PointSetBuilder<2>;
template class QUARN_MESH_API PointSetBuilder<3>;

}  // namespace quarn
