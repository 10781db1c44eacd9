// SPDX-License-Identifier: MIT
// The private part of solid meshes, shared by SolidMesh and its builder.
// Polyhedra live in flat arrays: vertices with per-polyhedron offsets, one
// adjacent polyhedron per facet with its own offsets, and a kind per
// polyhedron whose table gives the local facets and edges.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <absl/types/span.h>

#include <quarn/mesh/solid_mesh.hpp>

#include "mesh_type.hpp"
#include "vertex_keyed_index.hpp"

namespace quarn {
namespace detail {

/// The local facets and edges of a polyhedron kind.
struct PolyhedronShape {
    local_index_t nb_vertices;
    local_index_t nb_facets;
    std::array<local_index_t, 6> facet_sizes;
    std::array<std::array<local_index_t, 4>, 6> facets;
    local_index_t nb_edges;
    std::array<std::array<local_index_t, 2>, 12> edges;
};

// Facet corners turn so that the right-hand normal points into the
// polyhedron; a tetrahedron's facet f is opposite its vertex f.
// clang-format off
constexpr std::array<PolyhedronShape, 4> SHAPES{{
    {4, 4, {3, 3, 3, 3, 0, 0},
     {{{1, 3, 2, 0}, {0, 2, 3, 0}, {3, 1, 0, 0}, {0, 1, 2, 0}, {}, {}}},
     6, {{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}}},
    {8, 6, {4, 4, 4, 4, 4, 4},
     {{{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3},
       {3, 7, 4, 0}}},
     12, {{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4},
           {0, 4}, {1, 5}, {2, 6}, {3, 7}}}},
    {6, 5, {3, 3, 4, 4, 4, 0},
     {{{0, 1, 2, 0}, {3, 5, 4, 0}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0},
       {}}},
     9, {{{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4},
          {2, 5}}}},
    {5, 5, {4, 3, 3, 3, 3, 0},
     {{{0, 1, 2, 3}, {0, 4, 1, 0}, {1, 4, 2, 0}, {2, 4, 3, 0}, {3, 4, 0, 0},
       {}}},
     8, {{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}}},
}};
// clang-format on

inline const PolyhedronShape& shape(PolyhedronType type) {
    return SHAPES[static_cast<local_index_t>(type)];
}

using EdgeKey = std::array<index_t, 2>;
using FacetKey = std::array<index_t, 4>;

/// Sorts the four values with a sorting network: no call, no branch that
/// std::sort's insertion pass would take on such short ranges.
inline void sort_facet_key(FacetKey& key) {
    const auto order = [&key](size_t a, size_t b) {
        const auto low = std::min(key[a], key[b]);
        key[b] = std::max(key[a], key[b]);
        key[a] = low;
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    order(1, 2);
}

/// The facet's vertices sorted, padded with NO_ID.
template <typename Vertices>
FacetKey facet_key(const Vertices& vertices) {
    FacetKey key{NO_ID, NO_ID, NO_ID, NO_ID};
    std::copy(vertices.begin(), vertices.end(), key.begin());
    sort_facet_key(key);
    return key;
}

using SolidEdges = UniqueElements<2>;
using SolidFacets = UniqueElements<4>;

}  // namespace detail

/// Polyhedra in flat arrays, the reserved vertex attributes, the polyhedron
/// attributes and, once enabled, the unique edges and facets.
template <index_t dimension>
class SolidMesh<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{vertex_attributes},
          links{vertex_attributes, detail::POLYHEDRON_AROUND_VERTEX_NAME} {}

    index_t nb_polyhedra() const { return static_cast<index_t>(types.size()); }
    const detail::PolyhedronShape& shape_of(index_t p) const {
        return detail::shape(types[p]);
    }
    index_t vertex(index_t p, local_index_t k) const {
        return vertices[vertex_offsets[p] + k];
    }
    PolyhedronFacetVertices facet(index_t p, local_index_t f) const {
        const auto& s = shape_of(p);
        PolyhedronFacetVertices result;
        for (local_index_t k = 0; k < s.facet_sizes[f]; ++k) {
            result.push_back(vertex(p, s.facets[f][k]));
        }
        return result;
    }
    /// facet_key of facet f of polyhedron p, read in place.
    detail::FacetKey facet_key(index_t p, local_index_t f) const {
        const auto& s = shape_of(p);
        const auto* first = vertices.data() + vertex_offsets[p];
        detail::FacetKey key{NO_ID, NO_ID, NO_ID, NO_ID};
        for (local_index_t k = 0; k < s.facet_sizes[f]; ++k) {
            key[k] = first[s.facets[f][k]];
        }
        detail::sort_facet_key(key);
        return key;
    }
    /// Throws unless the polyhedron exists and has that facet (vertex).
    void check_facet(const char* scope, const PolyhedronFacet& facet) const {
        detail::check_index(scope, "Polyhedron", facet.polyhedron_id,
                            nb_polyhedra());
        detail::check_index(scope, "Polyhedron facet", facet.facet_id,
                            shape_of(facet.polyhedron_id).nb_facets);
    }
    void check_corner(const char* scope, const PolyhedronVertex& corner) const {
        detail::check_index(scope, "Polyhedron", corner.polyhedron_id,
                            nb_polyhedra());
        detail::check_index(scope, "Polyhedron vertex", corner.vertex_id,
                            shape_of(corner.polyhedron_id).nb_vertices);
    }
    std::optional<local_index_t> find(index_t p, index_t v) const {
        for (auto c = vertex_offsets[p]; c < vertex_offsets[p + 1]; ++c) {
            if (vertices[c] == v) {
                return static_cast<local_index_t>(c - vertex_offsets[p]);
            }
        }
        return std::nullopt;
    }

    /// Calls visit(edge vertices) for every polyhedron edge in order.
    template <typename Visit>
    void for_each_edge(Visit visit) const {
        for (index_t p = 0; p < nb_polyhedra(); ++p) {
            const auto& s = shape_of(p);
            for (local_index_t e = 0; e < s.nb_edges; ++e) {
                visit(detail::EdgeKey{vertex(p, s.edges[e][0]),
                                      vertex(p, s.edges[e][1])});
            }
        }
    }
    /// Calls visit(facet vertices padded with NO_ID) for every polyhedron
    /// facet in order.
    template <typename Visit>
    void for_each_facet(Visit visit) const {
        for (index_t p = 0; p < nb_polyhedra(); ++p) {
            for (local_index_t f = 0; f < shape_of(p).nb_facets; ++f) {
                visit(padded(facet(p, f)));
            }
        }
    }
    static detail::FacetKey padded(const PolyhedronFacetVertices& facet) {
        detail::FacetKey stored{NO_ID, NO_ID, NO_ID, NO_ID};
        std::copy(facet.begin(), facet.end(), stored.begin());
        return stored;
    }

    void add_edges_and_facets(index_t p, index_t nb_vertices) {
        const auto& s = shape_of(p);
        if (edges) {
            for (local_index_t e = 0; e < s.nb_edges; ++e) {
                edges->add({vertex(p, s.edges[e][0]), vertex(p, s.edges[e][1])},
                           nb_vertices);
            }
            edges->attributes.resize(edges->size());
        }
        if (facets) {
            for (local_index_t f = 0; f < s.nb_facets; ++f) {
                facets->add(padded(facet(p, f)), nb_vertices);
            }
            facets->attributes.resize(facets->size());
        }
    }
    void build_edges(index_t nb_vertices) {
        edges = std::make_unique<detail::SolidEdges>();
        edges->build(nb_vertices, [this](auto visit) { for_each_edge(visit); });
    }
    void build_facets(index_t nb_vertices) {
        facets = std::make_unique<detail::SolidFacets>();
        facets->build(nb_vertices,
                      [this](auto visit) { for_each_facet(visit); });
    }
    void refresh_edges_and_facets(const std::vector<index_t>* vertex_map,
                                  index_t nb_vertices) {
        if (edges) {
            edges->refresh(vertex_map, nb_vertices,
                           [this](auto visit) { for_each_edge(visit); });
        }
        if (facets) {
            facets->refresh(vertex_map, nb_vertices,
                            [this](auto visit) { for_each_facet(visit); });
        }
    }

    /// Pairs the facets of the listed polyhedra made of the same vertices.
    /// Long lists bucket the facets by their smallest vertex (linear time,
    /// local memory access); short ones sort their few facets.
    /// Facets are bucketed by their smallest vertex; each bucket is sorted
    /// by the other three, and a facet found exactly twice makes its two
    /// polyhedra adjacent (a facet found once or three times and more is
    /// left as it was).
    void compute_adjacencies(absl::Span<const index_t> polyhedra,
                             index_t nb_vertices) {
        if (polyhedra.size() * 8 < nb_vertices) {
            compute_adjacencies_by_sorting(polyhedra);
            return;
        }
        struct FacetEntry {
            std::array<index_t, 3> tail;
            index_t polyhedron;
            index_t slot;
        };
        std::vector<index_t> offsets(size_t{nb_vertices} + 1, 0);
        for (const auto p : polyhedra) {
            for (local_index_t f = 0; f < shape_of(p).nb_facets; ++f) {
                ++offsets[min_facet_vertex(p, f) + 1];
            }
        }
        for (size_t v = 0; v < nb_vertices; ++v) {
            offsets[v + 1] += offsets[v];
        }
        std::vector<FacetEntry> entries(offsets.back());
        std::vector<index_t> cursor(offsets.begin(), offsets.end() - 1);
        for (const auto p : polyhedra) {
            for (local_index_t f = 0; f < shape_of(p).nb_facets; ++f) {
                const auto key = facet_key(p, f);
                entries[cursor[key[0]]++] = {
                    {key[1], key[2], key[3]}, p, facet_offsets[p] + f};
            }
        }
        const auto same_tail = [](const FacetEntry& a, const FacetEntry& b) {
            return a.tail[0] == b.tail[0] && a.tail[1] == b.tail[1] &&
                   a.tail[2] == b.tail[2];
        };
        const auto tail_less = [](const FacetEntry& a, const FacetEntry& b) {
            if (a.tail[0] != b.tail[0]) {
                return a.tail[0] < b.tail[0];
            }
            if (a.tail[1] != b.tail[1]) {
                return a.tail[1] < b.tail[1];
            }
            return a.tail[2] < b.tail[2];
        };
        for (size_t v = 0; v < nb_vertices; ++v) {
            const auto first = entries.begin() + offsets[v];
            const auto last = entries.begin() + offsets[v + 1];
            if (last - first < 2) {
                continue;
            }
            std::sort(first, last, tail_less);
            for (auto run = first; run != last;) {
                auto next = run + 1;
                while (next != last && same_tail(*next, *run)) {
                    ++next;
                }
                if (next - run == 2) {
                    adjacents[run[0].slot] = run[1].polyhedron;
                    adjacents[run[1].slot] = run[0].polyhedron;
                }
                run = next;
            }
        }
    }
    index_t min_facet_vertex(index_t p, local_index_t f) const {
        const auto& s = shape_of(p);
        const auto* first = vertices.data() + vertex_offsets[p];
        auto result = first[s.facets[f][0]];
        for (local_index_t k = 1; k < s.facet_sizes[f]; ++k) {
            result = std::min(result, first[s.facets[f][k]]);
        }
        return result;
    }
    void compute_adjacencies_by_sorting(absl::Span<const index_t> polyhedra) {
        struct FacetEntry {
            detail::FacetKey key;
            index_t polyhedron;
            index_t slot;
        };
        std::vector<FacetEntry> entries;
        entries.reserve(polyhedra.size() * 4);
        for (const auto p : polyhedra) {
            const auto& s = shape_of(p);
            for (local_index_t f = 0; f < s.nb_facets; ++f) {
                entries.push_back({facet_key(p, f), p, facet_offsets[p] + f});
            }
        }
        detail::pair_matching_keys(
            entries, [this](const FacetEntry& a, const FacetEntry& b) {
                adjacents[a.slot] = b.polyhedron;
                adjacents[b.slot] = a.polyhedron;
            });
    }

    detail::MeshPoints<dimension> points;
    detail::VertexLinks<PolyhedronVertex, &PolyhedronVertex::polyhedron_id>
        links;
    std::vector<index_t> vertices;
    std::vector<index_t> vertex_offsets{0};
    std::vector<index_t> adjacents;
    /// Set once the builder computed or set adjacencies (also when none were
    /// found): a solid without any can then be told from a solid whose
    /// adjacencies were never computed.
    bool adjacencies_are_set{false};
    std::vector<index_t> facet_offsets{0};
    std::vector<PolyhedronType> types;
    AttributeManager polyhedron_attributes;
    std::unique_ptr<detail::SolidEdges> edges;
    std::unique_ptr<detail::SolidFacets> facets;
};

}  // namespace quarn
