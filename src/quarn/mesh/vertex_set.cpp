// SPDX-License-Identifier: MIT
// Vertex set: the vertex attribute manager shared by every mesh.
#include "quarn/mesh/vertex_set.hpp"

namespace quarn {

class VertexSet::Impl {
public:
    AttributeManager vertex_attributes;
};

// Not defaulted inline because Impl is incomplete in the header.
VertexSet::VertexSet() : impl_{std::make_unique<Impl>()} {}
VertexSet::~VertexSet() = default;

index_t VertexSet::nb_vertices() const {
    return impl_->vertex_attributes.nb_elements();
}

AttributeManager& VertexSet::vertex_attribute_manager() const {
    return impl_->vertex_attributes;
}

}  // namespace quarn
