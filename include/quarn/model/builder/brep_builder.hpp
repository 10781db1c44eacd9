// SPDX-License-Identifier: MIT
// The only way to edit a BRep: components, their meshes, relationships and
// unique vertices.
#pragma once

#include <memory>
#include <vector>

#include <absl/strings/string_view.h>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/mesh_builder_factory.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/model_mapping.hpp>

namespace quarn {

/// Edits a BRep. Every id given must name a component of the right kind in
/// the model: otherwise OpenQuarnException "[BRepBuilder::<method>] ...".
/// Unique vertices stay correct through the builder's own vertex
/// operations; after deleting component mesh vertices with a mesh builder,
/// pass the old-to-new mapping to update_component_mesh_vertices.
class QUARN_MODEL_API BRepBuilder {
public:
    explicit BRepBuilder(BRep& brep);
    ~BRepBuilder();
    BRepBuilder(const BRepBuilder&) = delete;
    BRepBuilder& operator=(const BRepBuilder&) = delete;

    static std::unique_ptr<BRepBuilder> create(BRep& brep);

    // Components. New components come last in model order, with an empty
    // mesh and an empty name.

    uuid add_corner();
    uuid add_line();
    /// A surface meshed by a TriangulatedSurface3D.
    uuid add_surface();
    /// A surface whose mesh has that type name ("PolygonalSurface3D",
    /// "TriangulatedSurface3D"); throws OpenQuarnException for another.
    uuid add_surface(absl::string_view mesh_type);
    /// A block meshed by a TetrahedralSolid3D.
    uuid add_block();
    /// A block whose mesh has that type name ("TetrahedralSolid3D",
    /// "HybridSolid3D"); throws OpenQuarnException for another.
    uuid add_block(absl::string_view mesh_type);
    /// A component of the given kind with exactly that id (used to restore
    /// saved models); throws OpenQuarnException if the id is in use, the
    /// kind unknown or the mesh type not one of that kind.
    void add_component(const ComponentID& component,
                       absl::string_view mesh_type);

    void set_corner_name(const uuid& id, absl::string_view name);
    void set_line_name(const uuid& id, absl::string_view name);
    void set_surface_name(const uuid& id, absl::string_view name);
    void set_block_name(const uuid& id, absl::string_view name);
    /// The name of a component of any kind.
    void set_component_name(const uuid& id, absl::string_view name);

    /// Removes the component, its relationships and the links of its mesh
    /// vertices; unique vertices left without vertices stay (see
    /// delete_isolated_unique_vertices). References to the component held
    /// by the caller dangle afterwards.
    void remove_corner(const uuid& id);
    void remove_line(const uuid& id);
    void remove_surface(const uuid& id);
    void remove_block(const uuid& id);

    /// One component per component of `other`, of the same kind, mesh type
    /// and name, with a new id and an empty mesh, appended in `other`'s
    /// model order; no relationship and no unique vertex. Returns, per
    /// component type ("Corner", "Line", "Surface", "Block"), the mapping
    /// from `other`'s ids to the new ones.
    ModelCopyMapping copy_components(const BRep& other);

    /// Adds, between the components that `mapping` (from copy_components)
    /// gives for those of `other`, every boundary and internal relationship
    /// of `other`. Throws OpenQuarnException naming a component of `other`
    /// that the mapping does not know.
    void copy_relationships(const BRep& other, const ModelCopyMapping& mapping);

    /// Makes the model an independent copy of `other`: same component ids,
    /// names and order, copies of the meshes with their attributes (a type
    /// the native files cannot store is left out with a warning), same
    /// relationships and unique vertices. Throws OpenQuarnException
    /// "[BRepBuilder::copy_brep] ..." unless the model has nothing in it.
    void copy_brep(const BRep& other);

    // Relationships. Adding one twice does nothing.

    void add_corner_line_boundary_relationship(const uuid& corner,
                                               const uuid& line);
    void add_line_surface_boundary_relationship(const uuid& line,
                                                const uuid& surface);
    void add_surface_block_boundary_relationship(const uuid& surface,
                                                 const uuid& block);
    void add_corner_surface_internal_relationship(const uuid& corner,
                                                  const uuid& surface);
    void add_line_surface_internal_relationship(const uuid& line,
                                                const uuid& surface);
    void add_corner_block_internal_relationship(const uuid& corner,
                                                const uuid& block);
    void add_line_block_internal_relationship(const uuid& line,
                                              const uuid& block);
    void add_surface_block_internal_relationship(const uuid& surface,
                                                 const uuid& block);
    /// Removes every relationship between the two components, in either
    /// direction; does nothing if there is none.
    void remove_relationship(const uuid& id0, const uuid& id1);

    // Meshes.

    /// Replace the component's mesh; the old mesh's vertices lose their
    /// unique vertices. Throws OpenQuarnException for a null mesh.
    void update_corner_mesh(const uuid& id, std::unique_ptr<PointSet3D> mesh);
    void update_line_mesh(const uuid& id, std::unique_ptr<EdgedCurve3D> mesh);
    void update_surface_mesh(const uuid& id,
                             std::unique_ptr<SurfaceMesh<3>> mesh);
    void update_block_mesh(const uuid& id, std::unique_ptr<SolidMesh<3>> mesh);

    /// Builders of the component meshes, of the mesh's own builder type
    /// (a TetrahedralSolidBuilder3D for a tetrahedral block, ...) as their
    /// base. Vertices they create have no unique vertex; vertices they
    /// delete must be reported with update_component_mesh_vertices.
    std::unique_ptr<PointSetBuilder3D> corner_mesh_builder(const uuid& id);
    std::unique_ptr<EdgedCurveBuilder3D> line_mesh_builder(const uuid& id);
    std::unique_ptr<SurfaceMeshBuilder<3>> surface_mesh_builder(const uuid& id);
    std::unique_ptr<SolidMeshBuilder<3>> block_mesh_builder(const uuid& id);
    /// The builder of any component's mesh as the mesh type's own builder
    /// class (TetrahedralSolidBuilder3D, PolygonalSurfaceBuilder3D, ...);
    /// throws OpenQuarnException if the mesh's builder is not a Builder.
    template <typename Builder>
    std::unique_ptr<Builder> component_mesh_builder(const uuid& id) {
        return MeshBuilderFactory::create_mesh_builder<Builder>(
            modifiable_component_mesh(id));
    }

    /// Appends a vertex at the point to the mesh of the component (of any
    /// kind) and links it to the unique vertex (none if NO_ID); returns the
    /// new vertex.
    index_t create_component_mesh_vertex(const uuid& component,
                                         const Point<3>& point,
                                         index_t unique_vertex = NO_ID);
    /// Deletes the flagged vertices of the component's mesh (no element may
    /// use them) and updates the unique vertices; returns the old-to-new
    /// mapping, NO_ID for deleted vertices.
    std::vector<index_t> delete_component_mesh_vertices(
        const uuid& component, const std::vector<bool>& to_delete);
    /// Deletes the vertices of the component's mesh that no element uses
    /// (for a corner: none) and updates the unique vertices; returns the
    /// old-to-new mapping.
    std::vector<index_t> delete_isolated_component_mesh_vertices(
        const uuid& component);
    /// Reports a deletion or renumbering made with a mesh builder (see
    /// VertexIdentifier::update_component_mesh_vertices).
    void update_component_mesh_vertices(const uuid& component,
                                        absl::Span<const index_t> old_to_new);

    // Unique vertices.

    index_t create_unique_vertex();
    /// Returns the first of the nb new unique vertices.
    index_t create_unique_vertices(index_t nb);
    /// Links the component mesh vertex to the unique vertex (replacing its
    /// previous link). Throws OpenQuarnException if the component is not in
    /// the model, its mesh has no such vertex or the unique vertex is out
    /// of range.
    void set_unique_vertex(const ComponentMeshVertex& component_vertex,
                           index_t unique_vertex);
    void unset_unique_vertex(const ComponentMeshVertex& component_vertex);
    /// Deletes the unique vertices without component mesh vertex; returns
    /// the old-to-new mapping.
    std::vector<index_t> delete_isolated_unique_vertices();
    /// Moves every component mesh vertex of the unique vertex to the point.
    void set_point(index_t unique_vertex, const Point<3>& point);

private:
    VertexSet& modifiable_component_mesh(const uuid& id);

    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
