// SPDX-License-Identifier: MIT
// Boundary-representation models: corners, lines, surfaces and blocks with
// their meshes, their relationships and their unique vertices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/model/block.hpp>
#include <quarn/model/component_range.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/model/vertex_identifier.hpp>

namespace quarn {

/// A 3D model made of components, each with its own mesh:
/// - corners (point sets), lines (edged curves), surfaces (surface meshes),
///   blocks (solid meshes), listed in model order (creation order);
/// - boundary relationships: corners bound lines, lines bound surfaces,
///   surfaces bound blocks; the other way round a component is incident to
///   its boundaries' incidences (`incidences`);
/// - internal relationships: corners and lines inside a surface, corners,
///   lines and surfaces inside a block (`internal_*`); the other way round
///   the embedding surfaces and blocks (`embedding_*`);
/// - unique vertices (VertexIdentifier) linking the component mesh vertices
///   that stand for the same point.
/// Relationship queries list components in the order the relationships
/// were added. Look-ups of an unknown id throw OpenQuarnException
/// "[BRep::<method>] ...". Edited only through BRepBuilder; movable, not
/// copyable.
class QUARN_MODEL_API BRep {
public:
    BRep();
    ~BRep();
    BRep(BRep&& other) noexcept;
    BRep& operator=(BRep&& other) noexcept;
    BRep(const BRep&) = delete;
    BRep& operator=(const BRep&) = delete;

    static std::string type_name_static();
    /// Extension of the native file ("qn_brep").
    static std::string native_extension_static();

    index_t nb_corners() const;
    index_t nb_lines() const;
    index_t nb_surfaces() const;
    index_t nb_blocks() const;
    /// Number of components of all four kinds.
    index_t nb_components() const;

    /// Components in model order.
    ComponentRange<Corner3D> corners() const;
    ComponentRange<Line3D> lines() const;
    ComponentRange<Surface3D> surfaces() const;
    ComponentRange<Block3D> blocks() const;

    bool has_corner(const uuid& id) const;
    bool has_line(const uuid& id) const;
    bool has_surface(const uuid& id) const;
    bool has_block(const uuid& id) const;
    bool has_component(const uuid& id) const;
    /// Throw OpenQuarnException "[BRep::corner] Unknown corner <id>" (and
    /// likewise) if the model has no such component.
    const Corner3D& corner(const uuid& id) const;
    const Line3D& line(const uuid& id) const;
    const Surface3D& surface(const uuid& id) const;
    const Block3D& block(const uuid& id) const;
    /// Kind and id of any component; throws OpenQuarnException if unknown.
    ComponentID component_id(const uuid& id) const;
    /// The mesh of any component as its base class.
    const VertexSet& component_mesh(const uuid& id) const;
    /// The name of any component.
    const std::string& component_name(const uuid& id) const;

    // Boundary relationships (the component given must belong to the
    // model; an unknown id throws).

    /// The corners bounding a line (usually its two ends).
    ComponentRange<Corner3D> boundaries(const Line3D& line) const;
    /// The lines bounding a surface.
    ComponentRange<Line3D> boundaries(const Surface3D& surface) const;
    /// The surfaces bounding a block.
    ComponentRange<Surface3D> boundaries(const Block3D& block) const;
    /// The lines bounded by a corner.
    ComponentRange<Line3D> incidences(const Corner3D& corner) const;
    /// The surfaces bounded by a line.
    ComponentRange<Surface3D> incidences(const Line3D& line) const;
    /// The blocks bounded by a surface (one or two).
    ComponentRange<Block3D> incidences(const Surface3D& surface) const;
    index_t nb_boundaries(const uuid& id) const;
    index_t nb_incidences(const uuid& id) const;
    /// Whether `boundary` bounds `incident`.
    bool is_boundary(const uuid& boundary, const uuid& incident) const;

    // Internal relationships.

    ComponentRange<Corner3D> internal_corners(const Surface3D& surface) const;
    ComponentRange<Line3D> internal_lines(const Surface3D& surface) const;
    ComponentRange<Corner3D> internal_corners(const Block3D& block) const;
    ComponentRange<Line3D> internal_lines(const Block3D& block) const;
    ComponentRange<Surface3D> internal_surfaces(const Block3D& block) const;
    ComponentRange<Surface3D> embedding_surfaces(const Corner3D& corner) const;
    ComponentRange<Block3D> embedding_blocks(const Corner3D& corner) const;
    ComponentRange<Surface3D> embedding_surfaces(const Line3D& line) const;
    ComponentRange<Block3D> embedding_blocks(const Line3D& line) const;
    ComponentRange<Block3D> embedding_blocks(const Surface3D& surface) const;
    index_t nb_internals(const uuid& id) const;
    index_t nb_embeddings(const uuid& id) const;
    /// Whether `internal` lies inside `embedding`.
    bool is_internal(const uuid& internal, const uuid& embedding) const;

    // Unique vertices (see VertexIdentifier).

    const VertexIdentifier& vertex_identifier() const;
    index_t nb_unique_vertices() const;
    index_t unique_vertex(const ComponentMeshVertex& component_vertex) const;
    const std::vector<ComponentMeshVertex>& component_mesh_vertices(
        index_t unique_vertex) const;
    std::vector<ComponentMeshVertex> component_mesh_vertices(
        index_t unique_vertex, const ComponentType& type) const;
    std::vector<index_t> component_mesh_vertices(index_t unique_vertex,
                                                 const uuid& component) const;
    bool has_component_mesh_vertices(index_t unique_vertex,
                                     const ComponentType& type) const;
    /// component_mesh_vertex_pairs of the two unique vertices' component
    /// mesh vertices.
    std::vector<ComponentMeshVertexPairs> component_mesh_vertex_pairs(
        index_t unique_vertex0,
        index_t unique_vertex1,
        const ComponentType& type) const;
    /// component_mesh_vertex_generic of the unique vertices' component mesh
    /// vertices.
    std::vector<ComponentMeshVertexTuples> component_mesh_vertex_generic(
        absl::Span<const index_t> unique_vertices,
        const ComponentType& type) const;
    /// Position of a unique vertex: that of its first component mesh
    /// vertex. Throws OpenQuarnException if it has none.
    Point<3> point(index_t unique_vertex) const;

    /// Box of every component mesh vertex.
    BoundingBox<3> bounding_box() const;

private:
    friend class BRepBuilder;

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
