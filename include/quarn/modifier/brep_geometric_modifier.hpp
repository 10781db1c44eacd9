// SPDX-License-Identifier: MIT
// Conformal refinement of the tetrahedral blocks of a BRep: splits of block
// edges, facets and tetrahedra that carry over to every component sharing
// them.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/geometry/point.hpp>
#include <quarn/mesh/mesh_element.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/modifier/modifier_export.hpp>

namespace quarn {

class BRepBuilder;

/// What BRepGeometricModifier::clean removed from the block meshes.
struct CleanedTetrahedra {
    /// For each block that lost tetrahedra, the old-to-new mapping of its
    /// polyhedra: NO_ID for a removed one.
    absl::flat_hash_map<uuid, std::vector<index_t>> old_to_new;
    /// Number of tetrahedra removed from all blocks.
    index_t nb_removed{0};
};

/// Splits the elements of a BRep's blocks at a point and keeps the model
/// conformal. An element is identified across components by its unique
/// vertices: a split of a block edge, facet or tetrahedron splits every line
/// edge, surface triangle and block tetrahedron (of any block) whose unique
/// vertices include those of the split element, and the point becomes ONE
/// new unique vertex with one new vertex in each component involved. Each
/// element is replaced by one copy per split-element vertex it has, in
/// which that vertex is replaced by the new one: copies keep the corner
/// order (so the orientation) and the assignable attributes of the element
/// they replace, and the new vertex gets the interpolable vertex attributes
/// interpolated at the point.
///
/// Block tetrahedra are never edited in place: their copies are appended to
/// the block mesh and the replaced ones report inactive until clean()
/// removes them. Meanwhile the block meshes stay walkable: the new
/// tetrahedra are adjacent to their neighbours and the replaced ones to
/// nothing, and no vertex is linked to a replaced one. Surface triangles and
/// line edges are replaced in place: the first copy takes the element's
/// index, the others are appended, adjacencies of the surfaces are updated.
///
/// A split is refused (OpenQuarnException "[BRepGeometricModifier::<split>]
/// ...", nothing changed) when the block is not in the model, an index is
/// beyond the block mesh, the element is not one of an active tetrahedron,
/// one of its vertices has no unique vertex or two share one, an element to
/// split is not a tetrahedron or a triangle (a hexahedron of a hybrid block,
/// a quadrangle of a polygonal surface), the point is not finite, or the point
/// would make a copy flat or inverted: a copy tetrahedron whose signed volume
/// has not the strict sign of the one it replaces, a copy triangle whose normal
/// does not point to the side of the replaced one's (degenerate elements
/// are not checked). So the point of an edge or facet split may lie off the
/// element (projected on a curved surface, say) but not beyond its star.
///
/// Blocks may be tetrahedral or hybrid solids, surfaces triangulated or
/// polygonal, as long as the elements a split reaches are simplices.
/// The modifier indexes the elements of the components it touches: between
/// construction (or the last clean) and the next clean, edit those meshes
/// only through it. Construct it with the builder of the same model. Call
/// clean() before the modifier is destroyed, else the replaced tetrahedra
/// stay in the block meshes.
class QUARN_MODIFIER_API BRepGeometricModifier {
public:
    BRepGeometricModifier(BRep& brep, BRepBuilder& builder);
    ~BRepGeometricModifier();
    BRepGeometricModifier(const BRepGeometricModifier&) = delete;
    BRepGeometricModifier& operator=(const BRepGeometricModifier&) = delete;

    /// Whether polyhedron `tetrahedron` of the block mesh is in use: false
    /// once a split replaced it, until clean() removes it. Throws
    /// OpenQuarnException for a block not in the model or an index beyond
    /// the block mesh.
    bool is_tetrahedron_active(const Block3D& block, index_t tetrahedron) const;

    /// Splits the edge of the block mesh joining the two block vertices (an
    /// edge of an active tetrahedron) at the point, and with it every line
    /// edge, surface triangle and tetrahedron on the same two unique
    /// vertices. Returns the new unique vertex.
    index_t split_edge(const Block3D& block,
                       const std::array<index_t, 2>& edge_vertices,
                       const Point<3>& point);
    /// Splits the facet of an active tetrahedron (facet f is opposite local
    /// vertex f) at the point into three, with the surface triangles and the
    /// tetrahedra on the other side (in any block) on the same three unique
    /// vertices. Returns the new unique vertex.
    index_t split_facet(const Block3D& block,
                        const PolyhedronFacet& facet,
                        const Point<3>& point);
    /// Splits an active tetrahedron at the point into four. Returns the new
    /// unique vertex.
    index_t split_tetrahedron(const Block3D& block,
                              index_t tetrahedron,
                              const Point<3>& point);

    /// Deletes the replaced tetrahedra from the block meshes, recomputes the
    /// adjacencies of the blocks that lost some and forgets the modifier's
    /// indexes; returns the mappings of the polyhedra. Vertices and unique
    /// vertices are kept (no split leaves one unused).
    CleanedTetrahedra clean();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
