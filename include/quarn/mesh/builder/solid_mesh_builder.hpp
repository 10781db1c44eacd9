// SPDX-License-Identifier: MIT
// Builders of solid meshes: polyhedra, adjacencies, vertex links and
// deletions that keep attributes, edges and facets aligned.
#pragma once

#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <quarn/mesh/builder/vertex_set_builder.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>

namespace quarn {

/// Edits a SolidMesh<dimension>.
template <index_t dimension>
class QUARN_MESH_API SolidMeshBuilder : public VertexSetBuilder {
public:
    ~SolidMeshBuilder() override;

    /// The builder registered for the mesh's type (see MeshBuilderFactory).
    static std::unique_ptr<SolidMeshBuilder> create(SolidMesh<dimension>& mesh);

    index_t create_point(const Point<dimension>& point);
    /// Moves vertex v; throws OpenQuarnException if it does not exist.
    void set_point(index_t v, const Point<dimension>& point);

    /// Appends a polyhedron given by its vertices and its facets (local
    /// vertex lists); the facets must be those of one of the four kinds, in
    /// their local order. Throws OpenQuarnException otherwise, for a missing
    /// vertex, or for a kind the mesh type does not accept.
    index_t create_polyhedron(
        absl::Span<const index_t> vertices,
        absl::Span<const std::vector<local_index_t>> facets);
    void reserve_polyhedra(index_t nb);
    /// This and the calls below throw OpenQuarnException for a polyhedron,
    /// facet, local vertex or vertex that does not exist.
    void set_polyhedron_adjacent(const PolyhedronFacet& facet,
                                 index_t adjacent);
    void unset_polyhedron_adjacent(const PolyhedronFacet& facet);
    /// Pairs the polyhedron facets made of the same vertices (facets shared
    /// by more than two polyhedra stay on the border).
    void compute_polyhedron_adjacencies();
    /// The same among the listed polyhedra only.
    void compute_polyhedron_adjacencies(absl::Span<const index_t> polyhedra);
    /// Deletes the flagged polyhedra (one flag per polyhedron), compacts
    /// their attributes, unsets adjacencies towards them, deletes the edges
    /// and facets no longer used; returns the old-to-new mapping.
    std::vector<index_t> delete_polyhedra(const std::vector<bool>& to_delete);
    /// Deletes the vertices used by no polyhedron; returns their mapping.
    std::vector<index_t> delete_isolated_vertices();
    /// Unlinks vertex v from its polyhedron: deletions then leave the link
    /// unset, polyhedra_around_vertex(v) is empty until it is associated.
    void disassociate_polyhedron_vertex_to_vertex(index_t v);
    void associate_polyhedron_vertex_to_vertex(
        const PolyhedronVertex& polyhedron_vertex, index_t v);

protected:
    explicit SolidMeshBuilder(SolidMesh<dimension>& mesh);

    index_t create_polyhedron_of_type(PolyhedronType type,
                                      absl::Span<const index_t> vertices);

private:
    virtual bool is_type_accepted(PolyhedronType type) const;
    void update_element_vertices(
        const std::vector<bool>& to_delete,
        const std::vector<index_t>& old_to_new) override;

    SolidMesh<dimension>& solid_;
};

/// Edits a TetrahedralSolid<dimension>: tetrahedra only.
template <index_t dimension>
class QUARN_MESH_API TetrahedralSolidBuilder
    : public SolidMeshBuilder<dimension> {
public:
    ~TetrahedralSolidBuilder() override;

    static std::unique_ptr<TetrahedralSolidBuilder> create(
        TetrahedralSolid<dimension>& mesh);

    index_t create_tetrahedron(const std::array<index_t, 4>& vertices);

protected:
    explicit TetrahedralSolidBuilder(TetrahedralSolid<dimension>& mesh);

private:
    bool is_type_accepted(PolyhedronType type) const override;
};

/// Edits a HybridSolid<dimension>.
template <index_t dimension>
class QUARN_MESH_API HybridSolidBuilder : public SolidMeshBuilder<dimension> {
public:
    ~HybridSolidBuilder() override;

    static std::unique_ptr<HybridSolidBuilder> create(
        HybridSolid<dimension>& mesh);

    index_t create_tetrahedron(const std::array<index_t, 4>& vertices);
    index_t create_hexahedron(const std::array<index_t, 8>& vertices);
    index_t create_prism(const std::array<index_t, 6>& vertices);
    index_t create_pyramid(const std::array<index_t, 5>& vertices);

protected:
    explicit HybridSolidBuilder(HybridSolid<dimension>& mesh);
};

using SolidMeshBuilder3D = SolidMeshBuilder<3>;
using TetrahedralSolidBuilder3D = TetrahedralSolidBuilder<3>;
using HybridSolidBuilder3D = HybridSolidBuilder<3>;

}  // namespace quarn
