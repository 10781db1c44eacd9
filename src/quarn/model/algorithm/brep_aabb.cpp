// SPDX-License-Identifier: MIT
// Bounding-box trees over the line and surface meshes of a model, built
// with the mesh layer's per-mesh trees.
#include "quarn/model/algorithm/brep_aabb.hpp"

#include <quarn/mesh/algorithm/mesh_aabb.hpp>

namespace quarn {
namespace {

template <typename Range>
absl::flat_hash_map<uuid, AABBTree<3>> component_trees(
    const Range& components) {
    absl::flat_hash_map<uuid, AABBTree<3>> trees;
    trees.reserve(components.size());
    for (const auto& component : components) {
        trees.emplace(component.id(), create_aabb_tree(component.mesh()));
    }
    return trees;
}

}  // namespace

absl::flat_hash_map<uuid, AABBTree<3>> create_line_meshes_aabb_trees(
    const BRep& brep) {
    return component_trees(brep.lines());
}

absl::flat_hash_map<uuid, AABBTree<3>> create_surface_meshes_aabb_trees(
    const BRep& brep) {
    return component_trees(brep.surfaces());
}

}  // namespace quarn
