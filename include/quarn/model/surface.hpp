// SPDX-License-Identifier: MIT
// Surfaces of a model, meshed by a surface mesh of any registered type.
#pragma once

#include <memory>
#include <string>

#include <quarn/mesh/surface_mesh.hpp>
#include <quarn/model/component.hpp>

namespace quarn {

/// A model surface, meshed by a surface mesh: a triangulated or a polygonal
/// surface.
template <index_t dimension>
class QUARN_MODEL_API Surface final : public Component<dimension> {
public:
    ~Surface() override;

    /// ComponentType "Surface".
    static ComponentType component_type_static();
    ComponentID component_id() const override;

    const SurfaceMesh<dimension>& mesh() const;
    /// Type name of the mesh ("TriangulatedSurface3D", "PolygonalSurface3D").
    std::string mesh_type() const;

private:
    friend class BRepBuilder;
    Surface(const uuid& id, std::unique_ptr<SurfaceMesh<dimension>> mesh);
    SurfaceMesh<dimension>& modifiable_mesh();
    /// Replaces the mesh; the previous one is destroyed.
    void set_mesh(std::unique_ptr<SurfaceMesh<dimension>> mesh);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using Surface3D = Surface<3>;

}  // namespace quarn
