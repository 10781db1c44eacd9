// SPDX-License-Identifier: MIT
// Bounding-box trees over the meshes of a model's lines and surfaces, one
// tree per component, keyed by the component's id.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <quarn/geometry/aabb.hpp>
#include <quarn/model/brep.hpp>

namespace quarn {

/// One tree per line of the model, keyed by the line's id: element i of a
/// tree is edge i of that line's mesh, so the tree answers queries with
/// distance_to_edges or anisotropic_distance_to_edges of the line's mesh
/// (mesh/algorithm/mesh_aabb.hpp). A line without edge has an empty tree.
/// The trees copy the edge boxes: they stay valid, but stale, if the
/// model is edited afterwards.
QUARN_MODEL_API absl::flat_hash_map<uuid, AABBTree<3>>
create_line_meshes_aabb_trees(const BRep& brep);

/// One tree per surface of the model, keyed by the surface's id: element i
/// of a tree is polygon i of that surface's mesh (distance_to_triangles or
/// anisotropic_distance_to_triangles for a triangulated surface). A surface
/// without polygon has an empty tree.
QUARN_MODEL_API absl::flat_hash_map<uuid, AABBTree<3>>
create_surface_meshes_aabb_trees(const BRep& brep);

}  // namespace quarn
