// SPDX-License-Identifier: MIT
// The four kinds of BRep components: an identifier, a name and a mesh.
#include <quarn/model/block.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>

namespace quarn {

// State common to every component kind: the id, fixed at construction, and a name that stays empty
// until set_name is called.
template <index_t dimension>
class Component<dimension>::Impl {
public:
    explicit Impl(const uuid& id) : id_{id} {}

    uuid id_;
    std::string name_;
};

// Always allocates Impl, so impl_ is non-null for every constructed component and the accessors
// below dereference it without a check.
template <index_t dimension>
Component<dimension>::Component(const uuid& id)
    : impl_{std::make_unique<Impl>(id)} {}
// Not defaulted inline because Impl is incomplete there.
template <index_t dimension>
Component<dimension>::~Component() = default;

template <index_t dimension>
const uuid& Component<dimension>::id() const {
    // The reference points into Impl, so it stays valid only as long as this component does.
    return impl_->id_;
}
template <index_t dimension>
const std::string& Component<dimension>::name() const {
    return impl_->name_;
}
template <index_t dimension>
void Component<dimension>::set_name(std::string name) {
    // Takes the name by value and moves it in, so a caller passing a temporary pays no extra copy.
    impl_->name_ = std::move(name);
}

// This file instantiates only dimension 3, so these definitions exist for Component<3> alone.
template class QUARN_MODEL_API Component<3>;

// Generates, for one component kind, an Impl owning the kind's mesh plus the members that use it.
// component_type_static stringifies the kind, so Corner yields "Corner", and component_id pairs
// that type with the inherited id. mesh, modifiable_mesh and mesh_type dereference the stored
// pointer unchecked, so the constructor and set_mesh must be given a non-null mesh. set_mesh
// destroys the previous mesh, so references obtained earlier from mesh() or modifiable_mesh() must
// not be used afterwards.
#define QUARN_DEFINE_COMPONENT(Kind, Mesh)                                  \
    template <index_t dimension>                                            \
    class Kind<dimension>::Impl {                                           \
    public:                                                                 \
        std::unique_ptr<Mesh<dimension>> mesh_;                             \
    };                                                                      \
    template <index_t dimension>                                            \
    Kind<dimension>::Kind(const uuid& id,                                   \
                          std::unique_ptr<Mesh<dimension>> mesh)            \
        : Component<dimension>{id}, impl_{std::make_unique<Impl>()} {       \
        impl_->mesh_ = std::move(mesh);                                     \
    }                                                                       \
    template <index_t dimension>                                            \
    Kind<dimension>::~Kind() = default;                                     \
    template <index_t dimension>                                            \
    ComponentType Kind<dimension>::component_type_static() {                \
        return ComponentType{#Kind};                                        \
    }                                                                       \
    template <index_t dimension>                                            \
    ComponentID Kind<dimension>::component_id() const {                     \
        return ComponentID{component_type_static(), this->id()};            \
    }                                                                       \
    template <index_t dimension>                                            \
    const Mesh<dimension>& Kind<dimension>::mesh() const {                  \
        return *impl_->mesh_;                                               \
    }                                                                       \
    template <index_t dimension>                                            \
    std::string Kind<dimension>::mesh_type() const {                        \
        return impl_->mesh_->type_name();                                   \
    }                                                                       \
    template <index_t dimension>                                            \
    Mesh<dimension>& Kind<dimension>::modifiable_mesh() {                   \
        return *impl_->mesh_;                                               \
    }                                                                       \
    template <index_t dimension>                                            \
    void Kind<dimension>::set_mesh(std::unique_ptr<Mesh<dimension>> mesh) { \
        impl_->mesh_ = std::move(mesh);                                     \
    }                                                                       \
    template class QUARN_MODEL_API Kind<3>

// Each kind is paired with its mesh class; Line, for example, stores an EdgedCurve and reports the
// type "Line".
QUARN_DEFINE_COMPONENT(Corner, PointSet);
QUARN_DEFINE_COMPONENT(Line, EdgedCurve);
QUARN_DEFINE_COMPONENT(Surface, SurfaceMesh);
QUARN_DEFINE_COMPONENT(Block, SolidMesh);

#undef QUARN_DEFINE_COMPONENT

}  // namespace quarn
