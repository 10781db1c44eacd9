// SPDX-License-Identifier: MIT
// Lines of a model: curves where surfaces meet, meshed by an edged curve.
#pragma once

#include <memory>
#include <string>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/model/component.hpp>

namespace quarn {

/// A model curve, meshed by an edged curve.
template <index_t dimension>
class QUARN_MODEL_API Line final : public Component<dimension> {
public:
    ~Line() override;

    /// ComponentType "Line".
    static ComponentType component_type_static();
    ComponentID component_id() const override;

    const EdgedCurve<dimension>& mesh() const;
    /// Type name of the mesh ("EdgedCurve3D").
    std::string mesh_type() const;

private:
    friend class BRepBuilder;
    Line(const uuid& id, std::unique_ptr<EdgedCurve<dimension>> mesh);
    EdgedCurve<dimension>& modifiable_mesh();
    /// Replaces the mesh; the previous one is destroyed.
    void set_mesh(std::unique_ptr<EdgedCurve<dimension>> mesh);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

using Line3D = Line<3>;

}  // namespace quarn
