// Solid meshes (tetrahedral and hybrid) and their builders. Polyhedra live
// in flat arrays: vertices with per-polyhedron offsets, one adjacent
// polyhedron per facet with its own offsets, and a kind per polyhedron whose
// table gives the local facets and edges.
#include <quarn/mesh/solid_mesh.hpp>

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <quarn/mesh/mesh_builder_factory.hpp>
#include <quarn/mesh/solid_mesh_builder.hpp>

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

EdgeKey edge_key(index_t a, index_t b) {
    return {std::min(a, b), std::max(a, b)};
}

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

struct SolidEdges {
    std::vector<EdgeKey> vertices;
    absl::flat_hash_map<EdgeKey, index_t> ids;
    AttributeManager attributes;

    void add(index_t a, index_t b) {
        const auto id = static_cast<index_t>(vertices.size());
        if (ids.try_emplace(edge_key(a, b), id).second) {
            vertices.push_back({a, b});
        }
    }
};

struct SolidFacets {
    std::vector<FacetKey> vertices;
    absl::flat_hash_map<FacetKey, index_t> ids;
    AttributeManager attributes;

    template <typename Vertices>
    void add(const Vertices& facet) {
        const auto id = static_cast<index_t>(vertices.size());
        if (ids.try_emplace(facet_key(facet), id).second) {
            FacetKey stored{NO_ID, NO_ID, NO_ID, NO_ID};
            std::copy(facet.begin(), facet.end(), stored.begin());
            vertices.push_back(stored);
        }
    }
};

}  // namespace

template <index_t dimension>
class SolidMesh<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{detail::points_attribute<dimension>(vertex_attributes)},
          links{vertex_attributes
                    .find_or_create_attribute<VariableAttribute,
                                              PolyhedronVertex>(
                        POLYHEDRON_AROUND_VERTEX_NAME, PolyhedronVertex{})} {}

    index_t nb_polyhedra() const {
        return static_cast<index_t>(types.size());
    }
    const PolyhedronShape& shape_of(index_t p) const {
        return shape(types[p]);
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
    std::optional<local_index_t> find(index_t p, index_t v) const {
        for (auto c = vertex_offsets[p]; c < vertex_offsets[p + 1]; ++c) {
            if (vertices[c] == v) {
                return static_cast<local_index_t>(c - vertex_offsets[p]);
            }
        }
        return std::nullopt;
    }

    void add_edges_and_facets(index_t p) {
        const auto& s = shape_of(p);
        if (edges) {
            for (local_index_t e = 0; e < s.nb_edges; ++e) {
                edges->add(vertex(p, s.edges[e][0]), vertex(p, s.edges[e][1]));
            }
        }
        if (facets) {
            for (local_index_t f = 0; f < s.nb_facets; ++f) {
                facets->add(facet(p, f));
            }
        }
    }
    void build_edges() {
        edges = std::make_unique<SolidEdges>();
        for (index_t p = 0; p < nb_polyhedra(); ++p) {
            const auto& s = shape_of(p);
            for (local_index_t e = 0; e < s.nb_edges; ++e) {
                edges->add(vertex(p, s.edges[e][0]), vertex(p, s.edges[e][1]));
            }
        }
        edges->attributes.resize(static_cast<index_t>(edges->vertices.size()));
    }
    void build_facets() {
        facets = std::make_unique<SolidFacets>();
        for (index_t p = 0; p < nb_polyhedra(); ++p) {
            for (local_index_t f = 0; f < shape_of(p).nb_facets; ++f) {
                facets->add(facet(p, f));
            }
        }
        facets->attributes.resize(
            static_cast<index_t>(facets->vertices.size()));
    }
    void sync_element_attributes() {
        if (edges) {
            edges->attributes.resize(
                static_cast<index_t>(edges->vertices.size()));
        }
        if (facets) {
            facets->attributes.resize(
                static_cast<index_t>(facets->vertices.size()));
        }
    }

    /// After polyhedra were deleted or vertices renumbered: renumbers the
    /// stored edges and facets, then deletes those no polyhedron uses,
    /// keeping the order and the attributes of the others.
    void refresh_edges_and_facets(const std::vector<index_t>* vertex_map) {
        if (edges) {
            auto& e = *edges;
            if (vertex_map != nullptr) {
                for (auto& pair : e.vertices) {
                    pair = {(*vertex_map)[pair[0]], (*vertex_map)[pair[1]]};
                }
            }
            e.ids.clear();
            for (index_t i = 0; i < e.vertices.size(); ++i) {
                e.ids.emplace(edge_key(e.vertices[i][0], e.vertices[i][1]), i);
            }
            std::vector<bool> unused(e.vertices.size(), true);
            for (index_t p = 0; p < nb_polyhedra(); ++p) {
                const auto& s = shape_of(p);
                for (local_index_t k = 0; k < s.nb_edges; ++k) {
                    unused[e.ids.at(edge_key(vertex(p, s.edges[k][0]),
                                             vertex(p, s.edges[k][1])))] =
                        false;
                }
            }
            if (detail::has_flag(unused)) {
                const auto map = detail::deletion_mapping(unused);
                std::vector<EdgeKey> kept;
                for (index_t i = 0; i < map.size(); ++i) {
                    if (map[i] != NO_ID) {
                        kept.push_back(e.vertices[i]);
                    }
                }
                e.vertices = std::move(kept);
                e.attributes.delete_elements(unused);
                e.ids.clear();
                for (index_t i = 0; i < e.vertices.size(); ++i) {
                    e.ids.emplace(
                        edge_key(e.vertices[i][0], e.vertices[i][1]), i);
                }
            }
        }
        if (facets) {
            auto& f = *facets;
            const auto rebuild_ids = [&f] {
                f.ids.clear();
                for (index_t i = 0; i < f.vertices.size(); ++i) {
                    const auto& stored = f.vertices[i];
                    const auto size =
                        stored[3] == NO_ID ? size_t{3} : size_t{4};
                    f.ids.emplace(
                        facet_key(absl::MakeConstSpan(stored.data(), size)), i);
                }
            };
            if (vertex_map != nullptr) {
                for (auto& stored : f.vertices) {
                    for (auto& v : stored) {
                        if (v != NO_ID) {
                            v = (*vertex_map)[v];
                        }
                    }
                }
            }
            rebuild_ids();
            std::vector<bool> unused(f.vertices.size(), true);
            for (index_t p = 0; p < nb_polyhedra(); ++p) {
                for (local_index_t k = 0; k < shape_of(p).nb_facets; ++k) {
                    unused[f.ids.at(facet_key(facet(p, k)))] = false;
                }
            }
            if (detail::has_flag(unused)) {
                const auto map = detail::deletion_mapping(unused);
                std::vector<FacetKey> kept;
                for (index_t i = 0; i < map.size(); ++i) {
                    if (map[i] != NO_ID) {
                        kept.push_back(f.vertices[i]);
                    }
                }
                f.vertices = std::move(kept);
                f.attributes.delete_elements(unused);
                rebuild_ids();
            }
        }
    }

    /// Pairs the facets of the listed polyhedra made of the same vertices,
    /// by sorting their sorted vertex lists.
    void compute_adjacencies(absl::Span<const index_t> polyhedra) {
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
PolyhedronType SolidMesh<dimension>::polyhedron_type(
    index_t polyhedron) const {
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
        impl_->build_edges();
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
std::array<index_t, 2> SolidMesh<dimension>::edge_vertices(
    index_t edge) const {
    return enabled(impl_->edges,
                   "[SolidMesh::edge_vertices] Edges are not enabled.")
        .vertices[edge];
}
template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::edge_from_vertices(
    const std::array<index_t, 2>& vertices) const {
    const auto& edges = enabled(
        impl_->edges, "[SolidMesh::edge_from_vertices] Edges are not enabled.");
    const auto it = edges.ids.find(edge_key(vertices[0], vertices[1]));
    if (it == edges.ids.end()) {
        return std::nullopt;
    }
    return it->second;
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
        impl_->build_facets();
    }
}
template <index_t dimension>
void SolidMesh<dimension>::disable_facets() const {
    impl_->facets.reset();
}
template <index_t dimension>
index_t SolidMesh<dimension>::nb_facets() const {
    return static_cast<index_t>(
        enabled(impl_->facets,
                "[SolidMesh::nb_facets] Facets are not enabled.")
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
    const auto it = facets.ids.find(facet_key(vertices));
    if (it == facets.ids.end()) {
        return std::nullopt;
    }
    return it->second;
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
    impl.vertices.insert(impl.vertices.end(), vertices.begin(),
                         vertices.end());
    impl.vertex_offsets.push_back(static_cast<index_t>(impl.vertices.size()));
    impl.adjacents.resize(impl.adjacents.size() + s.nb_facets, NO_ID);
    impl.facet_offsets.push_back(static_cast<index_t>(impl.adjacents.size()));
    impl.types.push_back(type);
    for (local_index_t k = 0; k < s.nb_vertices; ++k) {
        if (impl.links->value(vertices[k]).polyhedron_id == NO_ID) {
            impl.links->set_value(vertices[k],
                                  PolyhedronVertex{polyhedron, k});
        }
    }
    impl.polyhedron_attributes.resize(polyhedron + 1);
    if (impl.edges || impl.facets) {
        impl.add_edges_and_facets(polyhedron);
        impl.sync_element_attributes();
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
    solid_.impl_->compute_adjacencies(all);
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies(
    absl::Span<const index_t> polyhedra) {
    for (const auto p : polyhedra) {
        detail::check_index(
            "[SolidMeshBuilder::compute_polyhedron_adjacencies]", "Polyhedron",
            p, solid_.nb_polyhedra());
    }
    solid_.impl_->compute_adjacencies(polyhedra);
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
    impl.refresh_edges_and_facets(nullptr);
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
    impl.refresh_edges_and_facets(&old_to_new);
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
