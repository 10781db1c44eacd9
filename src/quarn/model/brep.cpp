// SPDX-License-Identifier: MIT
// Queries of BRep models: components, relationships, unique vertices.
#include "quarn/model/brep.hpp"

#include "brep_impl.hpp"

namespace quarn {
namespace {

// Each helper builds its ComponentType once, on first call, and returns a reference to that one
// object, so the filtering queries below need not rebuild it on every call.
const ComponentType& corner_type() {
    static const ComponentType type{Corner3D::component_type_static()};
    return type;
}
const ComponentType& line_type() {
    static const ComponentType type{Line3D::component_type_static()};
    return type;
}
const ComponentType& surface_type() {
    static const ComponentType type{Surface3D::component_type_static()};
    return type;
}

}  // namespace

// A new model starts with four empty stores, no types, no relationships and an identifier with no
// unique vertices.
BRep::BRep() : impl_{std::make_unique<Impl>()} {}
// Not defaulted inline because Impl is incomplete there.
BRep::~BRep() = default;
// The moved-from model is left with a null impl_, and every query here dereferences impl_, so such
// a model may only be assigned to or destroyed.
BRep::BRep(BRep&& other) noexcept = default;
BRep& BRep::operator=(BRep&& other) noexcept = default;

std::string BRep::type_name_static() { return "BRep"; }
std::string BRep::native_extension_static() { return "qn_brep"; }

// Each kind count is the size of that kind's own store.
index_t BRep::nb_corners() const { return impl_->corners_.size(); }
index_t BRep::nb_lines() const { return impl_->lines_.size(); }
index_t BRep::nb_surfaces() const { return impl_->surfaces_.size(); }
index_t BRep::nb_blocks() const { return impl_->blocks_.size(); }
// types_ has one entry per component of any kind, added and erased together with the store entry
// by the builder, so this equals the sum of the four kind counts.
index_t BRep::nb_components() const {
    return static_cast<index_t>(impl_->types_.size());
}

// Each range call builds a new list of pointers in store order, which is the order of addition,
// closed up when an earlier component is removed.
ComponentRange<Corner3D> BRep::corners() const {
    return impl_->corners_.range();
}
ComponentRange<Line3D> BRep::lines() const { return impl_->lines_.range(); }
ComponentRange<Surface3D> BRep::surfaces() const {
    return impl_->surfaces_.range();
}
ComponentRange<Block3D> BRep::blocks() const { return impl_->blocks_.range(); }

// The has_ queries of a kind search only that kind's store, so the id of a line gives false from
// has_corner.
bool BRep::has_corner(const uuid& id) const {
    return impl_->corners_.find(id) != nullptr;
}
bool BRep::has_line(const uuid& id) const {
    return impl_->lines_.find(id) != nullptr;
}
bool BRep::has_surface(const uuid& id) const {
    return impl_->surfaces_.find(id) != nullptr;
}
bool BRep::has_block(const uuid& id) const {
    return impl_->blocks_.find(id) != nullptr;
}
bool BRep::has_component(const uuid& id) const {
    return impl_->types_.contains(id);
}

// get throws with the scope, the kind and the id when the id is absent from this store, which also
// happens when it names a component of another kind.
const Corner3D& BRep::corner(const uuid& id) const {
    return impl_->get("[BRep::corner]", impl_->corners_, id);
}
const Line3D& BRep::line(const uuid& id) const {
    return impl_->get("[BRep::line]", impl_->lines_, id);
}
const Surface3D& BRep::surface(const uuid& id) const {
    return impl_->get("[BRep::surface]", impl_->surfaces_, id);
}
const Block3D& BRep::block(const uuid& id) const {
    return impl_->get("[BRep::block]", impl_->blocks_, id);
}

// The check throws for an unknown id, so the at() below always finds its entry.
ComponentID BRep::component_id(const uuid& id) const {
    impl_->check_component("[BRep::component_id]", id);
    return ComponentID{impl_->types_.at(id), id};
}

// Ids are unique across kinds because add_component refuses an id already in types_, so at most
// one store matches; stores are tried from corners to blocks, up to four lookups.
const VertexSet& BRep::component_mesh(const uuid& id) const {
    if (const auto* corner = impl_->corners_.find(id)) {
        return corner->mesh();
    }
    if (const auto* line = impl_->lines_.find(id)) {
        return line->mesh();
    }
    if (const auto* surface = impl_->surfaces_.find(id)) {
        return surface->mesh();
    }
    if (const auto* block = impl_->blocks_.find(id)) {
        return block->mesh();
    }
    throw OpenQuarnException{"[BRep::component_mesh] Unknown component ",
                             id.string()};
}

// Same search as component_mesh, returning the name instead of the mesh.
const std::string& BRep::component_name(const uuid& id) const {
    if (const auto* corner = impl_->corners_.find(id)) {
        return corner->name();
    }
    if (const auto* line = impl_->lines_.find(id)) {
        return line->name();
    }
    if (const auto* surface = impl_->surfaces_.find(id)) {
        return surface->name();
    }
    if (const auto* block = impl_->blocks_.find(id)) {
        return block->name();
    }
    throw OpenQuarnException{"[BRep::component_name] Unknown component ",
                             id.string()};
}

// relations throws if the id is not a component of this model and gives shared empty lists for one
// with no relationships, so a line with no corners yields an empty range.
ComponentRange<Corner3D> BRep::boundaries(const Line3D& line) const {
    // A line's boundaries hold only corners, since add_boundary checks both kinds before writing,
    // so each id is found in the corner store.
    const auto& r = impl_->relations("[BRep::boundaries]", line.id());
    return impl_->corners_.range(r.boundaries);
}
ComponentRange<Line3D> BRep::boundaries(const Surface3D& surface) const {
    const auto& r = impl_->relations("[BRep::boundaries]", surface.id());
    return impl_->lines_.range(r.boundaries);
}
ComponentRange<Surface3D> BRep::boundaries(const Block3D& block) const {
    const auto& r = impl_->relations("[BRep::boundaries]", block.id());
    return impl_->surfaces_.range(r.boundaries);
}
// A corner's incidences hold only lines: the corner-line boundary relationship is the only one
// that writes into a corner's incidences.
ComponentRange<Line3D> BRep::incidences(const Corner3D& corner) const {
    const auto& r = impl_->relations("[BRep::incidences]", corner.id());
    return impl_->lines_.range(r.incidences);
}
ComponentRange<Surface3D> BRep::incidences(const Line3D& line) const {
    const auto& r = impl_->relations("[BRep::incidences]", line.id());
    return impl_->surfaces_.range(r.incidences);
}
ComponentRange<Block3D> BRep::incidences(const Surface3D& surface) const {
    const auto& r = impl_->relations("[BRep::incidences]", surface.id());
    return impl_->blocks_.range(r.incidences);
}
// Counts every entry whatever its kind; unknown ids throw.
index_t BRep::nb_boundaries(const uuid& id) const {
    return static_cast<index_t>(
        impl_->relations("[BRep::nb_boundaries]", id).boundaries.size());
}
index_t BRep::nb_incidences(const uuid& id) const {
    return static_cast<index_t>(
        impl_->relations("[BRep::nb_incidences]", id).incidences.size());
}
// The answer is read from the boundary's incidences, so it is directional: with corner C bounding
// line L, is_boundary(C, L) is true but is_boundary(L, C) is false.
bool BRep::is_boundary(const uuid& boundary, const uuid& incident) const {
    const auto& list =
        impl_->relations("[BRep::is_boundary]", boundary).incidences;
    // Both ids must be components of the model, otherwise this throws instead of answering false.
    impl_->check_component("[BRep::is_boundary]", incident);
    return std::find(list.begin(), list.end(), incident) != list.end();
}

namespace {

/// The ids of a list that are of one kind, in list order.
std::vector<uuid> of_type(const std::vector<uuid>& ids,
                          const absl::flat_hash_map<uuid, ComponentType>& types,
                          const ComponentType& type) {
    // Keeps list order. Example: internals [L1, C1, S1, C2] filtered on the corner type give [C1,
    // C2].
    std::vector<uuid> result;
    for (const auto& id : ids) {
        // at() throws std::out_of_range for an id absent from types_; the builder removes a
        // component's relationships before erasing its type, so lists do not keep such ids.
        if (types.at(id) == type) {
            result.push_back(id);
        }
    }
    return result;
}

}  // namespace

// A surface's internals may mix corners and lines, so each internal query filters on one kind
// before the store lookup.
ComponentRange<Corner3D> BRep::internal_corners(
    const Surface3D& surface) const {
    const auto& r = impl_->relations("[BRep::internal_corners]", surface.id());
    return impl_->corners_.range(
        of_type(r.internals, impl_->types_, corner_type()));
}
ComponentRange<Line3D> BRep::internal_lines(const Surface3D& surface) const {
    const auto& r = impl_->relations("[BRep::internal_lines]", surface.id());
    return impl_->lines_.range(
        of_type(r.internals, impl_->types_, line_type()));
}
ComponentRange<Corner3D> BRep::internal_corners(const Block3D& block) const {
    const auto& r = impl_->relations("[BRep::internal_corners]", block.id());
    return impl_->corners_.range(
        of_type(r.internals, impl_->types_, corner_type()));
}
ComponentRange<Line3D> BRep::internal_lines(const Block3D& block) const {
    const auto& r = impl_->relations("[BRep::internal_lines]", block.id());
    return impl_->lines_.range(
        of_type(r.internals, impl_->types_, line_type()));
}
ComponentRange<Surface3D> BRep::internal_surfaces(const Block3D& block) const {
    const auto& r = impl_->relations("[BRep::internal_surfaces]", block.id());
    return impl_->surfaces_.range(
        of_type(r.internals, impl_->types_, surface_type()));
}
ComponentRange<Surface3D> BRep::embedding_surfaces(
    const Corner3D& corner) const {
    const auto& r = impl_->relations("[BRep::embedding_surfaces]", corner.id());
    return impl_->surfaces_.range(
        of_type(r.embeddings, impl_->types_, surface_type()));
}
// A corner can be internal to surfaces and to blocks, so its embeddings are filtered to keep only
// blocks here and only surfaces above.
ComponentRange<Block3D> BRep::embedding_blocks(const Corner3D& corner) const {
    const auto& r = impl_->relations("[BRep::embedding_blocks]", corner.id());
    return impl_->blocks_.range(
        of_type(r.embeddings, impl_->types_, Block3D::component_type_static()));
}
ComponentRange<Surface3D> BRep::embedding_surfaces(const Line3D& line) const {
    const auto& r = impl_->relations("[BRep::embedding_surfaces]", line.id());
    return impl_->surfaces_.range(
        of_type(r.embeddings, impl_->types_, surface_type()));
}
ComponentRange<Block3D> BRep::embedding_blocks(const Line3D& line) const {
    const auto& r = impl_->relations("[BRep::embedding_blocks]", line.id());
    return impl_->blocks_.range(
        of_type(r.embeddings, impl_->types_, Block3D::component_type_static()));
}
// No filtering is needed: the surface-block internal relationship is the only one that makes a
// surface internal, so all its embeddings are blocks.
ComponentRange<Block3D> BRep::embedding_blocks(const Surface3D& surface) const {
    const auto& r = impl_->relations("[BRep::embedding_blocks]", surface.id());
    return impl_->blocks_.range(r.embeddings);
}
// Counts all kinds together: a block with two internal corners and one internal line gives 3.
index_t BRep::nb_internals(const uuid& id) const {
    return static_cast<index_t>(
        impl_->relations("[BRep::nb_internals]", id).internals.size());
}
index_t BRep::nb_embeddings(const uuid& id) const {
    return static_cast<index_t>(
        impl_->relations("[BRep::nb_embeddings]", id).embeddings.size());
}
// Directional like is_boundary: read from the internal component's embeddings, and both ids must
// exist or this throws.
bool BRep::is_internal(const uuid& internal, const uuid& embedding) const {
    const auto& list =
        impl_->relations("[BRep::is_internal]", internal).embeddings;
    impl_->check_component("[BRep::is_internal]", embedding);
    return std::find(list.begin(), list.end(), embedding) != list.end();
}

const VertexIdentifier& BRep::vertex_identifier() const {
    return impl_->identifier_;
}
index_t BRep::nb_unique_vertices() const {
    return impl_->identifier_.nb_unique_vertices();
}
// The unique vertex queries pass straight to the identifier, with no checks of their own.
index_t BRep::unique_vertex(const ComponentMeshVertex& component_vertex) const {
    return impl_->identifier_.unique_vertex(component_vertex);
}
const std::vector<ComponentMeshVertex>& BRep::component_mesh_vertices(
    index_t unique_vertex) const {
    return impl_->identifier_.component_mesh_vertices(unique_vertex);
}
std::vector<ComponentMeshVertex> BRep::component_mesh_vertices(
    index_t unique_vertex, const ComponentType& type) const {
    return impl_->identifier_.component_mesh_vertices(unique_vertex, type);
}
std::vector<index_t> BRep::component_mesh_vertices(
    index_t unique_vertex, const uuid& component) const {
    return impl_->identifier_.component_mesh_vertices(unique_vertex, component);
}
bool BRep::has_component_mesh_vertices(index_t unique_vertex,
                                       const ComponentType& type) const {
    return impl_->identifier_.has_component_mesh_vertices(unique_vertex, type);
}

// Both lists are fetched from the identifier; the pairing itself is done by the free function of
// the same name, restricted to the given kind.
std::vector<ComponentMeshVertexPairs> BRep::component_mesh_vertex_pairs(
    index_t unique_vertex0,
    index_t unique_vertex1,
    const ComponentType& type) const {
    return quarn::component_mesh_vertex_pairs(
        component_mesh_vertices(unique_vertex0),
        component_mesh_vertices(unique_vertex1), type);
}

// One list per unique vertex, in span order, each copied out of the identifier before the free
// function combines them.
std::vector<ComponentMeshVertexTuples> BRep::component_mesh_vertex_generic(
    absl::Span<const index_t> unique_vertices,
    const ComponentType& type) const {
    std::vector<std::vector<ComponentMeshVertex>> lists;
    lists.reserve(unique_vertices.size());
    for (const auto unique_vertex : unique_vertices) {
        lists.push_back(component_mesh_vertices(unique_vertex));
    }
    return quarn::component_mesh_vertex_generic(lists, type);
}

namespace {

// Picks the store from the kind recorded in the component id; the mesh vertex index is used as it
// stands.
const Point<3>& mesh_point(const BRep& brep, const ComponentMeshVertex& cmv) {
    const auto& id = cmv.component_id.id();
    const auto& type = cmv.component_id.type();
    if (type == Corner3D::component_type_static()) {
        return brep.corner(id).mesh().point(cmv.vertex);
    }
    if (type == Line3D::component_type_static()) {
        return brep.line(id).mesh().point(cmv.vertex);
    }
    if (type == Surface3D::component_type_static()) {
        return brep.surface(id).mesh().point(cmv.vertex);
    }
    // Any kind other than the three tested is read as a block; block() throws if the id is not
    // one.
    return brep.block(id).mesh().point(cmv.vertex);
}

}  // namespace

// Reads only the first linked mesh vertex; BRepBuilder::set_point writes one point to every linked
// mesh vertex, which keeps them equal.
Point<3> BRep::point(index_t unique_vertex) const {
    const auto& vertices = component_mesh_vertices(unique_vertex);
    // A unique vertex with no links has no position, so this throws rather than return a default
    // point.
    if (vertices.empty()) {
        throw OpenQuarnException{"[BRep::point] Unique vertex ", unique_vertex,
                                 " has no component mesh vertex"};
    }
    return mesh_point(*this, vertices.front());
}

// Spans every vertex of every component mesh, including vertices linked to no unique vertex; with
// no components the default-constructed box is returned.
BoundingBox<3> BRep::bounding_box() const {
    BoundingBox<3> box;
    const auto add = [&box](const auto& mesh) {
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            box.add_point(mesh.point(v));
        }
    };
    for (const auto& corner : corners()) {
        add(corner.mesh());
    }
    for (const auto& line : lines()) {
        add(line.mesh());
    }
    for (const auto& surface : surfaces()) {
        add(surface.mesh());
    }
    for (const auto& block : blocks()) {
        add(block.mesh());
    }
    return box;
}

}  // namespace quarn
