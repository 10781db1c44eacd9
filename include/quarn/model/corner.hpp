// SPDX-License-Identifier: MIT
// Corners of a model: points where lines meet, meshed by a point set.
#pragma once

#include <memory>
#include <string>

#include <quarn/mesh/point_set.hpp>
#include <quarn/model/component.hpp>

namespace quarn {

/// A model vertex, meshed by a point set (usually one vertex).
template <index_t dimension>
class QUARN_MODEL_API Corner final : public Component<dimension> {
public:
    ~Corner() override;

    /// ComponentType "Corner".
    static ComponentType component_type_static();
    ComponentID component_id() const override;

    const PointSet<dimension>& mesh() const;
    /// Type name of the mesh ("PointSet3D").
    std::string mesh_type() const;

private:
    friend class BRepBuilder;
    Corner(const uuid& id, std::unique_ptr<PointSet<dimension>> mesh);
    PointSet<dimension>& modifiable_mesh();
    /// Replaces the mesh; the previous one is destroyed.
    void set_mesh(std::unique_ptr<PointSet<dimension>> mesh);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using Corner3D = Corner<3>;

}  // namespace quarn
