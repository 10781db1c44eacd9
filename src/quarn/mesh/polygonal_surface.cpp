// SPDX-License-Identifier: MIT
// Polygonal surfaces: a surface mesh type of polygons with three corners or
// more.
#include "quarn/mesh/polygonal_surface.hpp"

#include "mesh_type.hpp"

namespace quarn {

template <index_t dimension>
PolygonalSurface<dimension>::PolygonalSurface() = default;
template <index_t dimension>
PolygonalSurface<dimension>::~PolygonalSurface() = default;

QUARN_DEFINE_MESH_TYPE(PolygonalSurface, "qn_psf")

template class QUARN_MESH_API PolygonalSurface<2>;
template class QUARN_MESH_API PolygonalSurface<3>;

}  // namespace quarn
