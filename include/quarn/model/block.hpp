// SPDX-License-Identifier: MIT
// Blocks of a model: volumes bounded by surfaces, meshed by a solid mesh of
// any registered type.
#pragma once

#include <memory>
#include <string>

#include <quarn/mesh/solid_mesh.hpp>
#include <quarn/model/component.hpp>

namespace quarn {

/// A model volume, meshed by a solid mesh: a tetrahedral or a hybrid
/// solid.
template <index_t dimension>
class QUARN_MODEL_API Block final : public Component<dimension> {
public:
    ~Block() override;

    /// ComponentType "Block".
    static ComponentType component_type_static();
    ComponentID component_id() const override;

    const SolidMesh<dimension>& mesh() const;
    /// Type name of the mesh ("TetrahedralSolid3D", "HybridSolid3D").
    std::string mesh_type() const;

private:
    friend class BRepBuilder;
    Block(const uuid& id, std::unique_ptr<SolidMesh<dimension>> mesh);
    SolidMesh<dimension>& modifiable_mesh();
    /// Replaces the mesh; the previous one is destroyed.
    void set_mesh(std::unique_ptr<SolidMesh<dimension>> mesh);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using Block3D = Block<3>;

}  // namespace quarn
