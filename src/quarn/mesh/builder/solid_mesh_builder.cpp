// SPDX-License-Identifier: MIT
// Builders of solid meshes: polyhedra, adjacencies, vertex links, and the
// deletions that keep attributes, edges and facets aligned; the tetrahedral
// and hybrid builders choose the polyhedron kinds they accept.
#include "quarn/mesh/builder/solid_mesh_builder.hpp"

#include <algorithm>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>

#include "../solid_mesh_impl.hpp"

namespace quarn {
namespace {

// Gives the name used in the rejection message. Any value not listed falls through to "pyramid".
const char* type_label(PolyhedronType type) {
    switch (type) {
        case PolyhedronType::tetrahedron:
            return "tetrahedron";
        case PolyhedronType::hexahedron:
            return "hexahedron";
        case PolyhedronType::prism:
            return "prism";
        default:
            return "pyramid";
    }
}

}  // namespace

template <index_t dimension>
SolidMeshBuilder<dimension>::SolidMeshBuilder(SolidMesh<dimension>& mesh)
    : VertexSetBuilder{mesh}, solid_(mesh) {}
template <index_t dimension>
SolidMeshBuilder<dimension>::~SolidMeshBuilder() = default;

// Defers to the mesh builder factory instead of constructing a SolidMeshBuilder directly, so the
// returned builder depends on what the factory has registered.
template <index_t dimension>
std::unique_ptr<SolidMeshBuilder<dimension>>
SolidMeshBuilder<dimension>::create(SolidMesh<dimension>& mesh) {
    return MeshBuilderFactory::create_mesh_builder<SolidMeshBuilder>(mesh);
}

QUARN_DEFINE_POINT_BUILDER(SolidMeshBuilder, solid_)

template <index_t dimension>
bool SolidMeshBuilder<dimension>::is_type_accepted(
    PolyhedronType /*type*/) const {
    return true;
}

// Recognizes the shape by comparing the vertex count, the facet count and each facet's local
// vertex list with each SHAPES entry in turn. The index of the first match is cast to
// PolyhedronType, so SHAPES must follow the enum's order. Facets must match exactly, in the same
// order and from the same starting vertex; a rotated facet list matches nothing and throws.
template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_polyhedron(
    absl::Span<const index_t> vertices,
    absl::Span<const std::vector<local_index_t>> facets) {
    for (local_index_t t = 0; t < detail::SHAPES.size(); ++t) {
        const auto& s = detail::SHAPES[t];
        if (s.nb_vertices != vertices.size() || s.nb_facets != facets.size()) {
            continue;
        }
        bool same{true};
        // The loop stops at the first facet that differs. The size test runs first, so std::equal
        // only runs on facets of the expected size.
        for (local_index_t f = 0; f < s.nb_facets && same; ++f) {
            same = facets[f].size() == s.facet_sizes[f] &&
                   std::equal(facets[f].begin(), facets[f].end(),
                              s.facets[f].begin());
        }
        if (same) {
            return create_polyhedron_of_type(static_cast<PolyhedronType>(t),
                                             vertices);
        }
    }
    throw OpenQuarnException{
        "[SolidMeshBuilder::create_polyhedron] The facets do not describe a "
        "tetrahedron, hexahedron, prism or pyramid in the local order of the "
        "library."};
}

// The type and every vertex index are checked before any array grows, so a throw leaves the mesh
// unchanged. Storage is flat: the vertices and one adjacent slot per facet are appended, and
// vertex_offsets and facet_offsets each gain the new end. Polyhedron p therefore spans
// [offsets[p], offsets[p+1]) in each array.
template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_polyhedron_of_type(
    PolyhedronType type, absl::Span<const index_t> vertices) {
    if (!is_type_accepted(type)) {
        throw OpenQuarnException{"[SolidMeshBuilder::create_polyhedron] A ",
                                 solid_.type_name(), " cannot hold a ",
                                 type_label(type), "."};
    }
    const auto nb_vertices = solid_.nb_vertices();
    for (const auto v : vertices) {
        detail::check_index("[SolidMeshBuilder::create_polyhedron]", "Vertex",
                            v, nb_vertices);
    }
    auto& impl = *solid_.impl_;
    const auto& s = detail::shape(type);
    // The span length must match the shape. The typed create_* methods fix it through their array
    // sizes, and create_polyhedron through shape matching.
    QUARN_ASSERT(vertices.size() == s.nb_vertices);
    // The new id is the count before the append: with 3 polyhedra the new one is 3.
    const auto polyhedron = impl.nb_polyhedra();
    impl.vertices.insert(impl.vertices.end(), vertices.begin(), vertices.end());
    impl.vertex_offsets.push_back(static_cast<index_t>(impl.vertices.size()));
    // Adds one NO_ID adjacent per facet, e.g. 4 entries for a shape with 4 facets. They stay NO_ID
    // until adjacencies are set or computed.
    impl.adjacents.resize(impl.adjacents.size() + s.nb_facets, NO_ID);
    impl.facet_offsets.push_back(static_cast<index_t>(impl.adjacents.size()));
    impl.types.push_back(type);
    // A vertex takes this corner as its link only if it has no link yet, so earlier links are
    // kept.
    for (local_index_t k = 0; k < s.nb_vertices; ++k) {
        impl.links.link_if_unlinked(vertices[k],
                                    PolyhedronVertex{polyhedron, k});
    }
    impl.polyhedron_attributes.resize(polyhedron + 1);
    // The edge and facet structures are extended only if at least one of them has been built.
    if (impl.edges || impl.facets) {
        impl.add_edges_and_facets(polyhedron, nb_vertices);
    }
    return polyhedron;
}

// Assumes 4 vertices and 4 facets per polyhedron. Larger polyhedra grow the arrays as they are
// added, and only capacity changes here.
template <index_t dimension>
void SolidMeshBuilder<dimension>::reserve_polyhedra(index_t nb) {
    auto& impl = *solid_.impl_;
    impl.types.reserve(impl.types.size() + nb);
    impl.vertex_offsets.reserve(impl.vertex_offsets.size() + nb);
    impl.facet_offsets.reserve(impl.facet_offsets.size() + nb);
    impl.vertices.reserve(impl.vertices.size() + 4 * size_t{nb});
    impl.adjacents.reserve(impl.adjacents.size() + 4 * size_t{nb});
    impl.polyhedron_attributes.reserve(impl.nb_polyhedra() + nb);
}

// The write is one-sided: the neighbour's matching facet is left unchanged. Like every adjacency
// writer here, it marks adjacencies as set.
template <index_t dimension>
void SolidMeshBuilder<dimension>::set_polyhedron_adjacent(
    const PolyhedronFacet& facet, index_t adjacent) {
    auto& impl = *solid_.impl_;
    impl.check_facet("[SolidMeshBuilder::set_polyhedron_adjacent]", facet);
    detail::check_index("[SolidMeshBuilder::set_polyhedron_adjacent]",
                        "Polyhedron", adjacent, impl.nb_polyhedra());
    // Facet f of polyhedron p is stored at facet_offsets[p] + f.
    impl.adjacents[impl.facet_offsets[facet.polyhedron_id] + facet.facet_id] =
        adjacent;
    impl.adjacencies_are_set = true;
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::unset_polyhedron_adjacent(
    const PolyhedronFacet& facet) {
    auto& impl = *solid_.impl_;
    impl.check_facet("[SolidMeshBuilder::unset_polyhedron_adjacent]", facet);
    impl.adjacents[impl.facet_offsets[facet.polyhedron_id] + facet.facet_id] =
        NO_ID;
    impl.adjacencies_are_set = true;
}

// Builds the id list 0..n-1 and runs the same computation as the subset overload.
template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies() {
    std::vector<index_t> all(solid_.nb_polyhedra());
    for (index_t p = 0; p < all.size(); ++p) {
        all[p] = p;
    }
    solid_.impl_->compute_adjacencies(all, solid_.nb_vertices());
    solid_.impl_->adjacencies_are_set = true;
}

// Every id is checked first, so a bad id throws before any adjacency is computed.
template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies(
    absl::Span<const index_t> polyhedra) {
    for (const auto p : polyhedra) {
        detail::check_index(
            "[SolidMeshBuilder::compute_polyhedron_adjacencies]", "Polyhedron",
            p, solid_.nb_polyhedra());
    }
    solid_.impl_->compute_adjacencies(polyhedra, solid_.nb_vertices());
    solid_.impl_->adjacencies_are_set = true;
}

// Compacts all flat arrays in one forward pass. Each write index stays at or below its read index,
// so kept data moves down in place. Adjacents of kept facets are renumbered through old_to_new, so
// a facet that faced a deleted polyhedron becomes NO_ID.
template <index_t dimension>
std::vector<index_t> SolidMeshBuilder<dimension>::delete_polyhedra(
    const std::vector<bool>& to_delete) {
    auto& impl = *solid_.impl_;
    detail::check_flags("[SolidMeshBuilder::delete_polyhedra]", to_delete,
                        impl.nb_polyhedra());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    index_t next_vertex{0};
    index_t next_facet{0};
    index_t next{0};
    for (index_t p = 0; p < old_to_new.size(); ++p) {
        if (old_to_new[p] == NO_ID) {
            continue;
        }
        for (auto c = impl.vertex_offsets[p]; c < impl.vertex_offsets[p + 1];
             ++c) {
            impl.vertices[next_vertex++] = impl.vertices[c];
        }
        for (auto f = impl.facet_offsets[p]; f < impl.facet_offsets[p + 1];
             ++f) {
            const auto adjacent = impl.adjacents[f];
            impl.adjacents[next_facet++] =
                adjacent == NO_ID ? NO_ID : old_to_new[adjacent];
        }
        // next is incremented before the offsets are written at next, so the first kept polyhedron
        // with 4 vertices sets vertex_offsets[1] to 4. Entry 0 is left as it was.
        impl.types[next] = impl.types[p];
        ++next;
        impl.vertex_offsets[next] = next_vertex;
        impl.facet_offsets[next] = next_facet;
    }
    impl.vertices.resize(next_vertex);
    impl.adjacents.resize(next_facet);
    impl.types.resize(next);
    impl.vertex_offsets.resize(next + 1);
    impl.facet_offsets.resize(next + 1);
    impl.polyhedron_attributes.delete_elements(to_delete);
    // The links get the map and a walk over every remaining corner (p, k) together with the vertex
    // it holds.
    impl.links.update_after_deletion(old_to_new, [&impl](auto visit) {
        for (index_t p = 0; p < impl.nb_polyhedra(); ++p) {
            for (local_index_t k = 0; k < impl.shape_of(p).nb_vertices; ++k) {
                visit(PolyhedronVertex{p, k}, impl.vertex(p, k));
            }
        }
    });
    // Passes nullptr as the vertex map, since only polyhedra were removed and vertex ids are
    // unchanged.
    impl.refresh_edges_and_facets(nullptr, solid_.nb_vertices());
    return old_to_new;
}

// Here a vertex is isolated when no polyhedron corner uses it. Flags start true, and each stored
// corner clears the flag of its vertex.
template <index_t dimension>
std::vector<index_t> SolidMeshBuilder<dimension>::delete_isolated_vertices() {
    std::vector<bool> isolated(solid_.nb_vertices(), true);
    for (const auto v : solid_.impl_->vertices) {
        isolated[v] = false;
    }
    return delete_vertices(isolated);
}

// Sets v's link to an empty PolyhedronVertex and changes no polyhedron.
template <index_t dimension>
void SolidMeshBuilder<dimension>::disassociate_polyhedron_vertex_to_vertex(
    index_t v) {
    detail::check_index(
        "[SolidMeshBuilder::disassociate_polyhedron_vertex_to_vertex]",
        "Vertex", v, solid_.nb_vertices());
    solid_.impl_->links.set_value(v, PolyhedronVertex{});
}

// Both v and the corner are checked to exist, but not that the corner holds v. Keeping the link
// consistent is up to the caller.
template <index_t dimension>
void SolidMeshBuilder<dimension>::associate_polyhedron_vertex_to_vertex(
    const PolyhedronVertex& polyhedron_vertex, index_t v) {
    const char* scope =
        "[SolidMeshBuilder::associate_polyhedron_vertex_to_vertex]";
    detail::check_index(scope, "Vertex", v, solid_.nb_vertices());
    solid_.impl_->check_corner(scope, polyhedron_vertex);
    solid_.impl_->links.set_value(v, polyhedron_vertex);
}

// Scans every corner before renumbering, so refusing a vertex still used by a polyhedron leaves
// the polyhedra unchanged. After that, every corner is mapped through old_to_new.
template <index_t dimension>
void SolidMeshBuilder<dimension>::update_element_vertices(
    const std::vector<bool>& to_delete,
    const std::vector<index_t>& old_to_new) {
    auto& impl = *solid_.impl_;
    for (index_t p = 0; p < impl.nb_polyhedra(); ++p) {
        for (auto c = impl.vertex_offsets[p]; c < impl.vertex_offsets[p + 1];
             ++c) {
            if (to_delete[impl.vertices[c]]) {
                throw OpenQuarnException{
                    "[SolidMeshBuilder::delete_vertices] Vertex ",
                    impl.vertices[c], " is still used by polyhedron ", p,
                    "; delete the polyhedron first."};
            }
        }
    }
    for (auto& v : impl.vertices) {
        v = old_to_new[v];
    }
    // The vertex attributes are compacted after this call: count the kept
    // vertices here.
    const auto nb_kept = static_cast<index_t>(
        std::count(to_delete.begin(), to_delete.end(), false));
    // Unlike in delete_polyhedra, the map is passed, so the edge and facet structures follow the
    // new vertex ids.
    impl.refresh_edges_and_facets(&old_to_new, nb_kept);
}

template <index_t dimension>
TetrahedralSolidBuilder<dimension>::TetrahedralSolidBuilder(
    TetrahedralSolid<dimension>& mesh)
    : SolidMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
TetrahedralSolidBuilder<dimension>::~TetrahedralSolidBuilder() = default;
QUARN_DEFINE_MESH_BUILDER_CREATE(TetrahedralSolidBuilder, TetrahedralSolid)
template <index_t dimension>
index_t TetrahedralSolidBuilder<dimension>::create_tetrahedron(
    const std::array<index_t, 4>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::tetrahedron,
                                           vertices);
}
// Only tetrahedra are accepted. Any other type passed to create_polyhedron_of_type, or any other
// facet layout matched by create_polyhedron, throws with the mesh unchanged.
template <index_t dimension>
bool TetrahedralSolidBuilder<dimension>::is_type_accepted(
    PolyhedronType type) const {
    return type == PolyhedronType::tetrahedron;
}

template <index_t dimension>
HybridSolidBuilder<dimension>::HybridSolidBuilder(HybridSolid<dimension>& mesh)
    : SolidMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
HybridSolidBuilder<dimension>::~HybridSolidBuilder() = default;
QUARN_DEFINE_MESH_BUILDER_CREATE(HybridSolidBuilder, HybridSolid)
template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_tetrahedron(
    const std::array<index_t, 4>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::tetrahedron,
                                           vertices);
}
template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_hexahedron(
    const std::array<index_t, 8>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::hexahedron,
                                           vertices);
}
template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_prism(
    const std::array<index_t, 6>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::prism, vertices);
}
template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_pyramid(
    const std::array<index_t, 5>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::pyramid, vertices);
}

template class QUARN_MESH_API SolidMeshBuilder<3>;
template class QUARN_MESH_API TetrahedralSolidBuilder<3>;
template class QUARN_MESH_API HybridSolidBuilder<3>;

}  // namespace quarn
