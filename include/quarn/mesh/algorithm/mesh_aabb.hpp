// SPDX-License-Identifier: MIT
// Bounding-box trees over the elements of meshes, and the distance functors
// that measure a point against a mesh's tetrahedra, triangles and edges.
#pragma once

#include <quarn/geometry/aabb.hpp>
#include <quarn/geometry/aabb_distances.hpp>
#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/solid_mesh.hpp>
#include <quarn/mesh/surface_mesh.hpp>

namespace quarn {

/// Tree over the boxes of the polyhedra: element i is polyhedron i.
QUARN_MESH_API AABBTree<3> create_aabb_tree(const SolidMesh<3>& mesh);

/// Tree over the boxes of the polygons: element i is polygon i.
template <index_t dimension>
QUARN_MESH_API AABBTree<dimension> create_aabb_tree(
    const SurfaceMesh<dimension>& mesh);

/// Tree over the boxes of the edges: element i is edge i.
template <index_t dimension>
QUARN_MESH_API AABBTree<dimension> create_aabb_tree(
    const EdgedCurve<dimension>& mesh);

/// Euclidean distance from a point to polyhedron i of a solid made of
/// tetrahedra only, for closest_element_box on create_aabb_tree(mesh).
/// The mesh must outlive the functor. Throws OpenQuarnException if a
/// polyhedron is not a tetrahedron.
QUARN_MESH_API DistanceToTetrahedron<3> distance_to_tetrahedra(
    const SolidMesh<3>& mesh);

/// Euclidean distance to polygon i of a surface made of triangles only; the
/// same conditions as distance_to_tetrahedra.
template <index_t dimension>
QUARN_MESH_API DistanceToTriangle<dimension> distance_to_triangles(
    const SurfaceMesh<dimension>& mesh);

/// Euclidean distance to edge i of the curve; the curve must outlive it.
template <index_t dimension>
QUARN_MESH_API DistanceToEdge<dimension> distance_to_edges(
    const EdgedCurve<dimension>& mesh);

/// Distance to edge i in the units of the frame's ellipsoid around the
/// query (at most 1: the edge reaches into it). Not a Euclidean bound: use
/// it on the edges of a box query (Ellipse::bounding_box), not to prune.
template <index_t dimension>
QUARN_MESH_API AnisotropicDistanceToEdge<dimension>
anisotropic_distance_to_edges(const EdgedCurve<dimension>& mesh,
                              const Frame<dimension>& axes);

/// The same for the triangles of a surface made of triangles only; throws
/// OpenQuarnException otherwise.
template <index_t dimension>
QUARN_MESH_API AnisotropicDistanceToTriangle<dimension>
anisotropic_distance_to_triangles(const SurfaceMesh<dimension>& mesh,
                                  const Frame<dimension>& axes);

}  // namespace quarn
