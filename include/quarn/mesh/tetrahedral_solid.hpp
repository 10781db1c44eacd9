// SPDX-License-Identifier: MIT
// Tetrahedral solids: solid meshes made of tetrahedra only.
#pragma once

#include <quarn/mesh/solid_mesh.hpp>

namespace quarn {

/// A solid mesh whose polyhedra are all tetrahedra.
template <index_t dimension>
class QUARN_MESH_API TetrahedralSolid : public SolidMesh<dimension> {
public:
    ~TetrahedralSolid() override;

    static std::unique_ptr<TetrahedralSolid> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

protected:
    TetrahedralSolid();
};

using TetrahedralSolid3D = TetrahedralSolid<3>;

}  // namespace quarn
