// SPDX-License-Identifier: MIT
// The root of the mesh builders: vertex creation and deletion, with the
// vertex attributes kept aligned.
#pragma once

#include <memory>
#include <vector>

#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

/// Creates and deletes the vertices of a mesh. Derived builders keep the
/// mesh's elements consistent with the vertex numbering.
class QUARN_MESH_API VertexSetBuilder {
public:
    virtual ~VertexSetBuilder();
    VertexSetBuilder(const VertexSetBuilder&) = delete;
    VertexSetBuilder& operator=(const VertexSetBuilder&) = delete;

    /// Appends one vertex (default attribute values); returns its index.
    index_t create_vertex();
    /// Appends nb vertices; returns the index of the first one.
    index_t create_vertices(index_t nb);
    /// Deletes the flagged vertices (one flag per vertex) and compacts the
    /// vertex attributes. Returns the old-to-new mapping, NO_ID for deleted
    /// vertices. Throws OpenQuarnException if the flag count differs from
    /// nb_vertices() or if an element still uses a flagged vertex.
    std::vector<index_t> delete_vertices(const std::vector<bool>& to_delete);

protected:
    explicit VertexSetBuilder(VertexSet& mesh);

private:
    /// Throws if an element uses a flagged vertex; then renumbers the
    /// element vertices with old_to_new. Meshes without elements do nothing.
    virtual void update_element_vertices(
        const std::vector<bool>& to_delete,
        const std::vector<index_t>& old_to_new);

    VertexSet& vertex_set_;
};

}  // namespace quarn
