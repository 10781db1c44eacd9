// SPDX-License-Identifier: MIT
// Polygonal surfaces: surface meshes whose polygons have any number of
// corners from three up.
#pragma once

#include <quarn/mesh/surface_mesh.hpp>

namespace quarn {

/// A surface mesh of polygons with three or more corners.
template <index_t dimension>
class QUARN_MESH_API PolygonalSurface : public SurfaceMesh<dimension> {
public:
    ~PolygonalSurface() override;

    static std::unique_ptr<PolygonalSurface> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

protected:
    PolygonalSurface();
};

using PolygonalSurface2D = PolygonalSurface<2>;
using PolygonalSurface3D = PolygonalSurface<3>;

}  // namespace quarn
