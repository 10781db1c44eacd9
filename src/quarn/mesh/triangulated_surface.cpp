// SPDX-License-Identifier: MIT
// Triangulated surfaces: a surface mesh type whose builder accepts triangles
// only.
#include "quarn/mesh/triangulated_surface.hpp"

#include "mesh_type.hpp"

namespace quarn {

template <index_t dimension>
TriangulatedSurface<dimension>::TriangulatedSurface() = default;
template <index_t dimension>
TriangulatedSurface<dimension>::~TriangulatedSurface() = default;

QUARN_DEFINE_MESH_TYPE(TriangulatedSurface, "qn_tsf")

template <index_t dimension>
std::array<Point<dimension>, 3> TriangulatedSurface<dimension>::triangle(
    index_t t) const {
    // Reads local corners 0, 1 and 2 in polygon order, so t must be an existing triangle; each
    // returned point is a position, not a vertex index.
    return {this->point(this->polygon_vertex({t, 0})),
            this->point(this->polygon_vertex({t, 1})),
            this->point(this->polygon_vertex({t, 2}))};
}

// Like SurfaceMesh, this is instantiated for 2D and 3D only.
template class QUARN_MESH_API TriangulatedSurface<2>;
template class QUARN_MESH_API TriangulatedSurface<3>;

}  // namespace quarn
