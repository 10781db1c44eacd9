// SPDX-License-Identifier: MIT
// Point-in-block tests by generalized winding numbers over the block's
// outward-oriented boundary triangles, accelerated by a bounding-box tree
// whose far nodes are summed through the caps that close their patches.
#include "quarn/model/algorithm/brep_ray_tracing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/distance.hpp>

namespace quarn {
namespace {

constexpr const char* SCOPE = "[BRepRayTracing::is_point_inside_block]";
constexpr double PI = 3.14159265358979323846;
/// Triangles per leaf of the tree.
constexpr index_t LEAF_SIZE = 8;
/// A node is summed as a whole (cap or triangles) when the query is farther
/// from its box than this fraction of the box diagonal; nearer, its
/// children are visited. The caps' solid angles lose about
/// 1e-16 / OPENING_RATIO of accuracy each, far below what could move the
/// winding number across 1/2.
constexpr double OPENING_RATIO = 0.01;

using Coordinates = std::array<double, 3>;
using Triangle3 = std::array<index_t, 3>;

/// Directed edge (from, to) of a patch boundary.
using DirectedEdge = std::array<index_t, 2>;

Coordinates difference(const Coordinates& a, const Point<3>& b) {
    return {a[0] - b.value(0), a[1] - b.value(1), a[2] - b.value(2)};
}

double dot(const Coordinates& a, const Coordinates& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/// Signed solid angle that triangle (a, b, c) subtends at the query, with
/// a, b, c given relative to the query (Van Oosterom and Strackee):
/// positive when the query lies behind the right-hand normal.
double solid_angle(const Coordinates& a,
                   const Coordinates& b,
                   const Coordinates& c) {
    const double la = std::sqrt(dot(a, a));
    const double lb = std::sqrt(dot(b, b));
    const double lc = std::sqrt(dot(c, c));
    const double determinant = a[0] * (b[1] * c[2] - b[2] * c[1]) +
                               a[1] * (b[2] * c[0] - b[0] * c[2]) +
                               a[2] * (b[0] * c[1] - b[1] * c[0]);
    const double denominator =
        la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    return 2. * std::atan2(determinant, denominator);
}

double squared_distance(const BoundingBox<3>& box, const Point<3>& point) {
    double result{0.};
    for (local_index_t d = 0; d < 3; ++d) {
        const auto value = point.value(d);
        if (value < box.min().value(d)) {
            const auto gap = box.min().value(d) - value;
            result += gap * gap;
        } else if (value > box.max().value(d)) {
            const auto gap = value - box.max().value(d);
            result += gap * gap;
        }
    }
    return result;
}

/// Sorts directed edges by their undirected key and keeps, per key, the net
/// count of traversals as that many edges in the winning direction: the
/// boundary of the union of the patches whose boundaries were given.
std::vector<DirectedEdge> cancel_opposite_edges(
    std::vector<DirectedEdge> edges) {
    const auto key = [](const DirectedEdge& e) {
        return std::pair{std::min(e[0], e[1]), std::max(e[0], e[1])};
    };
    std::sort(edges.begin(), edges.end(),
              [&key](const DirectedEdge& a, const DirectedEdge& b) {
                  return key(a) < key(b);
              });
    std::vector<DirectedEdge> result;
    for (size_t i = 0; i < edges.size();) {
        const auto current = key(edges[i]);
        int net{0};
        size_t j = i;
        for (; j < edges.size() && key(edges[j]) == current; ++j) {
            net += edges[j][0] < edges[j][1] ? 1 : -1;
        }
        const DirectedEdge forward{current.first, current.second};
        const DirectedEdge backward{current.second, current.first};
        for (int k = 0; k < std::abs(net); ++k) {
            result.push_back(net > 0 ? forward : backward);
        }
        i = j;
    }
    return result;
}

/// The outward boundary triangles of one block and a tree over them.
///
/// Each node holds a patch of triangles. Seen from a point outside the
/// node's box, the patch subtends the same solid angle as its cap: the fan
/// joining the box center to the patch's boundary edges. Patch and
/// reversed cap form a closed surface inside the (convex) box, whose
/// winding number is 0 outside it. A far node costs its boundary edges
/// instead of its triangles, about the square root of their number.
class BlockBoundary {
public:
    BlockBoundary(std::vector<Coordinates> points,
                  std::vector<Triangle3> triangles)
        : points_{std::move(points)}, triangles_{std::move(triangles)} {
        if (triangles_.empty()) {
            return;
        }
        nodes_.emplace_back();
        build(0, 0, static_cast<index_t>(triangles_.size()));
    }

    bool contains(const Point<3>& point) const {
        if (nodes_.empty()) {
            return false;
        }
        double angle{0.};
        absl::InlinedVector<index_t, 64> stack{0};
        while (!stack.empty()) {
            const auto& node = nodes_[stack.back()];
            stack.pop_back();
            if (squared_distance(node.box, point) > node.opening_distance2) {
                angle += node.has_cap ? cap_angle(node, point)
                                      : triangles_angle(node, point);
                continue;
            }
            if (node.child == NO_ID) {
                for (auto t = node.begin; t < node.end; ++t) {
                    if (touches(t, point)) {
                        return true;
                    }
                    angle += triangle_angle(t, point);
                }
                continue;
            }
            stack.push_back(node.child);
            stack.push_back(node.child + 1);
        }
        // Winding number angle / 4 pi above 1/2.
        return angle > 2. * PI;
    }

private:
    struct Node {
        BoundingBox<3> box;
        Point<3> center;
        double opening_distance2{0.};
        index_t begin{0};
        index_t end{0};
        /// First of the two children (the second follows), NO_ID for a
        /// leaf.
        index_t child{NO_ID};
        /// Whether the cap, edges [cap_begin, cap_end), is used: when it
        /// has fewer edges than the node has triangles (a closed patch has
        /// an empty cap).
        bool has_cap{false};
        index_t cap_begin{0};
        index_t cap_end{0};
    };

    Coordinates centroid(const Triangle3& triangle) const {
        Coordinates result{0., 0., 0.};
        for (const auto v : triangle) {
            for (local_index_t d = 0; d < 3; ++d) {
                result[d] += points_[v][d] / 3.;
            }
        }
        return result;
    }

    /// Fills node n with triangles [begin, end), which it may reorder;
    /// returns the boundary edges of the patch.
    std::vector<DirectedEdge> build(index_t n, index_t begin, index_t end) {
        BoundingBox<3> box;
        BoundingBox<3> centroids;
        for (auto t = begin; t < end; ++t) {
            for (const auto v : triangles_[t]) {
                box.add_point(Point<3>{points_[v]});
            }
            centroids.add_point(Point<3>{centroid(triangles_[t])});
        }
        std::vector<DirectedEdge> boundary;
        index_t child{NO_ID};
        if (end - begin <= LEAF_SIZE) {
            for (auto t = begin; t < end; ++t) {
                const auto& triangle = triangles_[t];
                for (local_index_t e = 0; e < 3; ++e) {
                    boundary.push_back({triangle[e], triangle[(e + 1) % 3]});
                }
            }
        } else {
            local_index_t axis{0};
            for (local_index_t d = 1; d < 3; ++d) {
                if (centroids.max().value(d) - centroids.min().value(d) >
                    centroids.max().value(axis) - centroids.min().value(axis)) {
                    axis = d;
                }
            }
            const auto middle = begin + (end - begin) / 2;
            std::nth_element(
                triangles_.begin() + begin, triangles_.begin() + middle,
                triangles_.begin() + end,
                [this, axis](const Triangle3& a, const Triangle3& b) {
                    return centroid(a)[axis] < centroid(b)[axis];
                });
            child = static_cast<index_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_.emplace_back();
            boundary = build(child, begin, middle);
            auto second = build(child + 1, middle, end);
            boundary.insert(boundary.end(), second.begin(), second.end());
        }
        boundary = cancel_opposite_edges(std::move(boundary));

        auto& node = nodes_[n];
        node.box = box;
        node.center = (box.min() + box.max()) * 0.5;
        const auto diagonal = Vector<3>{box.min(), box.max()}.length();
        const auto opening =
            std::max(OPENING_RATIO * diagonal, 2. * GLOBAL_EPSILON);
        node.opening_distance2 = opening * opening;
        node.begin = begin;
        node.end = end;
        node.child = child;
        if (boundary.size() < end - begin) {
            node.has_cap = true;
            node.cap_begin = static_cast<index_t>(caps_.size());
            caps_.insert(caps_.end(), boundary.begin(), boundary.end());
            node.cap_end = static_cast<index_t>(caps_.size());
        }
        return boundary;
    }

    double triangle_angle(index_t t, const Point<3>& point) const {
        const auto& triangle = triangles_[t];
        return solid_angle(difference(points_[triangle[0]], point),
                           difference(points_[triangle[1]], point),
                           difference(points_[triangle[2]], point));
    }

    double triangles_angle(const Node& node, const Point<3>& point) const {
        double result{0.};
        for (auto t = node.begin; t < node.end; ++t) {
            result += triangle_angle(t, point);
        }
        return result;
    }

    /// Solid angle of the patch through its cap: the fan (center, a, b)
    /// over the boundary edges (a, b).
    double cap_angle(const Node& node, const Point<3>& point) const {
        const Coordinates center{node.center.value(0) - point.value(0),
                                 node.center.value(1) - point.value(1),
                                 node.center.value(2) - point.value(2)};
        double result{0.};
        for (auto e = node.cap_begin; e < node.cap_end; ++e) {
            const auto& edge = caps_[e];
            result += solid_angle(center, difference(points_[edge[0]], point),
                                  difference(points_[edge[1]], point));
        }
        return result;
    }

    /// Whether the point is within GLOBAL_EPSILON of triangle t.
    bool touches(index_t t, const Point<3>& point) const {
        const auto& triangle = triangles_[t];
        for (local_index_t d = 0; d < 3; ++d) {
            const auto value = point.value(d);
            const auto a = points_[triangle[0]][d];
            const auto b = points_[triangle[1]][d];
            const auto c = points_[triangle[2]][d];
            if (value < std::min({a, b, c}) - GLOBAL_EPSILON ||
                value > std::max({a, b, c}) + GLOBAL_EPSILON) {
                return false;
            }
        }
        const Triangle<3> geometry{Point<3>{points_[triangle[0]]},
                                   Point<3>{points_[triangle[1]]},
                                   Point<3>{points_[triangle[2]]}};
        return std::get<0>(point_triangle_distance(point, geometry)) <=
               GLOBAL_EPSILON;
    }

    std::vector<Coordinates> points_;
    std::vector<Triangle3> triangles_;
    std::vector<Node> nodes_;
    std::vector<DirectedEdge> caps_;
};

template <typename ComponentT>
std::string label(const ComponentT& component) {
    if (component.name().empty()) {
        return absl::StrCat(component.component_type_static().get(), " ",
                            component.id().string());
    }
    return absl::StrCat(component.component_type_static().get(), " '",
                        component.name(), "' (", component.id().string(), ")");
}

/// Unique vertex of each vertex of a component mesh (NO_ID if unlinked).
std::vector<index_t> unique_vertices(const BRep& brep,
                                     const ComponentID& component,
                                     index_t nb_vertices) {
    std::vector<index_t> result(nb_vertices);
    ComponentMeshVertex cmv{component, 0};
    for (index_t v = 0; v < nb_vertices; ++v) {
        cmv.vertex = v;
        result[v] = brep.unique_vertex(cmv);
    }
    return result;
}

using FacetKey = absl::InlinedVector<index_t, 4>;

FacetKey sorted(FacetKey key) {
    std::sort(key.begin(), key.end());
    return key;
}

/// Collects the outward boundary triangles of a block: the fans of its
/// boundary surfaces' polygons, each oriented by the block polyhedron that
/// has it as a facet.
class BoundaryCollector {
public:
    BoundaryCollector(const BRep& brep, const Block3D& block)
        : brep_{brep},
          block_{block},
          local_(brep.nb_unique_vertices(), NO_ID) {}

    std::unique_ptr<BlockBoundary> collect() {
        if (brep_.nb_boundaries(block_.id()) == 0) {
            collect_mesh_border();
        } else {
            collect_surface_polygons();
            match_block_facets();
            emit_polygons();
        }
        return std::make_unique<BlockBoundary>(std::move(points_),
                                               std::move(triangles_));
    }

private:
    struct Polygon {
        const Surface3D* surface;
        index_t polygon;
        /// Unique vertices in the polygon's corner order.
        FacetKey vertices;
        index_t nb_facets{0};
        bool is_outward{false};
        /// Next polygon with the same vertices.
        index_t next{NO_ID};
    };

    void collect_surface_polygons() {
        for (const auto& surface : brep_.boundaries(block_)) {
            const auto& mesh = surface.mesh();
            const auto uvs = unique_vertices(brep_, surface.component_id(),
                                             mesh.nb_vertices());
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                Polygon polygon{&surface, p, {}};
                for (const auto v : mesh.polygon_vertices(p)) {
                    if (uvs[v] == NO_ID) {
                        throw OpenQuarnException{
                            SCOPE,
                            " Vertex ",
                            v,
                            " of ",
                            label(surface),
                            " has no unique vertex: the boundary of ",
                            label(block_),
                            " cannot be oriented"};
                    }
                    polygon.vertices.push_back(uvs[v]);
                }
                const auto index = static_cast<index_t>(polygons_.size());
                const auto inserted =
                    wanted_.emplace(sorted(polygon.vertices), index);
                if (!inserted.second) {
                    polygon.next = inserted.first->second;
                    inserted.first->second = index;
                }
                polygons_.push_back(std::move(polygon));
            }
        }
    }

    /// Counts, for every boundary polygon, the block facets made of the
    /// same unique vertices, and orients it by the last one. Facets on the
    /// mesh border come first; the inner ones are scanned only if a polygon
    /// is left unmatched (a surface with the block on both sides).
    void match_block_facets() {
        if (polygons_.empty()) {
            return;
        }
        const auto& mesh = block_.mesh();
        const auto uvs =
            unique_vertices(brep_, block_.component_id(), mesh.nb_vertices());
        for (const bool on_border : {true, false}) {
            if (!on_border &&
                std::all_of(polygons_.begin(), polygons_.end(),
                            [](const Polygon& p) { return p.nb_facets > 0; })) {
                break;
            }
            for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
                std::optional<double> volume;
                for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p);
                     ++f) {
                    const PolyhedronFacet facet{p, f};
                    if (mesh.is_polyhedron_facet_on_border(facet) !=
                        on_border) {
                        continue;
                    }
                    FacetKey key;
                    for (const auto v : mesh.polyhedron_facet_vertices(facet)) {
                        key.push_back(uvs[v]);
                    }
                    const auto it = wanted_.find(sorted(key));
                    if (it == wanted_.end()) {
                        continue;
                    }
                    if (!volume) {
                        volume = mesh.polyhedron_volume(p);
                    }
                    for (auto q = it->second; q != NO_ID;
                         q = polygons_[q].next) {
                        auto& polygon = polygons_[q];
                        ++polygon.nb_facets;
                        // A facet's corners turn so that its normal points
                        // into a polyhedron of positive volume.
                        polygon.is_outward =
                            same_turn(polygon.vertices, key) == (*volume < 0.);
                    }
                }
            }
        }
    }

    /// Whether two cycles over the same vertices turn the same way.
    static bool same_turn(const FacetKey& cycle, const FacetKey& other) {
        const auto n = other.size();
        const auto start =
            std::find(other.begin(), other.end(), cycle[0]) - other.begin();
        return other[(start + 1) % n] == cycle[1 % cycle.size()];
    }

    void emit_polygons() {
        for (const auto& polygon : polygons_) {
            if (polygon.nb_facets == 0) {
                throw OpenQuarnException{
                    SCOPE,
                    " Polygon ",
                    polygon.polygon,
                    " of ",
                    label(*polygon.surface),
                    " is not a facet of the mesh of ",
                    label(block_),
                    ": the boundary of the block cannot be oriented"};
            }
            if (polygon.nb_facets > 1) {
                // The block lies on both sides: nothing enclosed.
                continue;
            }
            const auto& mesh = polygon.surface->mesh();
            const auto vertices = mesh.polygon_vertices(polygon.polygon);
            FacetKey corners;
            for (size_t k = 0; k < vertices.size(); ++k) {
                corners.push_back(
                    local_vertex(polygon.vertices[k], mesh.point(vertices[k])));
            }
            add_fan(corners, !polygon.is_outward);
        }
    }

    /// Without boundary surface the block is bounded by its mesh's border
    /// facets. Without adjacencies every facet counts as border: an inner
    /// facet then comes twice, in opposite directions, and cancels.
    void collect_mesh_border() {
        const auto& mesh = block_.mesh();
        std::vector<index_t> local(mesh.nb_vertices(), NO_ID);
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            std::optional<bool> reversed;
            for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p); ++f) {
                const PolyhedronFacet facet{p, f};
                if (!mesh.is_polyhedron_facet_on_border(facet)) {
                    continue;
                }
                if (!reversed) {
                    reversed = mesh.polyhedron_volume(p) > 0.;
                }
                FacetKey corners;
                for (const auto v : mesh.polyhedron_facet_vertices(facet)) {
                    if (local[v] == NO_ID) {
                        local[v] = static_cast<index_t>(points_.size());
                        points_.push_back(mesh.point(v).values());
                    }
                    corners.push_back(local[v]);
                }
                add_fan(corners, *reversed);
            }
        }
    }

    index_t local_vertex(index_t unique_vertex, const Point<3>& point) {
        auto& local = local_[unique_vertex];
        if (local == NO_ID) {
            local = static_cast<index_t>(points_.size());
            points_.push_back(point.values());
        }
        return local;
    }

    void add_fan(const FacetKey& corners, bool reversed) {
        for (size_t k = 1; k + 1 < corners.size(); ++k) {
            if (reversed) {
                triangles_.push_back({corners[0], corners[k + 1], corners[k]});
            } else {
                triangles_.push_back({corners[0], corners[k], corners[k + 1]});
            }
        }
    }

    const BRep& brep_;
    const Block3D& block_;
    std::vector<Polygon> polygons_;
    /// Sorted unique vertices of a boundary polygon -> last polygon with
    /// them.
    absl::flat_hash_map<FacetKey, index_t> wanted_;
    /// Local point of each unique vertex.
    std::vector<index_t> local_;
    std::vector<Coordinates> points_;
    std::vector<Triangle3> triangles_;
};

}  // namespace

class BRepRayTracing::Impl {
public:
    explicit Impl(const BRep& brep) : brep_{brep} {}

    bool is_point_inside_block(const Point<3>& point,
                               const Block3D& block) const {
        return boundary(block).contains(point);
    }

private:
    const BlockBoundary& boundary(const Block3D& block) const {
        if (!brep_.has_block(block.id())) {
            throw OpenQuarnException{SCOPE, " ", label(block),
                                     " is not a block of the model"};
        }
        std::lock_guard<std::mutex> lock{mutex_};
        auto& entry = boundaries_[block.id()];
        if (!entry) {
            entry = BoundaryCollector{brep_, block}.collect();
        }
        return *entry;
    }

    const BRep& brep_;
    mutable std::mutex mutex_;
    mutable absl::flat_hash_map<uuid, std::unique_ptr<BlockBoundary>>
        boundaries_;
};

BRepRayTracing::BRepRayTracing(const BRep& brep)
    : impl_{std::make_unique<Impl>(brep)} {}
// Not defaulted inline because Impl is incomplete there.
BRepRayTracing::~BRepRayTracing() = default;
BRepRayTracing::BRepRayTracing(BRepRayTracing&& other) noexcept = default;
BRepRayTracing& BRepRayTracing::operator=(BRepRayTracing&& other) noexcept =
    default;

bool BRepRayTracing::is_point_inside_block(const Point<3>& point,
                                           const Block3D& block) const {
    return impl_->is_point_inside_block(point, block);
}

}  // namespace quarn
