// SPDX-License-Identifier: MIT
// The root of the mesh classes: a set of vertices with their attributes,
// and a type name that keys the builder factory.
#pragma once

#include <memory>
#include <string>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/mesh/mesh_export.hpp>

namespace quarn {

/// Vertices and their attribute manager; every mesh class derives from it.
class QUARN_MESH_API VertexSet {
public:
    virtual ~VertexSet();
    VertexSet(const VertexSet&) = delete;
    VertexSet& operator=(const VertexSet&) = delete;

    /// Name of the concrete mesh type ("TetrahedralSolid3D"): the key under
    /// which MeshBuilderFactory finds its builder.
    virtual std::string type_name() const = 0;
    /// Extension of the mesh type's native file ("qn_tso3d").
    virtual std::string native_extension() const = 0;

    index_t nb_vertices() const;
    /// Attributes of the vertices; they follow vertex creations and deletions.
    AttributeManager& vertex_attribute_manager() const;

protected:
    VertexSet();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
