// SPDX-License-Identifier: MIT
// Merging of solid meshes into one hybrid solid whose coincident vertices
// become one vertex, with the origins of its polyhedra and vertices.
#pragma once

#include <functional>
#include <memory>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <quarn/geometry/frame.hpp>
#include <quarn/mesh/hybrid_solid.hpp>

namespace quarn {

/// Merges a list of solid meshes into a new HybridSolid. Vertices closer
/// than the tolerance (see merge) become one vertex; merged vertices are
/// numbered in the order of each group's first vertex over the meshes in
/// order. Polyhedra are copied, never merged: merged polyhedron i is the
/// running index over the meshes in order. The meshes must outlive it.
template <index_t dimension>
class QUARN_MESH_API SolidMeshMerger {
public:
    /// Polyhedron polyhedron_id of input mesh mesh_id.
    struct PolyhedronOrigin {
        index_t mesh_id{NO_ID};
        index_t polyhedron_id{NO_ID};
    };
    /// Vertex vertex_id of input mesh mesh_id.
    struct VertexOrigin {
        index_t mesh_id{NO_ID};
        index_t vertex_id{NO_ID};
    };
    using PolyhedronOrigins = absl::InlinedVector<PolyhedronOrigin, 1>;
    using VertexOrigins = absl::InlinedVector<VertexOrigin, 8>;

    explicit SolidMeshMerger(
        absl::Span<const std::reference_wrapper<const SolidMesh<dimension>>>
            meshes);
    ~SolidMeshMerger();
    SolidMeshMerger(SolidMeshMerger&& other) noexcept;
    SolidMeshMerger& operator=(SolidMeshMerger&& other) noexcept;
    SolidMeshMerger(const SolidMeshMerger&) = delete;
    SolidMeshMerger& operator=(const SolidMeshMerger&) = delete;

    /// A new merged mesh with its polyhedron adjacencies: the first vertex
    /// not yet merged takes every unmerged vertex inside the ellipsoid the
    /// frame spans around it (as NNSearch::colocated_index_mapping). Carries
    /// the first mesh's attributes (see carried attributes below). Throws
    /// OpenQuarnException if the frame's directions are not a basis.
    std::unique_ptr<HybridSolid<dimension>> merge(
        const Frame<dimension>& tolerance);
    /// The same with the closed ball of radius epsilon; throws
    /// OpenQuarnException for a negative epsilon.
    std::unique_ptr<HybridSolid<dimension>> merge(double epsilon);
    // Carried attributes: the transferable vertex and polyhedron attributes
    // of the first mesh. A merged vertex takes the value of its first input
    // vertex (the default when that one is not of the first mesh); the
    // polyhedra of the other meshes take the default values.

    index_t nb_meshes() const;

    /// The polyhedra of the input meshes that merged polyhedron came from,
    /// from the last merge: always exactly one, since polyhedra are never
    /// merged (a polyhedron whose vertices collapsed stays, degenerate).
    /// Throws OpenQuarnException before the first merge or out of range.
    PolyhedronOrigins polyhedron_origins(index_t polyhedron) const;
    /// The input vertices that became the merged vertex, in input order
    /// (the first one gave it its position). Throws as polyhedron_origins.
    VertexOrigins vertex_origins(index_t vertex) const;
    /// The merged vertex of vertex vertex_id of input mesh mesh_id.
    index_t merged_vertex(const VertexOrigin& origin) const;
    /// The merged polyhedron of polyhedron polyhedron_id of mesh mesh_id.
    index_t merged_polyhedron(const PolyhedronOrigin& origin) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using SolidMeshMerger3D = SolidMeshMerger<3>;

}  // namespace quarn
