// SPDX-License-Identifier: MIT
// Edged curves: graphs whose vertices have positions.
#include "quarn/mesh/edged_curve.hpp"

#include "graph_impl.hpp"

namespace quarn {

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
EdgedCurve<dimension>::EdgedCurve()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
EdgedCurve<dimension>::~EdgedCurve() = default;

QUARN_DEFINE_MESH_TYPE(EdgedCurve, "qn_edc")

QUARN_DEFINE_MESH_POINTS(EdgedCurve)

template <index_t dimension>
double EdgedCurve<dimension>::edge_length(index_t edge) const {
    const auto vertices = edge_vertices(edge);
    return Vector<dimension>{point(vertices[0]), point(vertices[1])}.length();
}
template <index_t dimension>
Point<dimension> EdgedCurve<dimension>::edge_barycenter(index_t edge) const {
    const auto vertices = edge_vertices(edge);
    return (point(vertices[0]) + point(vertices[1])) * 0.5;
}

template class QUARN_MESH_API EdgedCurve<2>;
template class QUARN_MESH_API EdgedCurve<3>;

}  // namespace quarn
