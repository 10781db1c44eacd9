// SPDX-License-Identifier: MIT
// The root of the builders: vertex creation and deletion, with the vertex
// attributes kept aligned.
#include "quarn/mesh/builder/vertex_set_builder.hpp"

#include "../index_checks.hpp"

namespace quarn {

VertexSetBuilder::VertexSetBuilder(VertexSet& mesh) : vertex_set_(mesh) {}
VertexSetBuilder::~VertexSetBuilder() = default;

index_t VertexSetBuilder::create_vertex() { return create_vertices(1); }

// Growing the vertex attribute manager by nb adds one element to every vertex attribute at once
// and returns the index of the first new vertex. For example, with 10 vertices and nb = 3,
// vertices 10, 11 and 12 are created and 10 is returned. With nb = 0 nothing is added and the
// current count is returned.
index_t VertexSetBuilder::create_vertices(index_t nb) {
    auto& manager = vertex_set_.vertex_attribute_manager();
    const auto first = manager.nb_elements();
    manager.resize(first + nb);
    return first;
}

std::vector<index_t> VertexSetBuilder::delete_vertices(
    const std::vector<bool>& to_delete) {
    auto& manager = vertex_set_.vertex_attribute_manager();
    detail::check_flags("[VertexSetBuilder::delete_vertices]", to_delete,
                        manager.nb_elements());
    // The mapping is built before the early return, so a call with no flag set still returns a
    // mapping and leaves the attributes untouched.
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    // Elements are remapped while the old vertex attributes still exist; only after that are the
    // flagged vertices removed from the manager.
    update_element_vertices(to_delete, old_to_new);
    manager.delete_elements(to_delete);
    return old_to_new;
}

// The base version does nothing with the flags or the mapping.
void VertexSetBuilder::update_element_vertices(
    const std::vector<bool>& /*to_delete*/,
    const std::vector<index_t>& /*old_to_new*/) {}

}  // namespace quarn
