// Solid meshes (tetrahedral and hybrid) and their builders. Polyhedra live
// in flat arrays: vertices with per-polyhedron offsets, one adjacent
// polyhedron per facet with its own offsets, and a kind per polyhedron whose
// table gives the local facets and edges.
#include "quarn/mesh/solid_mesh.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>

#include "mesh_points.hpp"

namespace quarn {
namespace {

constexpr const char* POLYHEDRON_AROUND_VERTEX_NAME =
    "polyhedron_around_vertex";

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

const PolyhedronShape& shape(PolyhedronType type) {
    return SHAPES[static_cast<local_index_t>(type)];
}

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

using EdgeKey = std::array<index_t, 2>;
using FacetKey = std::array<index_t, 4>;

/// The facet's vertices sorted, padded with NO_ID.
template <typename Vertices>
FacetKey facet_key(const Vertices& vertices) {
    FacetKey key{NO_ID, NO_ID, NO_ID, NO_ID};
    std::copy(vertices.begin(), vertices.end(), key.begin());
    std::sort(key.begin(), key.end());
    return key;
}

/// Twice the area vector of a facet, by the fan from its first corner.
template <typename Points>
Vector<3> area_vector(const Points& points) {
    Vector<3> sum;
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        const Vector<3> a{points[0], points[k]};
        const Vector<3> b{points[0], points[k + 1]};
        sum = sum + a.cross(b);
    }
    return sum;
}

/// Look-up of sorted vertex keys (edges: 2 vertices, facets: 4 padded with
/// NO_ID) grouped by their first, smallest vertex: a flat bucket per vertex
/// keeps the look-ups of spatially close elements close in memory, unlike a
/// hash table over millions of keys. Keys added after the last build go to
/// a small hash map until the next build.
template <size_t N>
class VertexKeyedIndex {
public:
    using Key = std::array<index_t, N>;

    /// Indexes keys[id] under id, for every id; clears the overflow.
    void build(index_t nb_vertices, const std::vector<Key>& keys) {
        overflow_.clear();
        offsets_.assign(size_t{nb_vertices} + 1, 0);
        for (const auto& key : keys) {
            ++offsets_[key[0] + 1];
        }
        for (size_t v = 0; v < nb_vertices; ++v) {
            offsets_[v + 1] += offsets_[v];
        }
        entries_.resize(keys.size());
        std::vector<index_t> cursor(offsets_.begin(), offsets_.end() - 1);
        for (index_t id = 0; id < keys.size(); ++id) {
            auto& entry = entries_[cursor[keys[id][0]]++];
            std::copy(keys[id].begin() + 1, keys[id].end(), entry.tail.begin());
            entry.id = id;
        }
    }
    std::optional<index_t> find(const Key& key) const {
        if (key[0] + size_t{1} < offsets_.size()) {
            for (auto i = offsets_[key[0]]; i < offsets_[key[0] + 1]; ++i) {
                if (std::equal(key.begin() + 1, key.end(),
                               entries_[i].tail.begin())) {
                    return entries_[i].id;
                }
            }
        }
        if (!overflow_.empty()) {
            const auto it = overflow_.find(key);
            if (it != overflow_.end()) {
                return it->second;
            }
        }
        return std::nullopt;
    }
    void insert(const Key& key, index_t id) { overflow_.emplace(key, id); }
    size_t nb_overflow() const { return overflow_.size(); }

    /// The unique keys of a sequence, in order of first appearance; each
    /// comes with the element's vertices as first given (stored order).
    /// for_each(visit) calls visit(stored) for every element of the
    /// sequence; it is run three times.
    template <typename KeyOf, typename ForEach>
    static std::vector<Key> unique_in_order(index_t nb_vertices,
                                            KeyOf key_of,
                                            ForEach for_each) {
        std::vector<index_t> offsets(size_t{nb_vertices} + 1, 0);
        for_each([&](const Key& stored) { ++offsets[key_of(stored)[0] + 1]; });
        for (size_t v = 0; v < nb_vertices; ++v) {
            offsets[v + 1] += offsets[v];
        }
        std::vector<Entry> raw(offsets.back());
        std::vector<index_t> cursor(offsets.begin(), offsets.end() - 1);
        for_each([&](const Key& stored) {
            const auto key = key_of(stored);
            auto& entry = raw[cursor[key[0]]++];
            std::copy(key.begin() + 1, key.end(), entry.tail.begin());
            entry.id = NO_ID;
        });
        // The first raw entry of each key receives the id.
        std::vector<Key> unique;
        for_each([&](const Key& stored) {
            const auto key = key_of(stored);
            for (auto i = offsets[key[0]]; i < offsets[key[0] + 1]; ++i) {
                auto& entry = raw[i];
                if (std::equal(key.begin() + 1, key.end(),
                               entry.tail.begin())) {
                    if (entry.id == NO_ID) {
                        entry.id = static_cast<index_t>(unique.size());
                        unique.push_back(stored);
                    }
                    break;
                }
            }
        });
        return unique;
    }

private:
    struct Entry {
        std::array<index_t, N - 1> tail;
        index_t id;
    };

    std::vector<index_t> offsets_;
    std::vector<Entry> entries_;
    absl::flat_hash_map<Key, index_t> overflow_;
};

/// The unique edges (N = 2) or facets (N = 4) of a solid with their
/// attributes, each stored with the vertex order it was first seen with.
template <size_t N>
struct UniqueElements {
    using Key = std::array<index_t, N>;

    static Key key_of(const Key& stored) {
        auto key = stored;
        std::sort(key.begin(), key.end());
        return key;
    }
    index_t size() const { return static_cast<index_t>(vertices.size()); }
    void rebuild_index(index_t nb_vertices) {
        std::vector<Key> keys(vertices.size());
        std::transform(vertices.begin(), vertices.end(), keys.begin(), key_of);
        index.build(nb_vertices, keys);
    }
    std::optional<index_t> find(const Key& stored) const {
        return index.find(key_of(stored));
    }
    template <typename ForEach>
    void build(index_t nb_vertices, ForEach for_each) {
        vertices =
            VertexKeyedIndex<N>::unique_in_order(nb_vertices, key_of, for_each);
        rebuild_index(nb_vertices);
        attributes.resize(size());
    }
    /// Appends the element if it is new.
    void add(const Key& stored, index_t nb_vertices) {
        const auto key = key_of(stored);
        if (index.find(key)) {
            return;
        }
        index.insert(key, size());
        vertices.push_back(stored);
        if (index.nb_overflow() > std::max<size_t>(4096, vertices.size() / 2)) {
            rebuild_index(nb_vertices);
        }
    }
    /// After polyhedra were deleted or vertices renumbered: renumbers the
    /// stored vertices, then deletes the elements that for_each no longer
    /// visits, keeping the order and attributes of the others.
    template <typename ForEach>
    void refresh(const std::vector<index_t>* vertex_map,
                 index_t nb_vertices,
                 ForEach for_each) {
        if (vertex_map != nullptr) {
            for (auto& stored : vertices) {
                for (auto& v : stored) {
                    if (v != NO_ID) {
                        v = (*vertex_map)[v];
                    }
                }
            }
        }
        rebuild_index(nb_vertices);
        std::vector<bool> unused(vertices.size(), true);
        for_each([&](const Key& stored) {
            if (const auto id = find(stored)) {
                unused[*id] = false;
            }
        });
        if (!detail::has_flag(unused)) {
            return;
        }
        index_t next{0};
        for (index_t i = 0; i < vertices.size(); ++i) {
            if (!unused[i]) {
                vertices[next++] = vertices[i];
            }
        }
        vertices.resize(next);
        attributes.delete_elements(unused);
        rebuild_index(nb_vertices);
    }

    std::vector<Key> vertices;
    VertexKeyedIndex<N> index;
    AttributeManager attributes;
};

using SolidEdges = UniqueElements<2>;
using SolidFacets = UniqueElements<4>;

}  // namespace

template <index_t dimension>
class SolidMesh<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{detail::points_attribute<dimension>(vertex_attributes)},
          links{vertex_attributes.find_or_create_attribute<VariableAttribute,
                                                           PolyhedronVertex>(
              POLYHEDRON_AROUND_VERTEX_NAME, PolyhedronVertex{})} {}

    index_t nb_polyhedra() const { return static_cast<index_t>(types.size()); }
    const PolyhedronShape& shape_of(index_t p) const { return shape(types[p]); }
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
                visit(EdgeKey{vertex(p, s.edges[e][0]),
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
    static FacetKey padded(const PolyhedronFacetVertices& facet) {
        FacetKey stored{NO_ID, NO_ID, NO_ID, NO_ID};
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
        edges = std::make_unique<SolidEdges>();
        edges->build(nb_vertices, [this](auto visit) { for_each_edge(visit); });
    }
    void build_facets(index_t nb_vertices) {
        facets = std::make_unique<SolidFacets>();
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
                const auto key = facet_key(facet(p, f));
                entries[cursor[key[0]]++] = {
                    {key[1], key[2], key[3]}, p, facet_offsets[p] + f};
            }
        }
        for (size_t v = 0; v < nb_vertices; ++v) {
            for (auto i = offsets[v]; i < offsets[v + 1]; ++i) {
                index_t match{NO_ID};
                index_t nb_matches{0};
                for (auto j = offsets[v]; j < offsets[v + 1]; ++j) {
                    if (j != i && entries[j].tail == entries[i].tail) {
                        match = j;
                        ++nb_matches;
                    }
                }
                if (nb_matches == 1) {
                    adjacents[entries[i].slot] = entries[match].polyhedron;
                }
            }
        }
    }
    index_t min_facet_vertex(index_t p, local_index_t f) const {
        const auto& s = shape_of(p);
        auto result = vertex(p, s.facets[f][0]);
        for (local_index_t k = 1; k < s.facet_sizes[f]; ++k) {
            result = std::min(result, vertex(p, s.facets[f][k]));
        }
        return result;
    }
    void compute_adjacencies_by_sorting(absl::Span<const index_t> polyhedra) {
        struct FacetEntry {
            FacetKey key;
            index_t polyhedron;
            index_t slot;
        };
        std::vector<FacetEntry> entries;
        entries.reserve(polyhedra.size() * 4);
        for (const auto p : polyhedra) {
            const auto& s = shape_of(p);
            for (local_index_t f = 0; f < s.nb_facets; ++f) {
                entries.push_back(
                    {facet_key(facet(p, f)), p, facet_offsets[p] + f});
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const FacetEntry& a, const FacetEntry& b) {
                      return a.key < b.key;
                  });
        for (size_t i = 0; i < entries.size();) {
            size_t j = i + 1;
            while (j < entries.size() && entries[j].key == entries[i].key) {
                ++j;
            }
            if (j == i + 2) {
                adjacents[entries[i].slot] = entries[i + 1].polyhedron;
                adjacents[entries[i + 1].slot] = entries[i].polyhedron;
            }
            i = j;
        }
    }

    std::shared_ptr<VariableAttribute<Point<dimension>>> points;
    std::shared_ptr<VariableAttribute<PolyhedronVertex>> links;
    std::vector<index_t> vertices;
    std::vector<index_t> vertex_offsets{0};
    std::vector<index_t> adjacents;
    std::vector<index_t> facet_offsets{0};
    std::vector<PolyhedronType> types;
    AttributeManager polyhedron_attributes;
    std::unique_ptr<SolidEdges> edges;
    std::unique_ptr<SolidFacets> facets;
};

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SolidMesh<dimension>::SolidMesh()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
SolidMesh<dimension>::~SolidMesh() = default;

template <index_t dimension>
const Point<dimension>& SolidMesh<dimension>::point(index_t v) const {
    return impl_->points->value(v);
}
template <index_t dimension>
BoundingBox<dimension> SolidMesh<dimension>::bounding_box() const {
    return detail::points_bounding_box(*impl_->points);
}
template <index_t dimension>
index_t SolidMesh<dimension>::nb_polyhedra() const {
    return impl_->nb_polyhedra();
}
template <index_t dimension>
PolyhedronType SolidMesh<dimension>::polyhedron_type(index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    return impl_->types[polyhedron];
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_vertices(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    return impl_->shape_of(polyhedron).nb_vertices;
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_facets(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    return impl_->shape_of(polyhedron).nb_facets;
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_facet_vertices(
    const PolyhedronFacet& facet) const {
    return impl_->shape_of(facet.polyhedron_id).facet_sizes[facet.facet_id];
}
template <index_t dimension>
index_t SolidMesh<dimension>::polyhedron_vertex(
    const PolyhedronVertex& polyhedron_vertex) const {
    QUARN_ASSERT(polyhedron_vertex.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(polyhedron_vertex.vertex_id <
                 nb_polyhedron_vertices(polyhedron_vertex.polyhedron_id));
    return impl_->vertex(polyhedron_vertex.polyhedron_id,
                         polyhedron_vertex.vertex_id);
}
template <index_t dimension>
PolyhedronVertices SolidMesh<dimension>::polyhedron_vertices(
    index_t polyhedron) const {
    QUARN_ASSERT(polyhedron < nb_polyhedra());
    return PolyhedronVertices(
        impl_->vertices.begin() + impl_->vertex_offsets[polyhedron],
        impl_->vertices.begin() + impl_->vertex_offsets[polyhedron + 1]);
}
template <index_t dimension>
local_index_t SolidMesh<dimension>::polyhedron_facet_vertex_id(
    const PolyhedronFacetVertex& facet_vertex) const {
    const auto& facet = facet_vertex.polyhedron_facet;
    QUARN_ASSERT(facet_vertex.vertex_id < nb_polyhedron_facet_vertices(facet));
    return impl_->shape_of(facet.polyhedron_id)
        .facets[facet.facet_id][facet_vertex.vertex_id];
}
template <index_t dimension>
index_t SolidMesh<dimension>::polyhedron_facet_vertex(
    const PolyhedronFacetVertex& facet_vertex) const {
    return impl_->vertex(facet_vertex.polyhedron_facet.polyhedron_id,
                         polyhedron_facet_vertex_id(facet_vertex));
}
template <index_t dimension>
PolyhedronFacetVertices SolidMesh<dimension>::polyhedron_facet_vertices(
    const PolyhedronFacet& facet) const {
    QUARN_ASSERT(facet.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(facet.facet_id < nb_polyhedron_facets(facet.polyhedron_id));
    return impl_->facet(facet.polyhedron_id, facet.facet_id);
}
template <index_t dimension>
PolyhedronFacetsVertices SolidMesh<dimension>::polyhedron_facets_vertices(
    index_t polyhedron) const {
    PolyhedronFacetsVertices result;
    for (local_index_t f = 0; f < nb_polyhedron_facets(polyhedron); ++f) {
        result.push_back(impl_->facet(polyhedron, f));
    }
    return result;
}
template <index_t dimension>
absl::InlinedVector<std::array<index_t, 2>, 12>
SolidMesh<dimension>::polyhedron_edges_vertices(index_t polyhedron) const {
    absl::InlinedVector<std::array<index_t, 2>, 12> result;
    const auto& s = impl_->shape_of(polyhedron);
    for (local_index_t e = 0; e < s.nb_edges; ++e) {
        result.push_back({impl_->vertex(polyhedron, s.edges[e][0]),
                          impl_->vertex(polyhedron, s.edges[e][1])});
    }
    return result;
}
template <index_t dimension>
std::optional<local_index_t> SolidMesh<dimension>::vertex_in_polyhedron(
    index_t polyhedron, index_t v) const {
    return impl_->find(polyhedron, v);
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::polyhedron_adjacent(
    const PolyhedronFacet& facet) const {
    QUARN_ASSERT(facet.polyhedron_id < nb_polyhedra());
    QUARN_ASSERT(facet.facet_id < nb_polyhedron_facets(facet.polyhedron_id));
    const auto adjacent =
        impl_->adjacents[impl_->facet_offsets[facet.polyhedron_id] +
                         facet.facet_id];
    if (adjacent == NO_ID) {
        return std::nullopt;
    }
    return adjacent;
}
template <index_t dimension>
std::optional<PolyhedronFacet> SolidMesh<dimension>::polyhedron_adjacent_facet(
    const PolyhedronFacet& facet) const {
    const auto adjacent = polyhedron_adjacent(facet);
    if (!adjacent) {
        return std::nullopt;
    }
    const auto key = facet_key(polyhedron_facet_vertices(facet));
    for (local_index_t f = 0; f < nb_polyhedron_facets(*adjacent); ++f) {
        if (facet_key(impl_->facet(*adjacent, f)) == key) {
            return PolyhedronFacet{*adjacent, f};
        }
    }
    return std::nullopt;
}
template <index_t dimension>
bool SolidMesh<dimension>::is_polyhedron_facet_on_border(
    const PolyhedronFacet& facet) const {
    return !polyhedron_adjacent(facet);
}
template <index_t dimension>
const PolyhedronVertex& SolidMesh<dimension>::polyhedron_around_vertex(
    index_t v) const {
    return impl_->links->value(v);
}
template <index_t dimension>
PolyhedraAroundVertex SolidMesh<dimension>::polyhedra_around_vertex(
    index_t v) const {
    PolyhedraAroundVertex result;
    const auto& start = impl_->links->value(v);
    if (start.polyhedron_id == NO_ID) {
        return result;
    }
    result.push_back(start);
    // Breadth-first walk across the facets that hold v.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto p = result[i].polyhedron_id;
        const auto& s = impl_->shape_of(p);
        for (local_index_t f = 0; f < s.nb_facets; ++f) {
            const auto adjacent = impl_->adjacents[impl_->facet_offsets[p] + f];
            if (adjacent == NO_ID) {
                continue;
            }
            bool has_v{false};
            for (local_index_t k = 0; k < s.facet_sizes[f]; ++k) {
                has_v = has_v || impl_->vertex(p, s.facets[f][k]) == v;
            }
            if (!has_v) {
                continue;
            }
            const bool known =
                std::any_of(result.begin(), result.end(),
                            [adjacent](const PolyhedronVertex& pv) {
                                return pv.polyhedron_id == adjacent;
                            });
            if (known) {
                continue;
            }
            if (const auto local = impl_->find(adjacent, v)) {
                result.emplace_back(adjacent, *local);
            }
        }
    }
    return result;
}
template <index_t dimension>
PolyhedraAroundEdge SolidMesh<dimension>::polyhedra_around_edge(
    const std::array<index_t, 2>& edge_vertices) const {
    PolyhedraAroundEdge result;
    for (const auto& pv : polyhedra_around_vertex(edge_vertices[0])) {
        if (impl_->find(pv.polyhedron_id, edge_vertices[1])) {
            result.push_back(pv.polyhedron_id);
        }
    }
    return result;
}
template <index_t dimension>
Point<dimension> SolidMesh<dimension>::polyhedron_barycenter(
    index_t polyhedron) const {
    Point<dimension> sum;
    const auto n = nb_polyhedron_vertices(polyhedron);
    for (local_index_t k = 0; k < n; ++k) {
        sum += point(impl_->vertex(polyhedron, k));
    }
    return sum / static_cast<double>(n);
}
template <index_t dimension>
Point<dimension> SolidMesh<dimension>::polyhedron_facet_barycenter(
    const PolyhedronFacet& facet) const {
    Point<dimension> sum;
    const auto vertices = polyhedron_facet_vertices(facet);
    for (const auto v : vertices) {
        sum += point(v);
    }
    return sum / static_cast<double>(vertices.size());
}
template <index_t dimension>
std::optional<Vector<dimension>> SolidMesh<dimension>::polyhedron_facet_normal(
    const PolyhedronFacet& facet) const {
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polyhedron_facet_vertices(facet)) {
        points.push_back(point(v));
    }
    const auto normal = area_vector(points);
    if (normal.length() <= 1e-30) {
        return std::nullopt;
    }
    return normal.normalize();
}
template <index_t dimension>
double SolidMesh<dimension>::polyhedron_volume(index_t polyhedron) const {
    // Sum of the tetrahedra from the barycenter to the facet fans; inward
    // facet normals make each of them positive in a well-oriented polyhedron.
    const auto center = polyhedron_barycenter(polyhedron);
    double volume{0.};
    for (const auto& facet : polyhedron_facets_vertices(polyhedron)) {
        for (size_t k = 1; k + 1 < facet.size(); ++k) {
            const Vector<3> a{point(facet[0]), point(facet[k])};
            const Vector<3> b{point(facet[0]), point(facet[k + 1])};
            const Vector<3> c{point(facet[0]), center};
            volume += a.cross(b).dot(c) / 6.;
        }
    }
    return volume;
}
template <index_t dimension>
std::array<Point<dimension>, 4> SolidMesh<dimension>::tetrahedron(
    index_t t) const {
    QUARN_ASSERT(polyhedron_type(t) == PolyhedronType::tetrahedron);
    return {point(impl_->vertex(t, 0)), point(impl_->vertex(t, 1)),
            point(impl_->vertex(t, 2)), point(impl_->vertex(t, 3))};
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::polyhedron_attribute_manager() const {
    return impl_->polyhedron_attributes;
}

template <index_t dimension>
bool SolidMesh<dimension>::are_edges_enabled() const {
    return static_cast<bool>(impl_->edges);
}
template <index_t dimension>
void SolidMesh<dimension>::enable_edges() const {
    if (!impl_->edges) {
        impl_->build_edges(this->nb_vertices());
    }
}
template <index_t dimension>
void SolidMesh<dimension>::disable_edges() const {
    impl_->edges.reset();
}
namespace {
template <typename Pointer>
const auto& enabled(const Pointer& pointer, const char* scope) {
    if (!pointer) {
        throw OpenQuarnException{scope, " Enable them first."};
    }
    return *pointer;
}
}  // namespace
template <index_t dimension>
index_t SolidMesh<dimension>::nb_edges() const {
    return static_cast<index_t>(
        enabled(impl_->edges, "[SolidMesh::nb_edges] Edges are not enabled.")
            .vertices.size());
}
template <index_t dimension>
std::array<index_t, 2> SolidMesh<dimension>::edge_vertices(index_t edge) const {
    return enabled(impl_->edges,
                   "[SolidMesh::edge_vertices] Edges are not enabled.")
        .vertices[edge];
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::edge_from_vertices(
    const std::array<index_t, 2>& vertices) const {
    const auto& edges = enabled(
        impl_->edges, "[SolidMesh::edge_from_vertices] Edges are not enabled.");
    return edges.find(vertices);
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::edge_attribute_manager() const {
    enabled(impl_->edges,
            "[SolidMesh::edge_attribute_manager] Edges are not enabled.");
    return impl_->edges->attributes;
}
template <index_t dimension>
bool SolidMesh<dimension>::are_facets_enabled() const {
    return static_cast<bool>(impl_->facets);
}
template <index_t dimension>
void SolidMesh<dimension>::enable_facets() const {
    if (!impl_->facets) {
        impl_->build_facets(this->nb_vertices());
    }
}
template <index_t dimension>
void SolidMesh<dimension>::disable_facets() const {
    impl_->facets.reset();
}
template <index_t dimension>
index_t SolidMesh<dimension>::nb_facets() const {
    return static_cast<index_t>(
        enabled(impl_->facets, "[SolidMesh::nb_facets] Facets are not enabled.")
            .vertices.size());
}
template <index_t dimension>
PolyhedronFacetVertices SolidMesh<dimension>::facet_vertices(
    index_t facet) const {
    const auto& stored =
        enabled(impl_->facets,
                "[SolidMesh::facet_vertices] Facets are not enabled.")
            .vertices[facet];
    PolyhedronFacetVertices result;
    for (const auto v : stored) {
        if (v != NO_ID) {
            result.push_back(v);
        }
    }
    return result;
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::facet_from_vertices(
    absl::Span<const index_t> vertices) const {
    const auto& facets =
        enabled(impl_->facets,
                "[SolidMesh::facet_from_vertices] Facets are not enabled.");
    if (vertices.size() < 3 || vertices.size() > 4) {
        return std::nullopt;
    }
    FacetKey stored{NO_ID, NO_ID, NO_ID, NO_ID};
    std::copy(vertices.begin(), vertices.end(), stored.begin());
    return facets.find(stored);
}
template <index_t dimension>
AttributeManager& SolidMesh<dimension>::facet_attribute_manager() const {
    enabled(impl_->facets,
            "[SolidMesh::facet_attribute_manager] Facets are not enabled.");
    return impl_->facets->attributes;
}

template <index_t dimension>
TetrahedralSolid<dimension>::TetrahedralSolid() = default;
template <index_t dimension>
TetrahedralSolid<dimension>::~TetrahedralSolid() = default;
template <index_t dimension>
std::unique_ptr<TetrahedralSolid<dimension>>
TetrahedralSolid<dimension>::create() {
    return std::unique_ptr<TetrahedralSolid>{new TetrahedralSolid};
}
template <index_t dimension>
std::string TetrahedralSolid<dimension>::type_name_static() {
    return absl::StrCat("TetrahedralSolid", dimension, "D");
}
template <index_t dimension>
std::string TetrahedralSolid<dimension>::type_name() const {
    return type_name_static();
}
template <index_t dimension>
std::string TetrahedralSolid<dimension>::native_extension() const {
    return absl::StrCat("qn_tso", dimension, "d");
}

template <index_t dimension>
HybridSolid<dimension>::HybridSolid() = default;
template <index_t dimension>
HybridSolid<dimension>::~HybridSolid() = default;
template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> HybridSolid<dimension>::create() {
    return std::unique_ptr<HybridSolid>{new HybridSolid};
}
template <index_t dimension>
std::string HybridSolid<dimension>::type_name_static() {
    return absl::StrCat("HybridSolid", dimension, "D");
}
template <index_t dimension>
std::string HybridSolid<dimension>::type_name() const {
    return type_name_static();
}
template <index_t dimension>
std::string HybridSolid<dimension>::native_extension() const {
    return absl::StrCat("qn_hso", dimension, "d");
}

template <index_t dimension>
SolidMeshBuilder<dimension>::SolidMeshBuilder(SolidMesh<dimension>& mesh)
    : VertexSetBuilder{mesh}, solid_(mesh) {}
template <index_t dimension>
SolidMeshBuilder<dimension>::~SolidMeshBuilder() = default;

template <index_t dimension>
std::unique_ptr<SolidMeshBuilder<dimension>>
SolidMeshBuilder<dimension>::create(SolidMesh<dimension>& mesh) {
    return MeshBuilderFactory::create_mesh_builder<SolidMeshBuilder>(mesh);
}

template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_point(
    const Point<dimension>& point) {
    const auto v = create_vertex();
    solid_.impl_->points->set_value(v, point);
    return v;
}
template <index_t dimension>
void SolidMeshBuilder<dimension>::set_point(index_t v,
                                            const Point<dimension>& point) {
    detail::check_index("[SolidMeshBuilder::set_point]", "Vertex", v,
                        solid_.nb_vertices());
    solid_.impl_->points->set_value(v, point);
}

template <index_t dimension>
bool SolidMeshBuilder<dimension>::is_type_accepted(
    PolyhedronType /*type*/) const {
    return true;
}

template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_polyhedron(
    absl::Span<const index_t> vertices,
    absl::Span<const std::vector<local_index_t>> facets) {
    for (local_index_t t = 0; t < SHAPES.size(); ++t) {
        const auto& s = SHAPES[t];
        if (s.nb_vertices != vertices.size() || s.nb_facets != facets.size()) {
            continue;
        }
        bool same{true};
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
    const auto& s = shape(type);
    QUARN_ASSERT(vertices.size() == s.nb_vertices);
    const auto polyhedron = impl.nb_polyhedra();
    impl.vertices.insert(impl.vertices.end(), vertices.begin(), vertices.end());
    impl.vertex_offsets.push_back(static_cast<index_t>(impl.vertices.size()));
    impl.adjacents.resize(impl.adjacents.size() + s.nb_facets, NO_ID);
    impl.facet_offsets.push_back(static_cast<index_t>(impl.adjacents.size()));
    impl.types.push_back(type);
    for (local_index_t k = 0; k < s.nb_vertices; ++k) {
        if (impl.links->value(vertices[k]).polyhedron_id == NO_ID) {
            impl.links->set_value(vertices[k], PolyhedronVertex{polyhedron, k});
        }
    }
    impl.polyhedron_attributes.resize(polyhedron + 1);
    if (impl.edges || impl.facets) {
        impl.add_edges_and_facets(polyhedron, nb_vertices);
    }
    return polyhedron;
}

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

template <index_t dimension>
void SolidMeshBuilder<dimension>::set_polyhedron_adjacent(
    const PolyhedronFacet& facet, index_t adjacent) {
    auto& impl = *solid_.impl_;
    detail::check_index("[SolidMeshBuilder::set_polyhedron_adjacent]",
                        "Polyhedron", facet.polyhedron_id, impl.nb_polyhedra());
    detail::check_index("[SolidMeshBuilder::set_polyhedron_adjacent]",
                        "Polyhedron", adjacent, impl.nb_polyhedra());
    impl.adjacents[impl.facet_offsets[facet.polyhedron_id] + facet.facet_id] =
        adjacent;
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::unset_polyhedron_adjacent(
    const PolyhedronFacet& facet) {
    auto& impl = *solid_.impl_;
    detail::check_index("[SolidMeshBuilder::unset_polyhedron_adjacent]",
                        "Polyhedron", facet.polyhedron_id, impl.nb_polyhedra());
    impl.adjacents[impl.facet_offsets[facet.polyhedron_id] + facet.facet_id] =
        NO_ID;
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies() {
    std::vector<index_t> all(solid_.nb_polyhedra());
    for (index_t p = 0; p < all.size(); ++p) {
        all[p] = p;
    }
    solid_.impl_->compute_adjacencies(all, solid_.nb_vertices());
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies(
    absl::Span<const index_t> polyhedra) {
    for (const auto p : polyhedra) {
        detail::check_index(
            "[SolidMeshBuilder::compute_polyhedron_adjacencies]", "Polyhedron",
            p, solid_.nb_polyhedra());
    }
    solid_.impl_->compute_adjacencies(polyhedra, solid_.nb_vertices());
}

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
    // Vertex links: renumber, and relink the vertices whose polyhedron went
    // away to their first remaining polyhedron in one pass.
    std::vector<bool> to_relink(solid_.nb_vertices(), false);
    bool relink{false};
    for (index_t v = 0; v < to_relink.size(); ++v) {
        auto link = impl.links->value(v);
        if (link.polyhedron_id == NO_ID) {
            continue;
        }
        link.polyhedron_id = old_to_new[link.polyhedron_id];
        if (link.polyhedron_id == NO_ID) {
            link.vertex_id = NO_LID;
            to_relink[v] = true;
            relink = true;
        }
        impl.links->set_value(v, link);
    }
    if (relink) {
        for (index_t p = 0; p < impl.nb_polyhedra(); ++p) {
            for (local_index_t k = 0; k < impl.shape_of(p).nb_vertices; ++k) {
                const auto v = impl.vertex(p, k);
                if (to_relink[v]) {
                    impl.links->set_value(v, PolyhedronVertex{p, k});
                    to_relink[v] = false;
                }
            }
        }
    }
    impl.refresh_edges_and_facets(nullptr, solid_.nb_vertices());
    return old_to_new;
}

template <index_t dimension>
std::vector<index_t> SolidMeshBuilder<dimension>::delete_isolated_vertices() {
    std::vector<bool> isolated(solid_.nb_vertices(), true);
    for (const auto v : solid_.impl_->vertices) {
        isolated[v] = false;
    }
    return delete_vertices(isolated);
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::disassociate_polyhedron_vertex_to_vertex(
    index_t v) {
    detail::check_index(
        "[SolidMeshBuilder::disassociate_polyhedron_vertex_to_vertex]",
        "Vertex", v, solid_.nb_vertices());
    solid_.impl_->links->set_value(v, PolyhedronVertex{});
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::associate_polyhedron_vertex_to_vertex(
    const PolyhedronVertex& polyhedron_vertex, index_t v) {
    detail::check_index(
        "[SolidMeshBuilder::associate_polyhedron_vertex_to_vertex]", "Vertex",
        v, solid_.nb_vertices());
    solid_.impl_->links->set_value(v, polyhedron_vertex);
}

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
    impl.refresh_edges_and_facets(&old_to_new, nb_kept);
}

template <index_t dimension>
TetrahedralSolidBuilder<dimension>::TetrahedralSolidBuilder(
    TetrahedralSolid<dimension>& mesh)
    : SolidMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
TetrahedralSolidBuilder<dimension>::~TetrahedralSolidBuilder() = default;
template <index_t dimension>
std::unique_ptr<TetrahedralSolidBuilder<dimension>>
TetrahedralSolidBuilder<dimension>::create(TetrahedralSolid<dimension>& mesh) {
    return std::unique_ptr<TetrahedralSolidBuilder>{
        new TetrahedralSolidBuilder{mesh}};
}
template <index_t dimension>
index_t TetrahedralSolidBuilder<dimension>::create_tetrahedron(
    const std::array<index_t, 4>& vertices) {
    return this->create_polyhedron_of_type(PolyhedronType::tetrahedron,
                                           vertices);
}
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
template <index_t dimension>
std::unique_ptr<HybridSolidBuilder<dimension>>
HybridSolidBuilder<dimension>::create(HybridSolid<dimension>& mesh) {
    return std::unique_ptr<HybridSolidBuilder>{new HybridSolidBuilder{mesh}};
}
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

template class QUARN_MESH_API SolidMesh<3>;
template class QUARN_MESH_API TetrahedralSolid<3>;
template class QUARN_MESH_API HybridSolid<3>;
template class QUARN_MESH_API SolidMeshBuilder<3>;
template class QUARN_MESH_API TetrahedralSolidBuilder<3>;
template class QUARN_MESH_API HybridSolidBuilder<3>;

}  // namespace quarn
