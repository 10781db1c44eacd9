// Vertex set and its builder: the vertex attribute manager shared by every
// mesh, and vertex creation and deletion.
#include "quarn/mesh/vertex_set.hpp"

#include <quarn/mesh/builder/vertex_set_builder.hpp>

#include "mesh_points.hpp"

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

VertexSetBuilder::VertexSetBuilder(VertexSet& mesh) : vertex_set_(mesh) {}
VertexSetBuilder::~VertexSetBuilder() = default;

index_t VertexSetBuilder::create_vertex() { return create_vertices(1); }

index_t VertexSetBuilder::create_vertices(index_t nb) {
    auto& manager = vertex_set_.impl_->vertex_attributes;
    const auto first = manager.nb_elements();
    manager.resize(first + nb);
    return first;
}

std::vector<index_t> VertexSetBuilder::delete_vertices(
    const std::vector<bool>& to_delete) {
    auto& manager = vertex_set_.impl_->vertex_attributes;
    detail::check_flags("[VertexSetBuilder::delete_vertices]", to_delete,
                        manager.nb_elements());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    update_element_vertices(to_delete, old_to_new);
    manager.delete_elements(to_delete);
    return old_to_new;
}

void VertexSetBuilder::update_element_vertices(
    const std::vector<bool>& /*to_delete*/,
    const std::vector<index_t>& /*old_to_new*/) {}

}  // namespace quarn
