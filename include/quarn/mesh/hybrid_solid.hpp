// SPDX-License-Identifier: MIT
// Hybrid solids: solid meshes of tetrahedra, hexahedra, prisms and pyramids.
#pragma once

#include <quarn/mesh/solid_mesh.hpp>

namespace quarn {

/// A solid mesh mixing tetrahedra, hexahedra, prisms and pyramids.
template <index_t dimension>
class QUARN_MESH_API HybridSolid : public SolidMesh<dimension> {
public:
    ~HybridSolid() override;

    static std::unique_ptr<HybridSolid> create();
    static std::string type_name_static();
    std::string type_name() const override;
    std::string native_extension() const override;

protected:
    HybridSolid();
};

using HybridSolid3D = HybridSolid<3>;

}  // namespace quarn
