// Surface meshes (polygonal and triangulated) and their builders. Polygons
// live in three flat arrays: corner vertices, per-polygon offsets into them,
// and the adjacent polygon of each edge, indexed like the corners.
#include "quarn/mesh/surface_mesh.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>

#include "mesh_points.hpp"

namespace quarn {
namespace {

constexpr const char* POLYGON_AROUND_VERTEX_NAME = "polygon_around_vertex";

Vector<3> to_3d(const Point<2>& point) {
    return Vector<3>{{point.value(0), point.value(1), 0.}};
}
Vector<3> to_3d(const Point<3>& point) { return Vector<3>{point}; }

/// Twice the area vector of a polygon: the sum of the fan cross products.
template <typename Points>
Vector<3> area_vector(const Points& points) {
    Vector<3> sum;
    const auto origin = to_3d(points[0]);
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        const Vector<3> a{origin, to_3d(points[k])};
        const Vector<3> b{origin, to_3d(points[k + 1])};
        sum = sum + a.cross(b);
    }
    return sum;
}

}  // namespace

template <index_t dimension>
class SurfaceMesh<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{detail::points_attribute<dimension>(vertex_attributes)},
          links{vertex_attributes
                    .find_or_create_attribute<VariableAttribute, PolygonVertex>(
                        POLYGON_AROUND_VERTEX_NAME, PolygonVertex{})} {}

    index_t nb_polygons() const {
        return static_cast<index_t>(offsets.size() - 1);
    }
    index_t corner(const PolygonVertex& pv) const {
        return offsets[pv.polygon_id] + pv.vertex_id;
    }
    local_index_t size(index_t polygon) const {
        return static_cast<local_index_t>(offsets[polygon + 1] -
                                          offsets[polygon]);
    }
    std::optional<local_index_t> find(index_t polygon, index_t v) const {
        for (auto c = offsets[polygon]; c < offsets[polygon + 1]; ++c) {
            if (vertices[c] == v) {
                return static_cast<local_index_t>(c - offsets[polygon]);
            }
        }
        return std::nullopt;
    }

    /// Pairs the edges of the listed polygons that share their vertices.
    void compute_adjacencies(absl::Span<const index_t> polygons) {
        struct EdgeEntry {
            std::array<index_t, 2> key;
            index_t corner;
        };
        std::vector<EdgeEntry> entries;
        for (const auto p : polygons) {
            const auto n = size(p);
            for (local_index_t e = 0; e < n; ++e) {
                const auto a = vertices[offsets[p] + e];
                const auto b = vertices[offsets[p] + (e + 1) % n];
                entries.push_back(
                    {{std::min(a, b), std::max(a, b)}, offsets[p] + e});
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const EdgeEntry& x, const EdgeEntry& y) {
                      return x.key < y.key;
                  });
        for (size_t i = 0; i < entries.size();) {
            size_t j = i + 1;
            while (j < entries.size() && entries[j].key == entries[i].key) {
                ++j;
            }
            if (j == i + 2) {
                adjacents[entries[i].corner] =
                    polygon_of(entries[i + 1].corner);
                adjacents[entries[i + 1].corner] =
                    polygon_of(entries[i].corner);
            }
            i = j;
        }
    }
    index_t polygon_of(index_t corner) const {
        return static_cast<index_t>(
            std::upper_bound(offsets.begin(), offsets.end(), corner) -
            offsets.begin() - 1);
    }

    std::shared_ptr<VariableAttribute<Point<dimension>>> points;
    std::shared_ptr<VariableAttribute<PolygonVertex>> links;
    std::vector<index_t> vertices;
    std::vector<index_t> offsets{0};
    std::vector<index_t> adjacents;
    AttributeManager polygon_attributes;
};

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SurfaceMesh<dimension>::SurfaceMesh()
    : impl_{std::make_unique<Impl>(this->vertex_attribute_manager())} {}
template <index_t dimension>
SurfaceMesh<dimension>::~SurfaceMesh() = default;

template <index_t dimension>
const Point<dimension>& SurfaceMesh<dimension>::point(index_t v) const {
    return impl_->points->value(v);
}
template <index_t dimension>
BoundingBox<dimension> SurfaceMesh<dimension>::bounding_box() const {
    return detail::points_bounding_box(*impl_->points);
}
template <index_t dimension>
index_t SurfaceMesh<dimension>::nb_polygons() const {
    return impl_->nb_polygons();
}
template <index_t dimension>
local_index_t SurfaceMesh<dimension>::nb_polygon_vertices(
    index_t polygon) const {
    QUARN_ASSERT(polygon < nb_polygons());
    return impl_->size(polygon);
}
template <index_t dimension>
index_t SurfaceMesh<dimension>::polygon_vertex(
    const PolygonVertex& polygon_vertex) const {
    QUARN_ASSERT(polygon_vertex.polygon_id < nb_polygons());
    QUARN_ASSERT(polygon_vertex.vertex_id <
                 nb_polygon_vertices(polygon_vertex.polygon_id));
    return impl_->vertices[impl_->corner(polygon_vertex)];
}
template <index_t dimension>
PolygonVertices SurfaceMesh<dimension>::polygon_vertices(
    index_t polygon) const {
    QUARN_ASSERT(polygon < nb_polygons());
    return PolygonVertices(
        impl_->vertices.begin() + impl_->offsets[polygon],
        impl_->vertices.begin() + impl_->offsets[polygon + 1]);
}
template <index_t dimension>
std::array<index_t, 2> SurfaceMesh<dimension>::polygon_edge_vertices(
    const PolygonEdge& polygon_edge) const {
    const auto n = nb_polygon_vertices(polygon_edge.polygon_id);
    const auto first = impl_->offsets[polygon_edge.polygon_id];
    return {impl_->vertices[first + polygon_edge.edge_id],
            impl_->vertices[first + (polygon_edge.edge_id + 1) % n]};
}
template <index_t dimension>
std::optional<local_index_t> SurfaceMesh<dimension>::vertex_in_polygon(
    index_t polygon, index_t v) const {
    return impl_->find(polygon, v);
}
template <index_t dimension>
std::optional<index_t> SurfaceMesh<dimension>::polygon_adjacent(
    const PolygonEdge& polygon_edge) const {
    QUARN_ASSERT(polygon_edge.polygon_id < nb_polygons());
    const auto adjacent =
        impl_->adjacents[impl_->offsets[polygon_edge.polygon_id] +
                         polygon_edge.edge_id];
    if (adjacent == NO_ID) {
        return std::nullopt;
    }
    return adjacent;
}
template <index_t dimension>
std::optional<PolygonEdge> SurfaceMesh<dimension>::polygon_adjacent_edge(
    const PolygonEdge& polygon_edge) const {
    const auto adjacent = polygon_adjacent(polygon_edge);
    if (!adjacent) {
        return std::nullopt;
    }
    const auto vertices = polygon_edge_vertices(polygon_edge);
    const auto n = nb_polygon_vertices(*adjacent);
    for (local_index_t e = 0; e < n; ++e) {
        const auto other = polygon_edge_vertices({*adjacent, e});
        if ((other[0] == vertices[1] && other[1] == vertices[0]) ||
            (other[0] == vertices[0] && other[1] == vertices[1])) {
            return PolygonEdge{*adjacent, e};
        }
    }
    return std::nullopt;
}
template <index_t dimension>
bool SurfaceMesh<dimension>::is_edge_on_border(
    const PolygonEdge& polygon_edge) const {
    return !polygon_adjacent(polygon_edge);
}
template <index_t dimension>
const PolygonVertex& SurfaceMesh<dimension>::polygon_around_vertex(
    index_t v) const {
    return impl_->links->value(v);
}
template <index_t dimension>
PolygonsAroundVertex SurfaceMesh<dimension>::polygons_around_vertex(
    index_t v) const {
    PolygonsAroundVertex result;
    const auto& start = impl_->links->value(v);
    if (start.polygon_id == NO_ID) {
        return result;
    }
    result.push_back(start);
    // Breadth-first walk across the two edges of each corner at v.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto current = result[i];
        const auto n = impl_->size(current.polygon_id);
        const local_index_t previous =
            static_cast<local_index_t>((current.vertex_id + n - 1) % n);
        for (const auto edge : {current.vertex_id, previous}) {
            const auto adjacent = polygon_adjacent({current.polygon_id, edge});
            if (!adjacent) {
                continue;
            }
            const bool known = std::any_of(
                result.begin(), result.end(), [&](const PolygonVertex& pv) {
                    return pv.polygon_id == *adjacent;
                });
            if (known) {
                continue;
            }
            if (const auto corner = impl_->find(*adjacent, v)) {
                result.emplace_back(*adjacent, *corner);
            }
        }
    }
    return result;
}
template <index_t dimension>
Point<dimension> SurfaceMesh<dimension>::polygon_barycenter(
    index_t polygon) const {
    Point<dimension> sum;
    const auto n = nb_polygon_vertices(polygon);
    for (local_index_t k = 0; k < n; ++k) {
        sum += point(polygon_vertex({polygon, k}));
    }
    return sum / static_cast<double>(n);
}
template <index_t dimension>
std::optional<Vector<3>> SurfaceMesh<dimension>::polygon_normal(
    index_t polygon) const {
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polygon_vertices(polygon)) {
        points.push_back(point(v));
    }
    const auto normal = area_vector(points);
    // Also nothing when a corner position is not finite.
    if (!(normal.length() > 1e-30) || !std::isfinite(normal.length())) {
        return std::nullopt;
    }
    return normal.normalize();
}
template <index_t dimension>
std::optional<Vector<3>> SurfaceMesh<dimension>::polygon_vertex_normal(
    index_t v) const {
    Vector<3> sum;
    for (const auto& pv : polygons_around_vertex(v)) {
        if (const auto normal = polygon_normal(pv.polygon_id)) {
            sum = sum + *normal;
        }
    }
    if (sum.length() <= 1e-30) {
        return std::nullopt;
    }
    return sum.normalize();
}
template <index_t dimension>
double SurfaceMesh<dimension>::polygon_area(index_t polygon) const {
    absl::InlinedVector<Point<dimension>, 4> points;
    for (const auto v : polygon_vertices(polygon)) {
        points.push_back(point(v));
    }
    return 0.5 * area_vector(points).length();
}
template <index_t dimension>
double SurfaceMesh<dimension>::edge_length(
    const PolygonEdge& polygon_edge) const {
    const auto vertices = polygon_edge_vertices(polygon_edge);
    return Vector<dimension>{point(vertices[0]), point(vertices[1])}.length();
}
template <index_t dimension>
AttributeManager& SurfaceMesh<dimension>::polygon_attribute_manager() const {
    return impl_->polygon_attributes;
}

template <index_t dimension>
PolygonalSurface<dimension>::PolygonalSurface() = default;
template <index_t dimension>
PolygonalSurface<dimension>::~PolygonalSurface() = default;
template <index_t dimension>
std::unique_ptr<PolygonalSurface<dimension>>
PolygonalSurface<dimension>::create() {
    return std::unique_ptr<PolygonalSurface>{new PolygonalSurface};
}
template <index_t dimension>
std::string PolygonalSurface<dimension>::type_name_static() {
    return absl::StrCat("PolygonalSurface", dimension, "D");
}
template <index_t dimension>
std::string PolygonalSurface<dimension>::type_name() const {
    return type_name_static();
}
template <index_t dimension>
std::string PolygonalSurface<dimension>::native_extension() const {
    return absl::StrCat("qn_psf", dimension, "d");
}

template <index_t dimension>
TriangulatedSurface<dimension>::TriangulatedSurface() = default;
template <index_t dimension>
TriangulatedSurface<dimension>::~TriangulatedSurface() = default;
template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>>
TriangulatedSurface<dimension>::create() {
    return std::unique_ptr<TriangulatedSurface>{new TriangulatedSurface};
}
template <index_t dimension>
std::string TriangulatedSurface<dimension>::type_name_static() {
    return absl::StrCat("TriangulatedSurface", dimension, "D");
}
template <index_t dimension>
std::string TriangulatedSurface<dimension>::type_name() const {
    return type_name_static();
}
template <index_t dimension>
std::string TriangulatedSurface<dimension>::native_extension() const {
    return absl::StrCat("qn_tsf", dimension, "d");
}
template <index_t dimension>
std::array<Point<dimension>, 3> TriangulatedSurface<dimension>::triangle(
    index_t t) const {
    return {this->point(this->polygon_vertex({t, 0})),
            this->point(this->polygon_vertex({t, 1})),
            this->point(this->polygon_vertex({t, 2}))};
}

template <index_t dimension>
SurfaceMeshBuilder<dimension>::SurfaceMeshBuilder(SurfaceMesh<dimension>& mesh)
    : VertexSetBuilder{mesh}, surface_(mesh) {}
template <index_t dimension>
SurfaceMeshBuilder<dimension>::~SurfaceMeshBuilder() = default;

template <index_t dimension>
std::unique_ptr<SurfaceMeshBuilder<dimension>>
SurfaceMeshBuilder<dimension>::create(SurfaceMesh<dimension>& mesh) {
    return MeshBuilderFactory::create_mesh_builder<SurfaceMeshBuilder>(mesh);
}

template <index_t dimension>
index_t SurfaceMeshBuilder<dimension>::create_point(
    const Point<dimension>& point) {
    const auto v = create_vertex();
    surface_.impl_->points->set_value(v, point);
    return v;
}
template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_point(index_t v,
                                              const Point<dimension>& point) {
    detail::check_index("[SurfaceMeshBuilder::set_point]", "Vertex", v,
                        surface_.nb_vertices());
    surface_.impl_->points->set_value(v, point);
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::check_polygon(
    absl::Span<const index_t> vertices) const {
    if (vertices.size() < 3 || vertices.size() > NO_LID) {
        throw OpenQuarnException{
            "[SurfaceMeshBuilder::create_polygon] A polygon has from 3 to ",
            int{NO_LID} - 1, " vertices, not ", vertices.size(), "."};
    }
}

template <index_t dimension>
index_t SurfaceMeshBuilder<dimension>::create_polygon(
    absl::Span<const index_t> vertices) {
    check_polygon(vertices);
    const auto nb_vertices = surface_.nb_vertices();
    for (const auto v : vertices) {
        detail::check_index("[SurfaceMeshBuilder::create_polygon]", "Vertex", v,
                            nb_vertices);
    }
    auto& impl = *surface_.impl_;
    const auto polygon = impl.nb_polygons();
    impl.vertices.insert(impl.vertices.end(), vertices.begin(), vertices.end());
    impl.adjacents.resize(impl.vertices.size(), NO_ID);
    impl.offsets.push_back(static_cast<index_t>(impl.vertices.size()));
    for (local_index_t k = 0; k < vertices.size(); ++k) {
        if (impl.links->value(vertices[k]).polygon_id == NO_ID) {
            impl.links->set_value(vertices[k], PolygonVertex{polygon, k});
        }
    }
    impl.polygon_attributes.resize(polygon + 1);
    return polygon;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::reserve_polygons(index_t nb) {
    auto& impl = *surface_.impl_;
    impl.offsets.reserve(impl.offsets.size() + nb);
    impl.vertices.reserve(impl.vertices.size() + 3 * size_t{nb});
    impl.adjacents.reserve(impl.adjacents.size() + 3 * size_t{nb});
    impl.polygon_attributes.reserve(impl.nb_polygons() + nb);
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_polygon_vertex(
    const PolygonVertex& polygon_vertex, index_t v) {
    auto& impl = *surface_.impl_;
    detail::check_index("[SurfaceMeshBuilder::set_polygon_vertex]", "Polygon",
                        polygon_vertex.polygon_id, impl.nb_polygons());
    detail::check_index("[SurfaceMeshBuilder::set_polygon_vertex]", "Vertex", v,
                        surface_.nb_vertices());
    const auto old = surface_.polygon_vertex(polygon_vertex);
    if (impl.links->value(old) == polygon_vertex) {
        // Move the old vertex's link to another of its corners, if any.
        PolygonVertex replacement;
        for (const auto& pv : surface_.polygons_around_vertex(old)) {
            if (pv != polygon_vertex) {
                replacement = pv;
                break;
            }
        }
        impl.links->set_value(old, replacement);
    }
    impl.vertices[impl.corner(polygon_vertex)] = v;
    if (impl.links->value(v).polygon_id == NO_ID) {
        impl.links->set_value(v, polygon_vertex);
    }
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_polygon_adjacent(
    const PolygonEdge& polygon_edge, index_t adjacent) {
    auto& impl = *surface_.impl_;
    detail::check_index("[SurfaceMeshBuilder::set_polygon_adjacent]", "Polygon",
                        polygon_edge.polygon_id, impl.nb_polygons());
    detail::check_index("[SurfaceMeshBuilder::set_polygon_adjacent]", "Polygon",
                        adjacent, impl.nb_polygons());
    impl.adjacents[impl.offsets[polygon_edge.polygon_id] +
                   polygon_edge.edge_id] = adjacent;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::unset_polygon_adjacent(
    const PolygonEdge& polygon_edge) {
    auto& impl = *surface_.impl_;
    detail::check_index("[SurfaceMeshBuilder::unset_polygon_adjacent]",
                        "Polygon", polygon_edge.polygon_id, impl.nb_polygons());
    impl.adjacents[impl.offsets[polygon_edge.polygon_id] +
                   polygon_edge.edge_id] = NO_ID;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::compute_polygon_adjacencies() {
    std::vector<index_t> all(surface_.nb_polygons());
    for (index_t p = 0; p < all.size(); ++p) {
        all[p] = p;
    }
    surface_.impl_->compute_adjacencies(all);
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::compute_polygon_adjacencies(
    absl::Span<const index_t> polygons) {
    surface_.impl_->compute_adjacencies(polygons);
}

template <index_t dimension>
std::vector<index_t> SurfaceMeshBuilder<dimension>::delete_polygons(
    const std::vector<bool>& to_delete) {
    auto& impl = *surface_.impl_;
    detail::check_flags("[SurfaceMeshBuilder::delete_polygons]", to_delete,
                        impl.nb_polygons());
    auto old_to_new = detail::deletion_mapping(to_delete);
    if (!detail::has_flag(to_delete)) {
        return old_to_new;
    }
    std::vector<index_t> offsets{0};
    index_t next{0};
    for (index_t p = 0; p < old_to_new.size(); ++p) {
        if (old_to_new[p] == NO_ID) {
            continue;
        }
        for (auto c = impl.offsets[p]; c < impl.offsets[p + 1]; ++c) {
            impl.vertices[next] = impl.vertices[c];
            const auto adjacent = impl.adjacents[c];
            impl.adjacents[next] =
                adjacent == NO_ID ? NO_ID : old_to_new[adjacent];
            ++next;
        }
        offsets.push_back(next);
    }
    impl.vertices.resize(next);
    impl.adjacents.resize(next);
    impl.offsets = std::move(offsets);
    impl.polygon_attributes.delete_elements(to_delete);
    // Vertex links: renumber, and relink the vertices whose corner went away
    // to their first remaining corner in one pass.
    std::vector<bool> to_relink(surface_.nb_vertices(), false);
    bool relink{false};
    for (index_t v = 0; v < to_relink.size(); ++v) {
        auto link = impl.links->value(v);
        if (link.polygon_id == NO_ID) {
            continue;
        }
        link.polygon_id = old_to_new[link.polygon_id];
        if (link.polygon_id == NO_ID) {
            link.vertex_id = NO_LID;
            to_relink[v] = true;
            relink = true;
        }
        impl.links->set_value(v, link);
    }
    if (relink) {
        for (index_t p = 0; p < impl.nb_polygons(); ++p) {
            for (local_index_t k = 0; k < impl.size(p); ++k) {
                const auto v = impl.vertices[impl.offsets[p] + k];
                if (to_relink[v]) {
                    impl.links->set_value(v, PolygonVertex{p, k});
                    to_relink[v] = false;
                }
            }
        }
    }
    return old_to_new;
}

template <index_t dimension>
std::vector<index_t> SurfaceMeshBuilder<dimension>::delete_isolated_vertices() {
    std::vector<bool> isolated(surface_.nb_vertices(), true);
    for (const auto v : surface_.impl_->vertices) {
        isolated[v] = false;
    }
    return delete_vertices(isolated);
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::disassociate_polygon_vertex_to_vertex(
    index_t v) {
    surface_.impl_->links->set_value(v, PolygonVertex{});
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::associate_polygon_vertex_to_vertex(
    const PolygonVertex& polygon_vertex, index_t v) {
    surface_.impl_->links->set_value(v, polygon_vertex);
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::update_element_vertices(
    const std::vector<bool>& to_delete,
    const std::vector<index_t>& old_to_new) {
    auto& impl = *surface_.impl_;
    for (index_t c = 0; c < impl.vertices.size(); ++c) {
        if (to_delete[impl.vertices[c]]) {
            throw OpenQuarnException{
                "[SurfaceMeshBuilder::delete_vertices] Vertex ",
                impl.vertices[c], " is still used by polygon ",
                impl.polygon_of(c), "; delete the polygon first."};
        }
    }
    for (auto& v : impl.vertices) {
        v = old_to_new[v];
    }
}

template <index_t dimension>
PolygonalSurfaceBuilder<dimension>::PolygonalSurfaceBuilder(
    PolygonalSurface<dimension>& mesh)
    : SurfaceMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
PolygonalSurfaceBuilder<dimension>::~PolygonalSurfaceBuilder() = default;
template <index_t dimension>
std::unique_ptr<PolygonalSurfaceBuilder<dimension>>
PolygonalSurfaceBuilder<dimension>::create(PolygonalSurface<dimension>& mesh) {
    return std::unique_ptr<PolygonalSurfaceBuilder>{
        new PolygonalSurfaceBuilder{mesh}};
}

template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::TriangulatedSurfaceBuilder(
    TriangulatedSurface<dimension>& mesh)
    : SurfaceMeshBuilder<dimension>{mesh} {}
template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::~TriangulatedSurfaceBuilder() = default;
template <index_t dimension>
std::unique_ptr<TriangulatedSurfaceBuilder<dimension>>
TriangulatedSurfaceBuilder<dimension>::create(
    TriangulatedSurface<dimension>& mesh) {
    return std::unique_ptr<TriangulatedSurfaceBuilder>{
        new TriangulatedSurfaceBuilder{mesh}};
}
template <index_t dimension>
index_t TriangulatedSurfaceBuilder<dimension>::create_triangle(
    const std::array<index_t, 3>& vertices) {
    return this->create_polygon(vertices);
}
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::check_polygon(
    absl::Span<const index_t> vertices) const {
    if (vertices.size() != 3) {
        throw OpenQuarnException{
            "[TriangulatedSurfaceBuilder::create_polygon] A triangulated "
            "surface only holds triangles, not polygons of ",
            vertices.size(), " vertices."};
    }
}

template class QUARN_MESH_API SurfaceMesh<2>;
template class QUARN_MESH_API SurfaceMesh<3>;
template class QUARN_MESH_API PolygonalSurface<2>;
template class QUARN_MESH_API PolygonalSurface<3>;
template class QUARN_MESH_API TriangulatedSurface<2>;
template class QUARN_MESH_API TriangulatedSurface<3>;
template class QUARN_MESH_API SurfaceMeshBuilder<2>;
template class QUARN_MESH_API SurfaceMeshBuilder<3>;
template class QUARN_MESH_API PolygonalSurfaceBuilder<2>;
template class QUARN_MESH_API PolygonalSurfaceBuilder<3>;
template class QUARN_MESH_API TriangulatedSurfaceBuilder<2>;
template class QUARN_MESH_API TriangulatedSurfaceBuilder<3>;

}  // namespace quarn
