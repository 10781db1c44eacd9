// SPDX-License-Identifier: MIT
// Triangulated surfaces: surface meshes made of triangles only.
#pragma once

#include <quarn/mesh/surface_mesh.hpp>

namespace quarn {

/// A surface mesh whose polygons are all triangles.
template <index_t dimension>
class QUARN_MESH_API TriangulatedSurface : public SurfaceMesh<dimension> {
public:
    ~TriangulatedSurface() override;

    static std::unique_ptr<TriangulatedSurface> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

    /// The three corner positions of triangle t, in corner order.
    std::array<Point<dimension>, 3> triangle(index_t t) const;

protected:
    TriangulatedSurface();
};

using TriangulatedSurface2D = TriangulatedSurface<2>;
using TriangulatedSurface3D = TriangulatedSurface<3>;

}  // namespace quarn
