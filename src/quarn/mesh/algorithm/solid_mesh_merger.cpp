// SPDX-License-Identifier: MIT
// Merging of solid meshes: coincident vertices grouped by a nearest-neighbour
// search over the distinct input positions, polyhedra copied onto the groups.
#include "quarn/mesh/algorithm/solid_mesh_merger.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/logger.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>

#include "../index_checks.hpp"

namespace quarn {
namespace {

/// Index of the range [offsets[k], offsets[k + 1]) that holds the index.
index_t range_of(const std::vector<index_t>& offsets, index_t index) {
    // upper_bound finds the first offset past index, and the range just before it holds index:
    // with offsets {0, 3, 3, 7} and index 3 it stops at 7 and gives 2, skipping the empty mesh 1.
    // index must be below offsets.back().
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), index);
    return static_cast<index_t>(it - offsets.begin()) - 1;
}

// Pairwise comparison, enough for the at most eight corners of the polyhedra handled here.
template <typename Vertices>
bool has_repeated_vertex(const Vertices& vertices) {
    for (size_t a = 0; a < vertices.size(); ++a) {
        for (size_t b = a + 1; b < vertices.size(); ++b) {
            if (vertices[a] == vertices[b]) {
                return true;
            }
        }
    }
    return false;
}

// Corners are passed on in the input's order, so each polyhedron keeps the corner convention of
// the mesh it came from.
template <index_t dimension>
void create_polyhedron(HybridSolidBuilder<dimension>& builder,
                       PolyhedronType type,
                       const PolyhedronVertices& vertices) {
    switch (type) {
        case PolyhedronType::tetrahedron:
            builder.create_tetrahedron(
                {vertices[0], vertices[1], vertices[2], vertices[3]});
            return;
        case PolyhedronType::hexahedron:
            builder.create_hexahedron({vertices[0], vertices[1], vertices[2],
                                       vertices[3], vertices[4], vertices[5],
                                       vertices[6], vertices[7]});
            return;
        case PolyhedronType::prism:
            builder.create_prism({vertices[0], vertices[1], vertices[2],
                                  vertices[3], vertices[4], vertices[5]});
            return;
        case PolyhedronType::pyramid:
            builder.create_pyramid({vertices[0], vertices[1], vertices[2],
                                    vertices[3], vertices[4]});
            return;
    }
}

}  // namespace

// Holds references to the input meshes, which must outlive the merger, and the State of the last
// merge that the origin queries read.
template <index_t dimension>
class SolidMeshMerger<dimension>::Impl {
public:
    explicit Impl(
        absl::Span<const std::reference_wrapper<const SolidMesh<dimension>>>
            meshes)
        : meshes_(meshes.begin(), meshes.end()) {}

    index_t nb_meshes() const { return static_cast<index_t>(meshes_.size()); }

    /// group(search) returns the NNSearch grouping of all input vertices.
    template <typename Group>
    std::unique_ptr<HybridSolid<dimension>> merge(Group group) {
        // Built in a local and moved into state_ only at the end, so a merge that throws leaves
        // the previous result and is_merged_ as they were.
        State state;
        // Both offset vectors start at 0, end at the total, and throw before a total reaches
        // NO_ID.
        state.vertex_offsets = offsets(
            [](const SolidMesh<dimension>& mesh) { return mesh.nb_vertices(); },
            "vertices");
        state.polyhedron_offsets = offsets(
            [](const SolidMesh<dimension>& mesh) {
                return mesh.nb_polyhedra();
            },
            "polyhedra");
        // Exact copies of a point always land in its group: an opening
        // point takes all of them or none, and a copy that opens a group
        // takes the others at distance 0. So the search holds each position
        // once, in order of first occurrence, which keeps the groups and
        // their order and makes the tree several times smaller when
        // polyhedra come with their own copies of shared corners.
        std::vector<Point<dimension>> positions;
        // Maps each global input vertex to the index of its exact position in positions.
        std::vector<index_t> position_of(state.vertex_offsets.back());
        {
            absl::flat_hash_map<Point<dimension>, index_t> known;
            index_t global{0};
            for (const auto& mesh : meshes_) {
                for (index_t v = 0; v < mesh.get().nb_vertices(); ++v) {
                    const auto& point = mesh.get().point(v);
                    // try_emplace inserts only a new point; either way its iterator gives the
                    // position index of the point's first occurrence.
                    const auto inserted = known.try_emplace(
                        point, static_cast<index_t>(positions.size()));
                    if (inserted.second) {
                        positions.push_back(point);
                    }
                    // global runs over the meshes in order, matching the numbering given by
                    // vertex_offsets.
                    position_of[global++] = inserted.first->second;
                }
            }
        }
        const NNSearch<dimension> search{std::move(positions)};
        auto info = group(search);
        // Composes the two maps, global vertex to position and position to group, into global
        // vertex to merged vertex.
        state.mapping = std::move(position_of);
        for (auto& merged : state.mapping) {
            merged = info.colocated_mapping[merged];
        }
        build_vertex_origins(state, info.nb_unique_points());

        auto merged = HybridSolid<dimension>::create();
        auto builder = HybridSolidBuilder<dimension>::create(*merged);
        // Nothing is created when there are no vertices, as when every input mesh is empty.
        if (info.nb_unique_points() > 0) {
            builder->create_vertices(info.nb_unique_points());
        }
        for (index_t v = 0; v < info.nb_unique_points(); ++v) {
            builder->set_point(v, info.unique_points[v]);
        }
        // Polyhedra need their vertices to exist, and adjacencies need every polyhedron in place.
        const auto nb_collapsed = copy_polyhedra(state, *builder);
        builder->compute_polyhedron_adjacencies();
        // Runs after the builder has set the merged points, so carry_attributes can leave out the
        // attributes the merged mesh already holds.
        carry_attributes(state, *merged);

        Logger::log_debug("[SolidMeshMerger::merge] ",
                          state.vertex_offsets.back(), " vertices merged into ",
                          merged->nb_vertices(), ", ", merged->nb_polyhedra(),
                          " polyhedra");
        if (nb_collapsed > 0) {
            // Polyhedra with coincident corners are kept in the result, so this warning is the
            // only sign of them.
            Logger::log_warn("[SolidMeshMerger::merge] ", nb_collapsed,
                             " polyhedra have coincident vertices after the "
                             "merge");
        }
        state_ = std::move(state);
        is_merged_ = true;
        return merged;
    }

    // Polyhedra are never merged, so a merged polyhedron index equals its global input index and
    // each has exactly one origin.
    PolyhedronOrigins polyhedron_origins(index_t polyhedron) const {
        check_merged("[SolidMeshMerger::polyhedron_origins]");
        detail::check_index("[SolidMeshMerger::polyhedron_origins]",
                            "Polyhedron", polyhedron,
                            state_.polyhedron_offsets.back());
        const auto mesh = range_of(state_.polyhedron_offsets, polyhedron);
        return {PolyhedronOrigin{mesh,
                                 polyhedron - state_.polyhedron_offsets[mesh]}};
    }

    VertexOrigins vertex_origins(index_t vertex) const {
        // check_merged comes first: before any merge origin_offsets is empty, and its size minus
        // one would wrap.
        check_merged("[SolidMeshMerger::vertex_origins]");
        detail::check_index(
            "[SolidMeshMerger::vertex_origins]", "Vertex", vertex,
            static_cast<index_t>(state_.origin_offsets.size() - 1));
        VertexOrigins result;
        // Origins come in increasing global order, hence by mesh and then by vertex within each
        // mesh.
        for (auto i = state_.origin_offsets[vertex];
             i < state_.origin_offsets[vertex + 1]; ++i) {
            const auto global = state_.origins[i];
            const auto mesh = range_of(state_.vertex_offsets, global);
            result.push_back(
                VertexOrigin{mesh, global - state_.vertex_offsets[mesh]});
        }
        return result;
    }

    index_t merged_vertex(const VertexOrigin& origin) const {
        check_merged("[SolidMeshMerger::merged_vertex]");
        check_origin("[SolidMeshMerger::merged_vertex]", "Vertex",
                     state_.vertex_offsets, origin.mesh_id, origin.vertex_id);
        // The global index is the mesh's vertex offset plus the local vertex id.
        return state_
            .mapping[state_.vertex_offsets[origin.mesh_id] + origin.vertex_id];
    }

    index_t merged_polyhedron(const PolyhedronOrigin& origin) const {
        check_merged("[SolidMeshMerger::merged_polyhedron]");
        check_origin("[SolidMeshMerger::merged_polyhedron]", "Polyhedron",
                     state_.polyhedron_offsets, origin.mesh_id,
                     origin.polyhedron_id);
        // Same arithmetic for polyhedra, which needs no table because polyhedra keep their global
        // order.
        return state_.polyhedron_offsets[origin.mesh_id] + origin.polyhedron_id;
    }

private:
    /// What the last merge leaves for the origin queries. Input vertices and
    /// polyhedra are numbered globally: mesh k's start at offsets[k].
    struct State {
        std::vector<index_t> vertex_offsets;
        std::vector<index_t> polyhedron_offsets;
        /// Merged vertex of each global input vertex.
        std::vector<index_t> mapping;
        /// Global input vertices of merged vertex v, in increasing order:
        /// origins[origin_offsets[v]] to origins[origin_offsets[v + 1] - 1].
        std::vector<index_t> origin_offsets;
        std::vector<index_t> origins;
    };

    // Sums in size_t so the total cannot wrap before the check, and throwing at NO_ID keeps that
    // value out of the valid indices; meshes of 3 and 4 elements give {0, 3, 7}.
    template <typename Count>
    std::vector<index_t> offsets(Count count, const char* what) const {
        std::vector<index_t> result{0};
        size_t total{0};
        for (const auto& mesh : meshes_) {
            total += count(mesh.get());
            if (total >= NO_ID) {
                throw OpenQuarnException{
                    "[SolidMeshMerger::merge] The meshes have too many ", what,
                    " for 32-bit indices."};
            }
            result.push_back(static_cast<index_t>(total));
        }
        return result;
    }

    /// Counting sort of the input vertices by merged vertex.
    static void build_vertex_origins(State& state, index_t nb_merged) {
        // Counts each merged vertex at slot merged + 1, turns counts into start offsets by a
        // prefix sum, then drops each global vertex at its group's cursor; since globals go in
        // increasing order, each range comes out sorted. With mapping {0, 1, 0}: counts {0, 2, 1},
        // offsets {0, 2, 3}, origins {0, 2, 1}.
        state.origin_offsets.assign(size_t{nb_merged} + 1, 0);
        for (const auto merged : state.mapping) {
            ++state.origin_offsets[merged + 1];
        }
        for (index_t v = 0; v < nb_merged; ++v) {
            state.origin_offsets[v + 1] += state.origin_offsets[v];
        }
        state.origins.resize(state.mapping.size());
        std::vector<index_t> cursor(state.origin_offsets.begin(),
                                    state.origin_offsets.end() - 1);
        for (index_t global = 0; global < state.mapping.size(); ++global) {
            state.origins[cursor[state.mapping[global]]++] = global;
        }
    }

    /// Copies every polyhedron onto the merged vertices; returns how many of
    /// them have two corners on one merged vertex.
    index_t copy_polyhedra(const State& state,
                           HybridSolidBuilder<dimension>& builder) const {
        // Every input polyhedron becomes one merged polyhedron, so the global total is the exact
        // count.
        builder.reserve_polyhedra(state.polyhedron_offsets.back());
        index_t nb_collapsed{0};
        for (index_t m = 0; m < meshes_.size(); ++m) {
            const auto& mesh = meshes_[m].get();
            const auto first_vertex = state.vertex_offsets[m];
            for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
                auto vertices = mesh.polyhedron_vertices(p);
                // A local vertex id becomes global by adding the mesh's offset, then merged
                // through mapping.
                for (auto& v : vertices) {
                    v = state.mapping[first_vertex + v];
                }
                if (has_repeated_vertex(vertices)) {
                    ++nb_collapsed;
                }
                // A collapsed polyhedron is still created, which keeps merged polyhedron indices
                // equal to global input indices.
                create_polyhedron(builder, mesh.polyhedron_type(p), vertices);
            }
        }
        return nb_collapsed;
    }

    /// Copies of the first mesh's attributes, reordered onto the merged
    /// elements, replace nothing the merged mesh holds itself (its points and
    /// vertex links).
    void carry_attributes(const State& state,
                          HybridSolid<dimension>& merged) const {
        if (meshes_.empty()) {
            return;
        }
        const auto& first = meshes_.front().get();
        AttributeManager vertices;
        // Works on a copy, so the first input mesh's attributes stay untouched.
        vertices.copy(first.vertex_attribute_manager());
        for (const auto& name :
             merged.vertex_attribute_manager().attribute_names()) {
            // Names the merged mesh already holds are dropped from the copy so that the transfer
            // does not replace them.
            vertices.delete_attribute(name);
        }
        // Merged vertex v takes the values of its first input vertex; an
        // index past the first mesh's vertices gives the default values.
        std::vector<index_t> old_of_new(merged.nb_vertices());
        for (index_t v = 0; v < merged.nb_vertices(); ++v) {
            // Each group opens with an input vertex, so every range is non-empty and its first
            // entry is the smallest global vertex of the group.
            old_of_new[v] = state.origins[state.origin_offsets[v]];
        }
        vertices.permute_elements(old_of_new);
        merged.vertex_attribute_manager().transfer_attributes(vertices);

        AttributeManager polyhedra;
        polyhedra.copy(first.polyhedron_attribute_manager());
        for (const auto& name :
             merged.polyhedron_attribute_manager().attribute_names()) {
            polyhedra.delete_attribute(name);
        }
        // The first mesh's polyhedra are globals 0 to its count minus one, which are the same
        // merged indices, so resizing keeps their values in place and gives the later polyhedra
        // default values.
        polyhedra.resize(merged.nb_polyhedra());
        merged.polyhedron_attribute_manager().transfer_attributes(polyhedra);
    }

    void check_merged(const char* scope) const {
        if (!is_merged_) {
            throw OpenQuarnException{scope, " Call merge first."};
        }
    }

    void check_origin(const char* scope,
                      const char* what,
                      const std::vector<index_t>& offsets,
                      index_t mesh,
                      index_t element) const {
        // The mesh is checked first, since offsets[mesh + 1] may only be read for a valid mesh.
        detail::check_index(scope, "Mesh", mesh, nb_meshes());
        detail::check_index(scope, what, element,
                            offsets[mesh + 1] - offsets[mesh]);
    }

    std::vector<std::reference_wrapper<const SolidMesh<dimension>>> meshes_;
    State state_;
    // Set only at the end of a merge that did not throw; the origin queries throw until then.
    bool is_merged_{false};
};

template <index_t dimension>
SolidMeshMerger<dimension>::SolidMeshMerger(
    absl::Span<const std::reference_wrapper<const SolidMesh<dimension>>> meshes)
    : impl_{std::make_unique<Impl>(meshes)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SolidMeshMerger<dimension>::~SolidMeshMerger() = default;
template <index_t dimension>
SolidMeshMerger<dimension>::SolidMeshMerger(SolidMeshMerger&& other) noexcept =
    default;
template <index_t dimension>
SolidMeshMerger<dimension>& SolidMeshMerger<dimension>::operator=(
    SolidMeshMerger&& other) noexcept = default;

template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> SolidMeshMerger<dimension>::merge(
    const Frame<dimension>& tolerance) {
    // Anisotropic tolerance: a point joins a group when it lies in the frame's ellipsoid around
    // the group's opening point.
    return impl_->merge([&tolerance](const NNSearch<dimension>& search) {
        return search.colocated_index_mapping(tolerance);
    });
}

template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> SolidMeshMerger<dimension>::merge(
    double epsilon) {
    // Rejects negative and NaN distances; zero merges only exact copies of a point.
    if (!(epsilon >= 0.)) {
        throw OpenQuarnException{
            "[SolidMeshMerger::merge] The merging distance must not be "
            "negative, got ",
            epsilon, "."};
    }
    return impl_->merge([epsilon](const NNSearch<dimension>& search) {
        return search.colocated_index_mapping(epsilon);
    });
}

template <index_t dimension>
index_t SolidMeshMerger<dimension>::nb_meshes() const {
    return impl_->nb_meshes();
}

template <index_t dimension>
typename SolidMeshMerger<dimension>::PolyhedronOrigins
SolidMeshMerger<dimension>::polyhedron_origins(index_t polyhedron) const {
    return impl_->polyhedron_origins(polyhedron);
}

template <index_t dimension>
typename SolidMeshMerger<dimension>::VertexOrigins
SolidMeshMerger<dimension>::vertex_origins(index_t vertex) const {
    return impl_->vertex_origins(vertex);
}

template <index_t dimension>
index_t SolidMeshMerger<dimension>::merged_vertex(
    const VertexOrigin& origin) const {
    return impl_->merged_vertex(origin);
}

template <index_t dimension>
index_t SolidMeshMerger<dimension>::merged_polyhedron(
    const PolyhedronOrigin& origin) const {
    return impl_->merged_polyhedron(origin);
}

// Only the three-dimensional merger is compiled.
template class QUARN_MESH_API SolidMeshMerger<3>;

}  // namespace quarn
