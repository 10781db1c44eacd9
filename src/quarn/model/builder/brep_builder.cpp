// SPDX-License-Identifier: MIT
// Edition of BRep models: components and their meshes, relationships and
// unique vertices, kept consistent with each other.
#include "quarn/model/builder/brep_builder.hpp"

#include <algorithm>

#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/io/native_content.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/model/model_library.hpp>

#include "../brep_impl.hpp"

namespace quarn {
namespace {

// Only the two listed surface mesh types are accepted; any other name, such as a solid mesh's,
// throws with the caller's scope before anything is added.
std::unique_ptr<SurfaceMesh<3>> create_surface_mesh(const char* scope,
                                                    absl::string_view type) {
    if (type == TriangulatedSurface<3>::type_name_static()) {
        return TriangulatedSurface<3>::create();
    }
    if (type == PolygonalSurface<3>::type_name_static()) {
        return PolygonalSurface<3>::create();
    }
    throw OpenQuarnException{scope, " A surface cannot be meshed by a '", type,
                             "'"};
}

// Same rule for blocks, with the two solid mesh types.
std::unique_ptr<SolidMesh<3>> create_solid_mesh(const char* scope,
                                                absl::string_view type) {
    if (type == TetrahedralSolid<3>::type_name_static()) {
        return TetrahedralSolid<3>::create();
    }
    if (type == HybridSolid<3>::type_name_static()) {
        return HybridSolid<3>::create();
    }
    throw OpenQuarnException{scope, " A block cannot be meshed by a '", type,
                             "'"};
}

// Removes every occurrence, not only the first; an absent id leaves the list unchanged.
void erase_id(std::vector<uuid>& ids, const uuid& id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// The linear search keeps relationship lists free of duplicates, so adding the same relationship
// twice changes no count.
void push_unique(std::vector<uuid>& ids, const uuid& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

}  // namespace

// Holds only a reference to the model: the builder owns nothing, and the BRep must outlive it.
class BRepBuilder::Impl {
public:
    explicit Impl(BRep& brep) : brep_{brep} {}

    BRep& brep_;
};

// The model library is initialized on every construction, before any edit.
BRepBuilder::BRepBuilder(BRep& brep) : impl_{std::make_unique<Impl>(brep)} {
    OpenQuarnModelLibrary::initialize();
}
// Not defaulted inline because Impl is incomplete there.
BRepBuilder::~BRepBuilder() = default;

std::unique_ptr<BRepBuilder> BRepBuilder::create(BRep& brep) {
    return std::make_unique<BRepBuilder>(brep);
}

// The builder reaches the model's content through its friendship.
#define QUARN_MODEL static_cast<detail::BRepData&>(*impl_->brep_.impl_)

// The new id is the default-constructed uuid; add_component throws if it is already used in the
// model.
uuid BRepBuilder::add_corner() {
    const uuid id;
    add_component(ComponentID{Corner3D::component_type_static(), id},
                  PointSet<3>::type_name_static());
    return id;
}

uuid BRepBuilder::add_line() {
    const uuid id;
    add_component(ComponentID{Line3D::component_type_static(), id},
                  EdgedCurve<3>::type_name_static());
    return id;
}

// Without a mesh type, surfaces get a triangulated surface and blocks a tetrahedral solid.
uuid BRepBuilder::add_surface() {
    return add_surface(TriangulatedSurface<3>::type_name_static());
}

uuid BRepBuilder::add_surface(absl::string_view mesh_type) {
    const uuid id;
    add_component(ComponentID{Surface3D::component_type_static(), id},
                  mesh_type);
    return id;
}

uuid BRepBuilder::add_block() {
    return add_block(TetrahedralSolid<3>::type_name_static());
}

uuid BRepBuilder::add_block(absl::string_view mesh_type) {
    const uuid id;
    add_component(ComponentID{Block3D::component_type_static(), id}, mesh_type);
    return id;
}

// Every check runs before the first write, so a rejected call leaves the model as it was:
// duplicate ids, wrong mesh types and unknown kinds all throw first.
void BRepBuilder::add_component(const ComponentID& component,
                                absl::string_view mesh_type) {
    const char* scope = "[BRepBuilder::add_component]";
    auto& model = QUARN_MODEL;
    const auto& id = component.id();
    if (model.types_.contains(id)) {
        throw OpenQuarnException{scope, " Component ", id.string(),
                                 " already exists"};
    }
    // Corners and lines accept exactly one mesh type each, while surfaces and blocks choose
    // between two through the create helpers.
    const auto& type = component.type();
    if (type == Corner3D::component_type_static()) {
        if (mesh_type != PointSet<3>::type_name_static()) {
            throw OpenQuarnException{scope, " A corner cannot be meshed by a '",
                                     mesh_type, "'"};
        }
        model.corners_.add(
            std::unique_ptr<Corner3D>{new Corner3D{id, PointSet<3>::create()}});
    } else if (type == Line3D::component_type_static()) {
        if (mesh_type != EdgedCurve<3>::type_name_static()) {
            throw OpenQuarnException{scope, " A line cannot be meshed by a '",
                                     mesh_type, "'"};
        }
        model.lines_.add(
            std::unique_ptr<Line3D>{new Line3D{id, EdgedCurve<3>::create()}});
    } else if (type == Surface3D::component_type_static()) {
        // The mesh is created before the store is touched, so a bad mesh type throws with the
        // store unchanged.
        model.surfaces_.add(std::unique_ptr<Surface3D>{
            new Surface3D{id, create_surface_mesh(scope, mesh_type)}});
    } else if (type == Block3D::component_type_static()) {
        model.blocks_.add(std::unique_ptr<Block3D>{
            new Block3D{id, create_solid_mesh(scope, mesh_type)}});
    } else {
        throw OpenQuarnException{scope, " Unknown component type '", type.get(),
                                 "'"};
    }
    // The types_ entry is what makes the id visible to check_component, relations, has_component
    // and nb_components.
    model.types_.emplace(id, type);
    // The identifier learns of the component here, so its mesh vertices can later be linked to
    // unique vertices.
    model.identifier_.register_component(component);
}

// Each kind setter searches only its own store, so an id of another kind throws.
void BRepBuilder::set_corner_name(const uuid& id, absl::string_view name) {
    auto* corner = QUARN_MODEL.corners_.find(id);
    if (corner == nullptr) {
        throw OpenQuarnException{
            "[BRepBuilder::set_corner_name] Unknown corner ", id.string()};
    }
    corner->set_name(std::string{name});
}
void BRepBuilder::set_line_name(const uuid& id, absl::string_view name) {
    auto* line = QUARN_MODEL.lines_.find(id);
    if (line == nullptr) {
        throw OpenQuarnException{"[BRepBuilder::set_line_name] Unknown line ",
                                 id.string()};
    }
    line->set_name(std::string{name});
}
void BRepBuilder::set_surface_name(const uuid& id, absl::string_view name) {
    auto* surface = QUARN_MODEL.surfaces_.find(id);
    if (surface == nullptr) {
        throw OpenQuarnException{
            "[BRepBuilder::set_surface_name] Unknown surface ", id.string()};
    }
    surface->set_name(std::string{name});
}
void BRepBuilder::set_block_name(const uuid& id, absl::string_view name) {
    auto* block = QUARN_MODEL.blocks_.find(id);
    if (block == nullptr) {
        throw OpenQuarnException{"[BRepBuilder::set_block_name] Unknown block ",
                                 id.string()};
    }
    block->set_name(std::string{name});
}
// Dispatches on the recorded kind after checking that the id exists.
void BRepBuilder::set_component_name(const uuid& id, absl::string_view name) {
    auto& model = QUARN_MODEL;
    model.check_component("[BRepBuilder::set_component_name]", id);
    const auto& type = model.types_.at(id);
    if (type == Corner3D::component_type_static()) {
        set_corner_name(id, name);
    } else if (type == Line3D::component_type_static()) {
        set_line_name(id, name);
    } else if (type == Surface3D::component_type_static()) {
        set_surface_name(id, name);
    } else {
        // The last branch is blocks, since add_component stores only the four kinds.
        set_block_name(id, name);
    }
}

namespace {

/// Removes every relationship of the component, both ways.
void remove_relations(detail::BRepData& model, const uuid& id) {
    // No entry means the component has no relationship, so there is nothing to undo.
    const auto it = model.relations_.find(id);
    if (it == model.relations_.end()) {
        return;
    }
    // A copy, because operator[] on the other ids may insert into the hash map and move its
    // entries, which would leave a reference into it dangling.
    const auto relations = it->second;
    // Each list is mirrored on the other side. Example: corner C bounds line L, so L is in C's
    // incidences and C is erased from L's boundaries.
    for (const auto& other : relations.boundaries) {
        erase_id(model.relations_[other].incidences, id);
    }
    for (const auto& other : relations.incidences) {
        erase_id(model.relations_[other].boundaries, id);
    }
    for (const auto& other : relations.internals) {
        erase_id(model.relations_[other].embeddings, id);
    }
    for (const auto& other : relations.embeddings) {
        erase_id(model.relations_[other].internals, id);
    }
    // Erased last, after the mirrored entries are cleaned.
    model.relations_.erase(id);
}

}  // namespace

// get throws first when the id is not a corner, so nothing changes; relationships and links go
// before the type and the store entry, and store removal destroys the component and its mesh.
void BRepBuilder::remove_corner(const uuid& id) {
    auto& model = QUARN_MODEL;
    model.get("[BRepBuilder::remove_corner]", model.corners_, id);
    remove_relations(model, id);
    model.identifier_.unregister_component(id);
    model.types_.erase(id);
    // Store removal rebuilds the whole id index, since every later component moves down by one.
    model.corners_.remove(id);
}
void BRepBuilder::remove_line(const uuid& id) {
    auto& model = QUARN_MODEL;
    model.get("[BRepBuilder::remove_line]", model.lines_, id);
    remove_relations(model, id);
    model.identifier_.unregister_component(id);
    model.types_.erase(id);
    model.lines_.remove(id);
}
void BRepBuilder::remove_surface(const uuid& id) {
    auto& model = QUARN_MODEL;
    model.get("[BRepBuilder::remove_surface]", model.surfaces_, id);
    remove_relations(model, id);
    model.identifier_.unregister_component(id);
    model.types_.erase(id);
    model.surfaces_.remove(id);
}
void BRepBuilder::remove_block(const uuid& id) {
    auto& model = QUARN_MODEL;
    model.get("[BRepBuilder::remove_block]", model.blocks_, id);
    remove_relations(model, id);
    model.identifier_.unregister_component(id);
    model.types_.erase(id);
    model.blocks_.remove(id);
}

// Makes components of the same kinds, mesh types and names under new ids, recording each old id
// against its new one; meshes stay empty and relationships are not copied.
ModelCopyMapping BRepBuilder::copy_components(const BRep& other) {
    ModelCopyMapping mapping;
    const auto copy = [&](const auto& range) {
        for (const auto& component : range) {
            const auto type = component.component_type_static();
            const uuid id;
            add_component(ComponentID{type, id}, component.mesh_type());
            set_component_name(id, component.name());
            mapping[type].map(component.id(), id);
        }
    };
    // Every kind has an entry, even without components.
    mapping[Corner3D::component_type_static()];
    mapping[Line3D::component_type_static()];
    mapping[Surface3D::component_type_static()];
    mapping[Block3D::component_type_static()];
    copy(other.corners());
    copy(other.lines());
    copy(other.surfaces());
    copy(other.blocks());
    return mapping;
}

// Each relationship is visited once, from its higher-dimension side: boundaries of lines, surfaces
// and blocks, then internals of surfaces and blocks, which covers all eight relationship kinds.
void BRepBuilder::copy_relationships(const BRep& other,
                                     const ModelCopyMapping& mapping) {
    // Throws if the mapping has no entry for the kind or no copy of the id.
    const auto mapped = [&](const auto& component) -> const uuid& {
        const auto type = mapping.find(component.component_type_static());
        if (type == mapping.end() ||
            !type->second.has_mapping_input(component.id())) {
            throw OpenQuarnException{
                "[BRepBuilder::copy_relationships] The mapping has no copy of ",
                component.component_type_static().get(), " ",
                component.id().string()};
        }
        return type->second.in2out(component.id());
    };
    for (const auto& line : other.lines()) {
        for (const auto& corner : other.boundaries(line)) {
            add_corner_line_boundary_relationship(mapped(corner), mapped(line));
        }
    }
    for (const auto& surface : other.surfaces()) {
        for (const auto& line : other.boundaries(surface)) {
            add_line_surface_boundary_relationship(mapped(line),
                                                   mapped(surface));
        }
        for (const auto& corner : other.internal_corners(surface)) {
            add_corner_surface_internal_relationship(mapped(corner),
                                                     mapped(surface));
        }
        for (const auto& line : other.internal_lines(surface)) {
            add_line_surface_internal_relationship(mapped(line),
                                                   mapped(surface));
        }
    }
    for (const auto& block : other.blocks()) {
        for (const auto& surface : other.boundaries(block)) {
            add_surface_block_boundary_relationship(mapped(surface),
                                                    mapped(block));
        }
        for (const auto& corner : other.internal_corners(block)) {
            add_corner_block_internal_relationship(mapped(corner),
                                                   mapped(block));
        }
        for (const auto& line : other.internal_lines(block)) {
            add_line_block_internal_relationship(mapped(line), mapped(block));
        }
        for (const auto& surface : other.internal_surfaces(block)) {
            add_surface_block_internal_relationship(mapped(surface),
                                                    mapped(block));
        }
    }
}

namespace {

/// A mesh of the same type as `mesh` holding a copy of everything in it,
/// through the native content, which already stores every mesh type with
/// its elements, adjacencies and attributes.
template <typename Mesh>
std::unique_ptr<Mesh> copy_mesh(const Mesh& mesh) {
    // The copy goes through a save and a load of the native content, so it has its own storage.
    const char* scope = "[BRepBuilder::copy_brep]";
    auto copy = load_mesh_native_content(
        mesh.type_name(), save_mesh_native_content(mesh), scope, "a mesh copy");
    // The loader returns a base pointer; the cast confirms the loaded mesh has the static type of
    // the source.
    auto* typed = dynamic_cast<Mesh*>(copy.get());
    if (typed == nullptr) {
        throw OpenQuarnException{scope, " The copy of a ", mesh.type_name(),
                                 " has another kind"};
    }
    // Released only after the cast succeeds, so on a throw the unique_ptr still owns and frees the
    // copy; the new unique_ptr takes the same object, so there is no double delete.
    copy.release();
    return std::unique_ptr<Mesh>{typed};
}

}  // namespace

// Unlike copy_components, this keeps the source ids, which lets the relationship lists be copied
// as they are and unique vertex indices be reused.
void BRepBuilder::copy_brep(const BRep& other) {
    const char* scope = "[BRepBuilder::copy_brep]";
    auto& model = QUARN_MODEL;
    if (&other == &impl_->brep_) {
        throw OpenQuarnException{scope,
                                 " A model cannot be copied into itself"};
    }
    // The target must hold no component and no unique vertex, so copied ids and unique vertex
    // indices meet no existing ones.
    if (impl_->brep_.nb_components() != 0 ||
        impl_->brep_.nb_unique_vertices() != 0) {
        throw OpenQuarnException{
            scope,
            " The model to copy into must be empty (components: ",
            impl_->brep_.nb_components(),
            ", unique vertices: ",
            impl_->brep_.nb_unique_vertices(),
            ")"};
    }
    const auto copy = [&](const auto& range, const auto& update_mesh) {
        for (const auto& component : range) {
            const auto& id = component.id();
            add_component(component.component_id(), component.mesh_type());
            set_component_name(id, component.name());
            // update_*_mesh drops the links of the component's vertices, which costs nothing here
            // because links are set only after all meshes are in place.
            update_mesh(id, copy_mesh(component.mesh()));
        }
    };
    // One updater per kind, since each mesh type has its own update method.
    copy(other.corners(), [this](const uuid& id, auto mesh) {
        update_corner_mesh(id, std::move(mesh));
    });
    copy(other.lines(), [this](const uuid& id, auto mesh) {
        update_line_mesh(id, std::move(mesh));
    });
    copy(other.surfaces(), [this](const uuid& id, auto mesh) {
        update_surface_mesh(id, std::move(mesh));
    });
    copy(other.blocks(), [this](const uuid& id, auto mesh) {
        update_block_mesh(id, std::move(mesh));
    });
    // Both directions of every relationship, each list in its own order,
    // which adding them one by one would not keep.
    model.relations_ =
        static_cast<const detail::BRepData&>(*other.impl_).relations_;
    // Creates as many unique vertices as the source has, then links each copied mesh vertex to the
    // same index u it had there.
    create_unique_vertices(other.nb_unique_vertices());
    for (index_t u = 0; u < other.nb_unique_vertices(); ++u) {
        for (const auto& cmv : other.component_mesh_vertices(u)) {
            model.identifier_.set_unique_vertex(cmv, u);
        }
    }
}

namespace {

// Throws when the id is unknown or of another kind, with the type name's first letter lowered as
// in lower_name.
void check_kind(const char* scope,
                const detail::BRepData& model,
                const uuid& id,
                const ComponentType& type) {
    const auto it = model.types_.find(id);
    if (it == model.types_.end() || it->second != type) {
        auto name = type.get();
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        throw OpenQuarnException{scope, " Unknown ", name, " ", id.string()};
    }
}

// Both kinds are checked before any write, so a failure adds nothing. Example: corner C bounding
// line L puts C in L's boundaries and L in C's incidences.
void add_boundary(const char* scope,
                  detail::BRepData& model,
                  const uuid& boundary,
                  const ComponentType& boundary_type,
                  const uuid& incident,
                  const ComponentType& incident_type) {
    check_kind(scope, model, boundary, boundary_type);
    check_kind(scope, model, incident, incident_type);
    // operator[] creates the relationship entry on a component's first relationship.
    push_unique(model.relations_[incident].boundaries, boundary);
    push_unique(model.relations_[boundary].incidences, incident);
}

// Same scheme for internals: the embedding gets the internal in its internals and the internal
// gets the embedding in its embeddings.
void add_internal(const char* scope,
                  detail::BRepData& model,
                  const uuid& internal,
                  const ComponentType& internal_type,
                  const uuid& embedding,
                  const ComponentType& embedding_type) {
    check_kind(scope, model, internal, internal_type);
    check_kind(scope, model, embedding, embedding_type);
    push_unique(model.relations_[embedding].internals, internal);
    push_unique(model.relations_[internal].embeddings, embedding);
}

}  // namespace

// Arguments are ordered lower-dimension component first, matching add_boundary and add_internal.
void BRepBuilder::add_corner_line_boundary_relationship(const uuid& corner,
                                                        const uuid& line) {
    add_boundary("[BRepBuilder::add_corner_line_boundary_relationship]",
                 QUARN_MODEL, corner, Corner3D::component_type_static(), line,
                 Line3D::component_type_static());
}
void BRepBuilder::add_line_surface_boundary_relationship(const uuid& line,
                                                         const uuid& surface) {
    add_boundary("[BRepBuilder::add_line_surface_boundary_relationship]",
                 QUARN_MODEL, line, Line3D::component_type_static(), surface,
                 Surface3D::component_type_static());
}
void BRepBuilder::add_surface_block_boundary_relationship(const uuid& surface,
                                                          const uuid& block) {
    add_boundary("[BRepBuilder::add_surface_block_boundary_relationship]",
                 QUARN_MODEL, surface, Surface3D::component_type_static(),
                 block, Block3D::component_type_static());
}
void BRepBuilder::add_corner_surface_internal_relationship(
    const uuid& corner, const uuid& surface) {
    add_internal("[BRepBuilder::add_corner_surface_internal_relationship]",
                 QUARN_MODEL, corner, Corner3D::component_type_static(),
                 surface, Surface3D::component_type_static());
}
void BRepBuilder::add_line_surface_internal_relationship(const uuid& line,
                                                         const uuid& surface) {
    add_internal("[BRepBuilder::add_line_surface_internal_relationship]",
                 QUARN_MODEL, line, Line3D::component_type_static(), surface,
                 Surface3D::component_type_static());
}
void BRepBuilder::add_corner_block_internal_relationship(const uuid& corner,
                                                         const uuid& block) {
    add_internal("[BRepBuilder::add_corner_block_internal_relationship]",
                 QUARN_MODEL, corner, Corner3D::component_type_static(), block,
                 Block3D::component_type_static());
}
void BRepBuilder::add_line_block_internal_relationship(const uuid& line,
                                                       const uuid& block) {
    add_internal("[BRepBuilder::add_line_block_internal_relationship]",
                 QUARN_MODEL, line, Line3D::component_type_static(), block,
                 Block3D::component_type_static());
}
void BRepBuilder::add_surface_block_internal_relationship(const uuid& surface,
                                                          const uuid& block) {
    add_internal("[BRepBuilder::add_surface_block_internal_relationship]",
                 QUARN_MODEL, surface, Surface3D::component_type_static(),
                 block, Block3D::component_type_static());
}

// Removes each id from every list of the other, whatever the relationship, so the caller need not
// know which one links them; unrelated components are left alone without error.
void BRepBuilder::remove_relationship(const uuid& id0, const uuid& id1) {
    auto& model = QUARN_MODEL;
    model.check_component("[BRepBuilder::remove_relationship]", id0);
    model.check_component("[BRepBuilder::remove_relationship]", id1);
    // A component with no relationship entry has nothing to erase, and find creates no entry.
    const auto erase_both = [&](const uuid& a, const uuid& b) {
        const auto it = model.relations_.find(a);
        if (it == model.relations_.end()) {
            return;
        }
        erase_id(it->second.boundaries, b);
        erase_id(it->second.incidences, b);
        erase_id(it->second.internals, b);
        erase_id(it->second.embeddings, b);
    };
    erase_both(id0, id1);
    erase_both(id1, id0);
}

// get throws if the id is not a corner; the const_cast is on an object the store holds non-const.
void BRepBuilder::update_corner_mesh(const uuid& id,
                                     std::unique_ptr<PointSet3D> mesh) {
    const char* scope = "[BRepBuilder::update_corner_mesh]";
    auto& model = QUARN_MODEL;
    auto& corner = const_cast<Corner3D&>(model.get(scope, model.corners_, id));
    // A null mesh throws before the old mesh is replaced.
    if (!mesh) {
        throw OpenQuarnException{scope, " No mesh given"};
    }
    corner.set_mesh(std::move(mesh));
    // Old vertex indices no longer describe the new mesh, so every link of this component to
    // unique vertices is dropped and must be set again.
    model.identifier_.unset_component_unique_vertices(id);
}
void BRepBuilder::update_line_mesh(const uuid& id,
                                   std::unique_ptr<EdgedCurve3D> mesh) {
    const char* scope = "[BRepBuilder::update_line_mesh]";
    auto& model = QUARN_MODEL;
    auto& line = const_cast<Line3D&>(model.get(scope, model.lines_, id));
    if (!mesh) {
        throw OpenQuarnException{scope, " No mesh given"};
    }
    line.set_mesh(std::move(mesh));
    model.identifier_.unset_component_unique_vertices(id);
}
void BRepBuilder::update_surface_mesh(const uuid& id,
                                      std::unique_ptr<SurfaceMesh<3>> mesh) {
    const char* scope = "[BRepBuilder::update_surface_mesh]";
    auto& model = QUARN_MODEL;
    auto& surface =
        const_cast<Surface3D&>(model.get(scope, model.surfaces_, id));
    if (!mesh) {
        throw OpenQuarnException{scope, " No mesh given"};
    }
    surface.set_mesh(std::move(mesh));
    model.identifier_.unset_component_unique_vertices(id);
}
void BRepBuilder::update_block_mesh(const uuid& id,
                                    std::unique_ptr<SolidMesh<3>> mesh) {
    const char* scope = "[BRepBuilder::update_block_mesh]";
    auto& model = QUARN_MODEL;
    auto& block = const_cast<Block3D&>(model.get(scope, model.blocks_, id));
    if (!mesh) {
        throw OpenQuarnException{scope, " No mesh given"};
    }
    block.set_mesh(std::move(mesh));
    model.identifier_.unset_component_unique_vertices(id);
}

// The returned builder edits the component mesh directly; deletions through it leave the links
// unchanged unless update_component_mesh_vertices follows, as delete_component_mesh_vertices does.
std::unique_ptr<PointSetBuilder3D> BRepBuilder::corner_mesh_builder(
    const uuid& id) {
    auto& model = QUARN_MODEL;
    auto& corner = const_cast<Corner3D&>(
        model.get("[BRepBuilder::corner_mesh_builder]", model.corners_, id));
    return PointSetBuilder<3>::create(corner.modifiable_mesh());
}
std::unique_ptr<EdgedCurveBuilder3D> BRepBuilder::line_mesh_builder(
    const uuid& id) {
    auto& model = QUARN_MODEL;
    auto& line = const_cast<Line3D&>(
        model.get("[BRepBuilder::line_mesh_builder]", model.lines_, id));
    return EdgedCurveBuilder<3>::create(line.modifiable_mesh());
}
std::unique_ptr<SurfaceMeshBuilder<3>> BRepBuilder::surface_mesh_builder(
    const uuid& id) {
    auto& model = QUARN_MODEL;
    auto& surface = const_cast<Surface3D&>(
        model.get("[BRepBuilder::surface_mesh_builder]", model.surfaces_, id));
    return SurfaceMeshBuilder<3>::create(surface.modifiable_mesh());
}
std::unique_ptr<SolidMeshBuilder<3>> BRepBuilder::block_mesh_builder(
    const uuid& id) {
    auto& model = QUARN_MODEL;
    auto& block = const_cast<Block3D&>(
        model.get("[BRepBuilder::block_mesh_builder]", model.blocks_, id));
    return SolidMeshBuilder<3>::create(block.modifiable_mesh());
}

// Searches the stores from corners to blocks like BRep::component_mesh, and throws when none holds
// the id.
VertexSet& BRepBuilder::modifiable_component_mesh(const uuid& id) {
    auto& model = QUARN_MODEL;
    if (auto* corner = model.corners_.find(id)) {
        return corner->modifiable_mesh();
    }
    if (auto* line = model.lines_.find(id)) {
        return line->modifiable_mesh();
    }
    if (auto* surface = model.surfaces_.find(id)) {
        return surface->modifiable_mesh();
    }
    if (auto* block = model.blocks_.find(id)) {
        return block->modifiable_mesh();
    }
    throw OpenQuarnException{
        "[BRepBuilder::component_mesh_builder] Unknown "
        "component ",
        id.string()};
}

// NO_ID creates the mesh vertex without a link; any other value must be an existing unique vertex.
index_t BRepBuilder::create_component_mesh_vertex(const uuid& component,
                                                  const Point<3>& point,
                                                  index_t unique_vertex) {
    auto& model = QUARN_MODEL;
    model.check_component("[BRepBuilder::create_component_mesh_vertex]",
                          component);
    // Checked before the mesh changes, so a bad index, such as 5 when 3 unique vertices exist,
    // adds no vertex.
    if (unique_vertex != NO_ID &&
        unique_vertex >= model.identifier_.nb_unique_vertices()) {
        throw OpenQuarnException{
            "[BRepBuilder::create_component_mesh_vertex] Unique vertex ",
            unique_vertex, " does not exist"};
    }
    // A fresh mesh builder is made for each call, chosen by the recorded kind; the last branch is
    // blocks.
    const auto& type = model.types_.at(component);
    index_t v{NO_ID};
    if (type == Corner3D::component_type_static()) {
        v = corner_mesh_builder(component)->create_point(point);
    } else if (type == Line3D::component_type_static()) {
        v = line_mesh_builder(component)->create_point(point);
    } else if (type == Surface3D::component_type_static()) {
        v = surface_mesh_builder(component)->create_point(point);
    } else {
        v = block_mesh_builder(component)->create_point(point);
    }
    // The link records the model's kind and id with the index the mesh builder returned.
    if (unique_vertex != NO_ID) {
        model.identifier_.set_unique_vertex(
            ComponentMeshVertex{ComponentID{type, component}, v},
            unique_vertex);
    }
    return v;
}

// to_delete has one flag per mesh vertex; the builder's old-to-new map is handed to the identifier
// so links follow the renumbering, then returned to the caller.
std::vector<index_t> BRepBuilder::delete_component_mesh_vertices(
    const uuid& component, const std::vector<bool>& to_delete) {
    auto& mesh = modifiable_component_mesh(component);
    auto builder = MeshBuilderFactory::create(mesh);
    auto old_to_new = builder->delete_vertices(to_delete);
    QUARN_MODEL.identifier_.update_component_mesh_vertices(component,
                                                           old_to_new);
    return old_to_new;
}

// Flags start false, so a mesh that is neither a Graph nor a surface or solid mesh loses no
// vertex.
std::vector<index_t> BRepBuilder::delete_isolated_component_mesh_vertices(
    const uuid& component) {
    auto& mesh = modifiable_component_mesh(component);
    std::vector<bool> isolated(mesh.nb_vertices(), false);
    // For graphs the mesh's own isolation test is used.
    if (const auto* graph = dynamic_cast<const Graph*>(&mesh)) {
        for (index_t v = 0; v < graph->nb_vertices(); ++v) {
            isolated[v] = graph->is_vertex_isolated(v);
        }
    } else if (const auto* surface =
                   dynamic_cast<const SurfaceMesh<3>*>(&mesh)) {
        // Surface and solid vertices start isolated and are cleared when any polygon or polyhedron
        // uses them. Example: four vertices and one triangle (0, 1, 2) flag only vertex 3.
        isolated.assign(mesh.nb_vertices(), true);
        for (index_t p = 0; p < surface->nb_polygons(); ++p) {
            for (const auto v : surface->polygon_vertices(p)) {
                isolated[v] = false;
            }
        }
    } else if (const auto* solid = dynamic_cast<const SolidMesh<3>*>(&mesh)) {
        isolated.assign(mesh.nb_vertices(), true);
        for (index_t p = 0; p < solid->nb_polyhedra(); ++p) {
            for (const auto v : solid->polyhedron_vertices(p)) {
                isolated[v] = false;
            }
        }
    }
    return delete_component_mesh_vertices(component, isolated);
}

// Renumbers only the links, for callers who changed the mesh through a mesh builder; the component
// must exist.
void BRepBuilder::update_component_mesh_vertices(
    const uuid& component, absl::Span<const index_t> old_to_new) {
    auto& model = QUARN_MODEL;
    model.check_component("[BRepBuilder::update_component_mesh_vertices]",
                          component);
    model.identifier_.update_component_mesh_vertices(component, old_to_new);
}

// Unique vertex creation and deletion pass straight to the identifier.
index_t BRepBuilder::create_unique_vertex() {
    return QUARN_MODEL.identifier_.create_unique_vertex();
}

index_t BRepBuilder::create_unique_vertices(index_t nb) {
    return QUARN_MODEL.identifier_.create_unique_vertices(nb);
}

// The vertex index is checked against the component's mesh: on a mesh with 4 vertices, vertex 4
// throws.
void BRepBuilder::set_unique_vertex(const ComponentMeshVertex& component_vertex,
                                    index_t unique_vertex) {
    const char* scope = "[BRepBuilder::set_unique_vertex]";
    auto& model = QUARN_MODEL;
    const auto& id = component_vertex.component_id.id();
    model.check_component(scope, id);
    const auto nb_vertices = impl_->brep_.component_mesh(id).nb_vertices();
    if (component_vertex.vertex >= nb_vertices) {
        throw OpenQuarnException{scope,
                                 " The mesh of ",
                                 id.string(),
                                 " has no vertex ",
                                 component_vertex.vertex,
                                 " (it has ",
                                 nb_vertices,
                                 ")"};
    }
    // The component id is rebuilt from types_, so the kind given by the caller is replaced by the
    // recorded one.
    model.identifier_.set_unique_vertex(
        ComponentMeshVertex{ComponentID{model.types_.at(id), id},
                            component_vertex.vertex},
        unique_vertex);
}

// Only the component's existence is checked; the argument reaches the identifier as given.
void BRepBuilder::unset_unique_vertex(
    const ComponentMeshVertex& component_vertex) {
    auto& model = QUARN_MODEL;
    model.check_component("[BRepBuilder::unset_unique_vertex]",
                          component_vertex.component_id.id());
    model.identifier_.unset_unique_vertex(component_vertex);
}

std::vector<index_t> BRepBuilder::delete_isolated_unique_vertices() {
    return QUARN_MODEL.identifier_.delete_isolated_unique_vertices();
}

// Writes the same point into every linked mesh vertex, keeping them equal for BRep::point, which
// reads only the first; a unique vertex with no links changes nothing.
void BRepBuilder::set_point(index_t unique_vertex, const Point<3>& point) {
    auto& model = QUARN_MODEL;
    // A copy: the builders below do not touch the links, but the list
    // belongs to the identifier.
    const auto vertices =
        model.identifier_.component_mesh_vertices(unique_vertex);
    for (const auto& cmv : vertices) {
        const auto& id = cmv.component_id.id();
        const auto& type = cmv.component_id.type();
        // One mesh builder per linked vertex, chosen by the kind recorded in the link; the last
        // branch is blocks.
        if (type == Corner3D::component_type_static()) {
            corner_mesh_builder(id)->set_point(cmv.vertex, point);
        } else if (type == Line3D::component_type_static()) {
            line_mesh_builder(id)->set_point(cmv.vertex, point);
        } else if (type == Surface3D::component_type_static()) {
            surface_mesh_builder(id)->set_point(cmv.vertex, point);
        } else {
            block_mesh_builder(id)->set_point(cmv.vertex, point);
        }
    }
}

#undef QUARN_MODEL

}  // namespace quarn
