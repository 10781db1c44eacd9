// SPDX-License-Identifier: MIT
// The surface fault cut grid: the grid edges each fault crosses (the edge
// meets an element and its ends lie on either side of the fault, each vertex
// placed against its nearest element), the regions those crossings leave in
// each cell, and the ghost nodes of the
// regions, shared between the cut cells around a vertex where the regions
// meet; points are placed with the faults' bounding-box trees.
#include "quarn/numerics/scalar_function/surface_fault_cut_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/aabb.hpp>
#include <quarn/geometry/aabb_distances.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/intersection_detection.hpp>

namespace quarn {
namespace {

// Lengths below this fraction of the objects compared count as zero, as in
// the geometry layer's predicates.
constexpr double RELATIVE_TOLERANCE{1e-10};

// Element words for error messages: triangles in 3D, segments in 2D.
template <index_t dimension>
constexpr const char* element_name() {
    return dimension == 3 ? "triangle" : "segment";
}

template <index_t dimension>
constexpr const char* elements_name() {
    return dimension == 3 ? "triangles" : "segments";
}

// The exact point-to-element distance that the nearest-element search reads.
template <index_t dimension>
using ElementDistance = std::
    conditional_t<dimension == 3, DistanceToTriangle<3>, DistanceToEdge<2>>;

// Corner lookup with no range check; check_elements validates the vertex ids first.
template <index_t dimension>
Point<dimension> element_point(const FaultMeshData<dimension>& fault,
                               index_t element,
                               local_index_t corner) {
    return fault.vertices[fault.elements[element][corner]];
}

// Not normalized: its length is twice the triangle's area, or the segment's
// length.
template <index_t dimension>
Vector<dimension> element_normal(const FaultMeshData<dimension>& fault,
                                 index_t element) {
    // The first edge runs from corner 0 to corner 1. In 3D its cross product with the edge from
    // corner 0 to corner 2 follows the triangle's winding. In 2D the edge is turned by +90
    // degrees: a segment from (0, 0) to (1, 0) gives (0, 1), so side 1 is to its left.
    const Vector<dimension> first{element_point(fault, element, 0),
                                  element_point(fault, element, 1)};
    if constexpr (dimension == 3) {
        const Vector<3> second{element_point(fault, element, 0),
                               element_point(fault, element, 2)};
        return first.cross(second);
    } else {
        return Vector<2>{
            std::array<double, 2>{-first.value(1), first.value(0)}};
    }
}

// Adds `dimension` corners: the three of a triangle, or the two ends of a segment.
template <index_t dimension>
BoundingBox<dimension> element_box(const FaultMeshData<dimension>& fault,
                                   index_t element) {
    BoundingBox<dimension> box;
    for (local_index_t corner = 0; corner < dimension; ++corner) {
        box.add_point(element_point(fault, element, corner));
    }
    return box;
}

// The scale against which RELATIVE_TOLERANCE is applied.
double longest_extent(const Vector<2>& diagonal) {
    return std::max(diagonal.value(0), diagonal.value(1));
}
double longest_extent(const Vector<3>& diagonal) {
    return std::max({diagonal.value(0), diagonal.value(1), diagonal.value(2)});
}

// Whether two closed 2D segments share a point, touching within the
// tolerance included.
bool segments_meet(const Segment<2>& first, const Segment<2>& second) {
    BoundingBox<2> box = first.bounding_box();
    box.add_box(second.bounding_box());
    // The tolerance follows the size of the two segments together, so the test does not change
    // when both are scaled.
    const auto tolerance = RELATIVE_TOLERANCE * longest_extent(box.diagonal());
    // Signed distance from the segment's line, positive on its left; the 1e-300 floor keeps a
    // zero-length segment from dividing by zero.
    const auto side = [](const Segment<2>& segment, const Point<2>& point) {
        const auto direction = segment.direction();
        const Vector<2> to_point{segment.vertex(0), point};
        const auto length = direction.length();
        return (direction.value(0) * to_point.value(1) -
                direction.value(1) * to_point.value(0)) /
               std::max(length, 1e-300);
    };
    // A segment straddles the other's line unless both ends of the other lie beyond the tolerance
    // on the same side; an end within the tolerance counts as touching.
    const auto straddles = [&](const Segment<2>& segment,
                               const Segment<2>& other) {
        const auto s0 = side(segment, other.vertex(0));
        const auto s1 = side(segment, other.vertex(1));
        return !((s0 > tolerance && s1 > tolerance) ||
                 (s0 < -tolerance && s1 < -tolerance));
    };
    // Boxes apart by more than the tolerance cannot meet, whatever the side tests say.
    if (!box.is_empty() && !first.bounding_box().epsilon_intersects(
                               second.bounding_box(), tolerance)) {
        return false;
    }
    // Each segment must straddle the other's line for the two to share a point.
    return straddles(first, second) && straddles(second, first);
}

// Whether two elements of one fault meet, by triangle-triangle detection in 3D or segments_meet in
// 2D.
template <index_t dimension>
bool elements_meet(const FaultMeshData<dimension>& fault,
                   index_t first,
                   index_t second) {
    if constexpr (dimension == 3) {
        return triangle_triangle_intersection_detection(
            Triangle<3>{element_point(fault, first, 0),
                        element_point(fault, first, 1),
                        element_point(fault, first, 2)},
            Triangle<3>{element_point(fault, second, 0),
                        element_point(fault, second, 1),
                        element_point(fault, second, 2)});
    } else {
        return segments_meet(Segment<2>{element_point(fault, first, 0),
                                        element_point(fault, first, 1)},
                             Segment<2>{element_point(fault, second, 0),
                                        element_point(fault, second, 1)});
    }
}

// Every fault check throws through here, with the fault's index in front of the message.
template <typename... Args>
[[noreturn]] void refuse(index_t fault, const Args&... message) {
    throw OpenQuarnException{"[SurfaceFaultCutGrid] Fault ", fault, ": ",
                             message...};
}

// Rejects non-finite coordinates, vertex ids out of range and degenerate elements; throws on the
// first fault found.
template <index_t dimension>
void check_elements(const FaultMeshData<dimension>& fault, index_t id) {
    const auto nb_vertices = static_cast<index_t>(fault.vertices.size());
    BoundingBox<dimension> box;
    for (index_t v = 0; v < nb_vertices; ++v) {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (!std::isfinite(fault.vertices[v].value(axis))) {
                refuse(id, "vertex ", v, " has a non-finite coordinate.");
            }
        }
        box.add_point(fault.vertices[v]);
    }
    // The fault's size is the longest extent of the box over all its vertices, including vertices
    // that no element uses.
    const auto size = longest_extent(box.diagonal());
    for (index_t e = 0; e < fault.elements.size(); ++e) {
        const auto& element = fault.elements[e];
        // Ids are checked before any geometry below reads the corners.
        for (const auto v : element) {
            if (v >= nb_vertices) {
                refuse(id, element_name<dimension>(), " ", e,
                       " refers to vertex ", v, " but the fault has ",
                       nb_vertices, " vertices.");
            }
        }
        // The smallest height of a triangle against its longest edge, or a
        // segment's length against the fault's size.
        double longest{0.};
        // With (corner + 1) % dimension, a triangle visits edges 0-1, 1-2 and 2-0; a segment
        // visits 0-1 and 1-0, so longest is its length.
        for (local_index_t corner = 0; corner < dimension; ++corner) {
            longest =
                std::max(longest,
                         Vector<dimension>{
                             element_point(fault, e, corner),
                             element_point(fault, e, (corner + 1) % dimension)}
                             .length());
        }
        // Twice the triangle's area, that is the longest edge times its height, or the segment's
        // length.
        const auto measure = element_normal(fault, e).length();
        // Example in 3D: a triangle with a longest edge of 2 and a height of 1e-11 has a measure
        // of 2e-11, below 1e-10 * 2 * 2 = 4e-10, so it is degenerate.
        const auto is_degenerate =
            dimension == 3
                ? measure <= RELATIVE_TOLERANCE * longest * longest ||
                      longest <= RELATIVE_TOLERANCE * size
                : measure <= RELATIVE_TOLERANCE * size;
        // A zero size means every vertex of the fault is at one point.
        if (is_degenerate || size <= 0.) {
            refuse(id, element_name<dimension>(), " ", e, " is degenerate.");
        }
    }
}

// 3D: every edge is shared by at most two triangles, which run along it in
// opposite directions. 2D: every vertex ends at most one segment and starts
// at most one.
template <index_t dimension>
void check_manifold(const FaultMeshData<dimension>& fault, index_t id) {
    // Each undirected edge, keyed by its sorted vertex pair, counts its triangles and remembers
    // the direction the first triangle runs along it.
    if constexpr (dimension == 3) {
        struct EdgeUse {
            index_t nb_triangles{0};
            index_t first_triangle{NO_ID};
            index_t first_from{NO_ID};
        };
        absl::flat_hash_map<std::pair<index_t, index_t>, EdgeUse> edges;
        for (index_t t = 0; t < fault.elements.size(); ++t) {
            for (local_index_t corner = 0; corner < 3; ++corner) {
                const auto from = fault.elements[t][corner];
                const auto to = fault.elements[t][(corner + 1) % 3];
                auto& use = edges[std::pair<index_t, index_t>{
                    std::min(from, to), std::max(from, to)}];
                ++use.nb_triangles;
                if (use.nb_triangles > 2) {
                    refuse(id, "edge (", std::min(from, to), ", ",
                           std::max(from, to),
                           ") is shared by more than two triangles (the "
                           "fault is not manifold).");
                }
                // Two consistently oriented triangles run a shared edge in opposite directions;
                // the same start vertex means their normals disagree.
                if (use.nb_triangles == 2 && use.first_from == from) {
                    refuse(id, "triangles ", use.first_triangle, " and ", t,
                           " run the same way along edge (", from, ", ", to,
                           ") (the fault is not consistently oriented).");
                }
                // Only the first use is recorded; a third use has already thrown above.
                use.first_triangle =
                    use.nb_triangles == 1 ? t : use.first_triangle;
                use.first_from = use.nb_triangles == 1 ? from : use.first_from;
            }
        }
    } else {
        // Counted by vertex: as first end (start) and as second end (end) of a segment.
        std::vector<index_t> starts(fault.vertices.size(), 0);
        std::vector<index_t> ends(fault.vertices.size(), 0);
        for (const auto& segment : fault.elements) {
            ++starts[segment[0]];
            ++ends[segment[1]];
        }
        for (index_t v = 0; v < fault.vertices.size(); ++v) {
            // More than two segments at one vertex make a branch.
            if (starts[v] + ends[v] > 2) {
                refuse(id, "vertex ", v, " is shared by ", starts[v] + ends[v],
                       " segments (the fault is not manifold).");
            }
            // Along a consistently oriented curve each inner vertex ends one segment and starts
            // the next.
            if (starts[v] > 1 || ends[v] > 1) {
                refuse(id, "the two segments at vertex ", v,
                       " run the same way from it (the fault is not "
                       "consistently oriented).");
            }
        }
    }
}

// Elements that share no vertex must not meet. The pairs come from the
// tree's parallel search; the smallest offending pair is reported, so that
// the message does not depend on the threads.
template <index_t dimension>
void check_self_intersections(const FaultMeshData<dimension>& fault,
                              index_t id) {
    std::vector<BoundingBox<dimension>> boxes;
    boxes.reserve(fault.elements.size());
    for (index_t e = 0; e < fault.elements.size(); ++e) {
        boxes.push_back(element_box(fault, e));
    }
    // Only pairs of elements whose boxes overlap reach the test below.
    const AABBTree<dimension> tree{boxes};
    std::mutex mutex;
    std::pair<index_t, index_t> first_pair{NO_ID, NO_ID};
    tree.compute_self_element_bbox_intersections([&](index_t i, index_t j) {
        // Elements sharing a vertex are neighbours in the mesh and touch by construction, so they
        // are never reported.
        for (const auto u : fault.elements[i]) {
            for (const auto v : fault.elements[j]) {
                if (u == v) {
                    return;
                }
            }
        }
        if (!elements_meet(fault, i, j)) {
            return;
        }
        // The lock is taken only for a pair that really meets, so the geometric tests run without
        // it.
        const std::lock_guard<std::mutex> lock{mutex};
        // Pairs are stored as (smaller, larger) and the least one kept, so the reported pair is
        // the same whatever order the threads find them in.
        first_pair = std::min(first_pair, std::pair<index_t, index_t>{
                                              std::min(i, j), std::max(i, j)});
    });
    // NO_ID is left only when no pair met.
    if (first_pair.first != NO_ID) {
        refuse(id, elements_name<dimension>(), " ", first_pair.first, " and ",
               first_pair.second,
               " intersect (the fault is self-intersecting).");
    }
}

// Called inside the base-class initializer, so invalid faults throw before the grid is moved from
// the caller's object; returns a reference to that same grid.
template <index_t dimension>
ComputationGrid<dimension>&& checked_grid(
    ComputationGrid<dimension>& grid,
    const std::vector<FaultMeshData<dimension>>& faults) {
    SurfaceFaultCutGrid<dimension>::check_faults(faults);
    return std::move(grid);
}

// Runs the checks inside the member initializer, before the faults are moved into the
// implementation.
template <index_t dimension>
std::vector<FaultMeshData<dimension>>&& checked_faults(
    std::vector<FaultMeshData<dimension>>& faults) {
    SurfaceFaultCutGrid<dimension>::check_faults(faults);
    return std::move(faults);
}

}  // namespace

// Copies the surface's points and its triangles, reading three vertices from each polygon.
FaultMeshData<3> fault_mesh_data(const TriangulatedSurface<3>& surface) {
    FaultMeshData<3> data;
    data.vertices.reserve(surface.nb_vertices());
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
        data.vertices.push_back(surface.point(v));
    }
    data.elements.reserve(surface.nb_polygons());
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
        data.elements.push_back({surface.polygon_vertex({t, 0}),
                                 surface.polygon_vertex({t, 1}),
                                 surface.polygon_vertex({t, 2})});
    }
    return data;
}

// Segments keep the curve's vertex order, which fixes each segment's normal and so the side a
// point is given.
FaultMeshData<2> fault_mesh_data(const EdgedCurve<2>& curve) {
    FaultMeshData<2> data;
    data.vertices.reserve(curve.nb_vertices());
    for (index_t v = 0; v < curve.nb_vertices(); ++v) {
        data.vertices.push_back(curve.point(v));
    }
    data.elements.reserve(curve.nb_edges());
    for (index_t e = 0; e < curve.nb_edges(); ++e) {
        data.elements.push_back(curve.edge_vertices(e));
    }
    return data;
}

// Holds the fault geometry and everything derived from cutting: crossed edges, cut cells with
// their regions and ghost ids, and the ghost vertices. cut runs once at construction;
// number_ghost_nodes runs after it and again on each change of the node sets.
template <index_t dimension>
class SurfaceFaultCutGrid<dimension>::Impl {
    // 4 in 2D, 8 in 3D; bit a of a corner index means +1 along axis a.
    static constexpr local_index_t NB_CORNERS = 1u << dimension;

    /// A fault with what the queries need: unit normals and a tree over
    /// its elements' boxes, whose distance reads the fault's own arrays.
    struct FaultGeometry {
        // The members are built in declaration order, so data is filled before normals, tree and
        // distance are built from it.
        explicit FaultGeometry(Fault fault)
            : data(std::move(fault)),
              normals(unit_normals(data)),
              tree(element_boxes(data)),
              distance(data.vertices, data.elements) {}

        static std::vector<Vector<dimension>> unit_normals(const Fault& data) {
            std::vector<Vector<dimension>> normals;
            normals.reserve(data.elements.size());
            for (index_t e = 0; e < data.elements.size(); ++e) {
                normals.push_back(element_normal(data, e).normalize());
            }
            return normals;
        }
        static std::vector<BoundingBox<dimension>> element_boxes(
            const Fault& data) {
            std::vector<BoundingBox<dimension>> boxes;
            boxes.reserve(data.elements.size());
            for (index_t e = 0; e < data.elements.size(); ++e) {
                boxes.push_back(element_box(data, e));
            }
            return boxes;
        }

        /// 1 on the side the element's normal points to (or on the
        /// element's plane), 0 on the other.
        index_t side(index_t element, const Point<dimension>& point) const {
            const Vector<dimension> offset{element_point(data, element, 0),
                                           point};
            // A point exactly on the element's plane or line gets side 1.
            return offset.dot(normals[element]) < 0. ? 0 : 1;
        }

        /// Whether the closed segment meets the closed element.
        bool meets(index_t element,
                   const Point<dimension>& from,
                   const Point<dimension>& to) const {
            if constexpr (dimension == 3) {
                return segment_triangle_intersection_detection(
                    Segment<3>{from, to},
                    Triangle<3>{element_point(data, element, 0),
                                element_point(data, element, 1),
                                element_point(data, element, 2)});
            } else {
                return segments_meet(
                    Segment<2>{from, to},
                    Segment<2>{element_point(data, element, 0),
                               element_point(data, element, 1)});
            }
        }

        index_t nearest_element(const Point<dimension>& point) const {
            // The tree ranks candidate boxes by the exact distance to each element; element 0 of
            // the result is the nearest element's id.
            return std::get<0>(tree.closest_element_box(
                point, [this](const Point<dimension>& query, index_t element) {
                    return distance(query, element);
                }));
        }

        /// The point's side of its nearest element: one answer per point,
        /// where a point near a crease would get two from the elements
        /// meeting there.
        index_t side(const Point<dimension>& point) const {
            // The side depends on the nearest element of the whole fault, not on any element given
            // by the caller.
            return side(nearest_element(point), point);
        }

        Fault data;
        std::vector<Vector<dimension>> normals;
        AABBTree<dimension> tree;
        ElementDistance<dimension> distance;
    };

    // Regions of one cut cell: region r holds the corners with region[q] == r, numbered by their
    // lowest corner, so corner 0 is always in region 0.
    struct CutCell {
        std::array<std::uint8_t, NB_CORNERS> region{};
        std::uint8_t nb_regions{1};
        /// The faults crossing an edge of the cell, by increasing id, and
        /// for each the sides of the corners (bit q: corner q on side 1).
        absl::InlinedVector<index_t, 2> faults;
        absl::InlinedVector<std::uint8_t, 2> corner_sides;
        /// Local ghost id of corner q seen from region r at r * NB_CORNERS +
        /// q; NO_ID where q is in r or the cell is inactive.
        std::vector<index_t> ghosts;
    };

    using EdgeFaults = absl::InlinedVector<index_t, 2>;

public:
    explicit Impl(std::vector<Fault> faults) {
        faults_.reserve(faults.size());
        for (auto& fault : faults) {
            // Each FaultGeometry sits behind a unique_ptr, so growing faults_ never moves the
            // arrays its distance was built on.
            faults_.push_back(
                std::make_unique<FaultGeometry>(std::move(fault)));
        }
    }

    index_t nb_faults() const { return static_cast<index_t>(faults_.size()); }
    const Fault& fault(index_t id) const { return faults_.at(id)->data; }
    index_t nb_cut_cells() const {
        return static_cast<index_t>(cut_cell_ids_.size());
    }

    /// The crossed grid edges, then the regions of the cells around them.
    void cut(const SurfaceFaultCutGrid& grid) {
        // First pass: every element of every fault marks the grid edges it crosses.
        for (index_t f = 0; f < nb_faults(); ++f) {
            for (index_t e = 0; e < faults_[f]->data.elements.size(); ++e) {
                find_crossed_edges(grid, f, e);
            }
        }
        // A hash set, since one cell may be reached through several of its crossed edges.
        absl::flat_hash_set<index_t> candidates;
        for (const auto& [key, fault_ids] : crossed_edges_) {
            // key / dimension and key % dimension undo edge_key: the edge's low vertex and its
            // axis.
            const auto vertex =
                grid.LightRegularGrid<dimension>::vertex_indices(
                    static_cast<index_t>(key / dimension));
            const auto axis = static_cast<local_index_t>(key % dimension);
            // The cells holding an edge are those with the edge's axis bit cleared: 2 in 2D, 4 in
            // 3D. Example in 2D: the edge from vertex (3, 5) along x lies in cells (3, 5) and (3,
            // 4).
            for (local_index_t step = 0; step < NB_CORNERS; ++step) {
                if (((step >> axis) & 1u) != 0) {
                    continue;
                }
                CellIndices cell;
                bool inside{true};
                for (local_index_t a = 0; a < dimension; ++a) {
                    const index_t down = (step >> a) & 1u;
                    // Steps that would go below 0 or past the last cell are skipped at the grid
                    // border.
                    if (vertex[a] < down ||
                        vertex[a] - down >= grid.nb_cells_in_direction(a)) {
                        inside = false;
                        break;
                    }
                    cell[a] = vertex[a] - down;
                }
                if (inside) {
                    candidates.insert(
                        grid.LightRegularGrid<dimension>::cell_index(cell));
                }
            }
        }
        cut_cell_ids_.assign(candidates.begin(), candidates.end());
        // Sorting makes the cut cells, and hence the ghost numbering, independent of the hash
        // set's order.
        std::sort(cut_cell_ids_.begin(), cut_cell_ids_.end());
        std::vector<index_t> kept;
        for (const auto c : cut_cell_ids_) {
            auto cut_cell = regions(grid, c);
            // A cell whose corners all stay joined through uncrossed edges has one region and is
            // not cut.
            if (cut_cell.nb_regions > 1) {
                kept.push_back(c);
                cut_cells_.emplace(c, std::move(cut_cell));
            }
        }
        cut_cell_ids_ = std::move(kept);
        // The side cache only serves cutting; regions above was its last reader.
        vertex_sides_.clear();
    }

    /// Ghost nodes of the active cut cells, numbered as the cells (by
    /// index) and their corners are met.
    void number_ghost_nodes(const SurfaceFaultCutGrid& grid) {
        // Numbering starts over on each call, since the activity of cells may have changed.
        ghost_ids_.clear();
        ghost_vertices_.clear();
        stars_.clear();
        for (const auto c : cut_cell_ids_) {
            auto& cut_cell = cut_cells_.at(c);
            // Sized for every cut cell, so an inactive one keeps NO_ID everywhere.
            cut_cell.ghosts.assign(cut_cell.nb_regions * NB_CORNERS, NO_ID);
            const auto cell = grid.LightRegularGrid<dimension>::cell_indices(c);
            if (!grid.is_cell_active(cell)) {
                continue;
            }
            for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                const auto vertex = grid.cell_vertex_index(cell, corner);
                for (std::uint8_t r = 0; r < cut_cell.nb_regions; ++r) {
                    // A corner seen from its own region is a real grid node, not a ghost.
                    if (r == cut_cell.region[corner]) {
                        continue;
                    }
                    // Cells whose other-side regions around this vertex share a grid vertex get
                    // the same representative, and so one ghost node.
                    const auto representative =
                        star_representative(grid, vertex, c, r);
                    // The first (vertex, group) met takes the next id; later cells of the group
                    // reuse it.
                    const auto inserted = ghost_ids_.emplace(
                        std::make_tuple(vertex, representative.first,
                                        representative.second),
                        static_cast<index_t>(ghost_vertices_.size()));
                    if (inserted.second) {
                        ghost_vertices_.push_back(
                            grid.cell_vertex_indices(cell, corner));
                    }
                    cut_cell.ghosts[r * NB_CORNERS + corner] =
                        inserted.first->second;
                }
            }
        }
        // The star groups depend on which cells are active and are rebuilt on the next call.
        stars_.clear();
    }

    index_t nb_ghost_nodes() const {
        return static_cast<index_t>(ghost_vertices_.size());
    }
    const VertexIndices& ghost_vertex(index_t ghost) const {
        return ghost_vertices_[ghost];
    }

    // Null for a cell that is not cut, including one whose crossings left it in one region.
    const CutCell* cut_cell(const SurfaceFaultCutGrid& grid,
                            const CellIndices& cell) const {
        const auto found =
            cut_cells_.find(grid.LightRegularGrid<dimension>::cell_index(cell));
        return found == cut_cells_.end() ? nullptr : &found->second;
    }

    bool is_edge_crossed(index_t vertex, local_index_t axis) const {
        return crossed_edges_.contains(edge_key(vertex, axis));
    }

    /// The region whose corners agree most with the point's side of the
    /// nearest element of each fault cutting the cell.
    index_t point_region(const CutCell& cut_cell,
                         const Point<dimension>& point) const {
        // For each corner, the number of cutting faults on which the corner and the point lie on
        // the same side.
        std::array<index_t, NB_CORNERS> agreements{};
        for (index_t k = 0; k < cut_cell.faults.size(); ++k) {
            const auto point_side = faults_[cut_cell.faults[k]]->side(point);
            for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                if (((cut_cell.corner_sides[k] >> corner) & 1u) == point_side) {
                    ++agreements[corner];
                }
            }
        }
        index_t best{0};
        double best_score{-1.};
        for (std::uint8_t r = 0; r < cut_cell.nb_regions; ++r) {
            double sum{0.};
            index_t count{0};
            for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                if (cut_cell.region[corner] == r) {
                    sum += agreements[corner];
                    ++count;
                }
            }
            // Every region holds at least one corner, so count is never zero.
            const auto score = sum / count;
            // Strict comparison: a tie goes to the lower region. Example in 2D with one fault,
            // corners 0 and 1 on side 0 (region 0), 2 and 3 on side 1 (region 1): a point on side
            // 1 scores 0 and 1, giving region 1.
            if (score > best_score) {
                best_score = score;
                best = r;
            }
        }
        return best;
    }

private:
    // Unique per (low vertex, axis), as axis < dimension; computed in 64 bits so large grids do
    // not overflow.
    static std::uint64_t edge_key(index_t vertex, local_index_t axis) {
        return static_cast<std::uint64_t>(vertex) * dimension + axis;
    }

    /// The side of the grid vertex against the fault, computed once.
    index_t vertex_side(const SurfaceFaultCutGrid& grid,
                        index_t fault_id,
                        index_t vertex) {
        // One entry per (vertex, fault) pair; each grid vertex is placed against a fault at most
        // once.
        const auto key =
            static_cast<std::uint64_t>(vertex) * faults_.size() + fault_id;
        const auto found = vertex_sides_.find(key);
        if (found != vertex_sides_.end()) {
            return found->second;
        }
        const auto side = faults_[fault_id]->side(grid.grid_point(
            grid.LightRegularGrid<dimension>::vertex_indices(vertex)));
        vertex_sides_.emplace(key, static_cast<std::uint8_t>(side));
        return side;
    }

    /// A grid edge in the element's box, widened by a cell, is crossed when
    /// it meets the element and its ends lie on either side of the fault: an
    /// edge that a folded fault crosses twice is not.
    void find_crossed_edges(const SurfaceFaultCutGrid& grid,
                            index_t fault_id,
                            index_t element) {
        const auto& fault = *faults_[fault_id];
        // The element's box in vertex indices, widened by one cell each way, then clamped to the
        // grid. Example with origin 0 and cell length 1: a box from 2.3 to 4.1 gives floor(2.3) -
        // 1 = 1 to ceil(4.1) + 1 = 6.
        const auto box = element_box(fault.data, element);
        std::array<index_t, dimension> low;
        std::array<index_t, dimension> high;
        for (local_index_t a = 0; a < dimension; ++a) {
            const auto length = grid.cell_length_in_direction(a);
            const auto origin = grid.origin().value(a);
            const auto last =
                static_cast<double>(grid.nb_vertices_in_direction(a) - 1);
            const auto from =
                std::floor((box.min().value(a) - origin) / length) - 1.;
            const auto to =
                std::ceil((box.max().value(a) - origin) / length) + 1.;
            // A box wholly outside the grid along any axis crosses no edge.
            if (to < 0. || from > last) {
                return;
            }
            low[a] = static_cast<index_t>(std::max(from, 0.));
            high[a] = static_cast<index_t>(std::min(to, last));
        }
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            auto vertex = low;
            while (true) {
                // Only edges whose upper end is still in the range are tested.
                if (vertex[axis] < high[axis]) {
                    auto next = vertex;
                    ++next[axis];
                    const auto from = grid.vertex_index(vertex);
                    const auto to = grid.vertex_index(next);
                    // Meeting the element is not enough: both ends must also fall on different
                    // sides of the whole fault, read from each end's nearest element.
                    if (fault.meets(element, grid.grid_point(vertex),
                                    grid.grid_point(next)) &&
                        vertex_side(grid, fault_id, from) !=
                            vertex_side(grid, fault_id, to)) {
                        auto& faults = crossed_edges_[edge_key(from, axis)];
                        // Many elements of one fault can meet the same edge; the fault is listed
                        // once.
                        if (std::find(faults.begin(), faults.end(), fault_id) ==
                            faults.end()) {
                            faults.push_back(fault_id);
                        }
                    }
                }
                // Moves to the next vertex of the range with axis 0 fastest; when every axis has
                // wrapped, a reaches dimension and the walk ends.
                local_index_t a = 0;
                for (; a < dimension; ++a) {
                    if (vertex[a] < high[a]) {
                        ++vertex[a];
                        break;
                    }
                    vertex[a] = low[a];
                }
                if (a == dimension) {
                    break;
                }
            }
        }
    }

    /// Corners joined by uncrossed cell edges, numbered by lowest corner.
    CutCell regions(const SurfaceFaultCutGrid& grid, index_t c) {
        const auto cell = grid.LightRegularGrid<dimension>::cell_indices(c);
        std::array<local_index_t, NB_CORNERS> parent;
        // Union-find over the corners, joined along the cell edges that no fault crosses.
        std::iota(parent.begin(), parent.end(), local_index_t{0});
        const auto find = [&parent](local_index_t corner) {
            while (parent[corner] != corner) {
                corner = parent[corner];
            }
            return corner;
        };
        CutCell cut_cell;
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                // Each cell edge is visited once, from the corner with the axis bit cleared to the
                // one with it set.
                if (((corner >> axis) & 1u) != 0) {
                    continue;
                }
                const auto other =
                    static_cast<local_index_t>(corner | (1u << axis));
                const auto found = crossed_edges_.find(
                    edge_key(grid.cell_vertex_index(cell, corner), axis));
                if (found == crossed_edges_.end()) {
                    const auto a = find(corner);
                    const auto b = find(other);
                    // The smaller root becomes the parent, so each root is the lowest corner of
                    // its set.
                    parent[std::max(a, b)] = std::min(a, b);
                    continue;
                }
                for (const auto f : found->second) {
                    if (std::find(cut_cell.faults.begin(),
                                  cut_cell.faults.end(),
                                  f) == cut_cell.faults.end()) {
                        cut_cell.faults.push_back(f);
                    }
                }
            }
        }
        // Sorted, so corner_sides[k] stays paired with faults[k].
        std::sort(cut_cell.faults.begin(), cut_cell.faults.end());
        for (const auto f : cut_cell.faults) {
            std::uint8_t sides{0};
            for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                if (vertex_side(grid, f,
                                grid.cell_vertex_index(cell, corner)) == 1) {
                    // Bit q set when corner q lies on side 1 of fault f.
                    sides |= static_cast<std::uint8_t>(1u << corner);
                }
            }
            cut_cell.corner_sides.push_back(sides);
        }
        std::array<std::uint8_t, NB_CORNERS> region_of_root;
        region_of_root.fill(0xFF);
        cut_cell.nb_regions = 0;
        // Regions are numbered as their first corner is met. Example in 2D with both x-edges
        // crossed and no y-edge: corners 0 and 2 form region 0, corners 1 and 3 region 1.
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            const auto root = find(corner);
            if (region_of_root[root] == 0xFF) {
                region_of_root[root] = cut_cell.nb_regions++;
            }
            cut_cell.region[corner] = region_of_root[root];
        }
        return cut_cell;
    }

    /// Around a vertex, the regions of the active cut cells that do not
    /// hold it are grouped when they share a grid vertex: a group is one
    /// side of the faults seen from the vertex, with one ghost node. The
    /// group is named by its smallest (cell index, region).
    std::pair<index_t, index_t> star_representative(
        const SurfaceFaultCutGrid& grid,
        index_t vertex_index,
        index_t cell_index,
        index_t region) {
        // Groups are computed once per vertex and cached until the numbering ends.
        auto found = stars_.find(vertex_index);
        if (found == stars_.end()) {
            found =
                stars_.emplace(vertex_index, star_groups(grid, vertex_index))
                    .first;
        }
        for (const auto& entry : found->second) {
            if (std::get<0>(entry) == cell_index &&
                std::get<1>(entry) == region) {
                return {std::get<2>(entry), std::get<3>(entry)};
            }
        }
        // A (cell, region) not found among the groups stands for itself.
        return {cell_index, region};
    }

    using StarGroups =
        absl::InlinedVector<std::tuple<index_t, index_t, index_t, index_t>, 8>;

    StarGroups star_groups(const SurfaceFaultCutGrid& grid,
                           index_t vertex_index) const {
        const auto vertex =
            grid.LightRegularGrid<dimension>::vertex_indices(vertex_index);
        struct Node {
            index_t cell;
            index_t region;
            absl::InlinedVector<index_t, NB_CORNERS> vertices;
        };
        absl::InlinedVector<Node, 8> nodes;
        // The cells around the vertex are those at vertex minus each combination of 0 or 1 per
        // axis; the vertex is their corner numbered step.
        for (local_index_t step = 0; step < NB_CORNERS; ++step) {
            CellIndices cell;
            bool inside{true};
            for (local_index_t a = 0; a < dimension; ++a) {
                const index_t down = (step >> a) & 1u;
                if (vertex[a] < down ||
                    vertex[a] - down >= grid.nb_cells_in_direction(a)) {
                    inside = false;
                    break;
                }
                cell[a] = vertex[a] - down;
            }
            // Inactive cells and steps past the grid border are left out of the star.
            if (!inside || !grid.is_cell_active(cell)) {
                continue;
            }
            const auto c = grid.LightRegularGrid<dimension>::cell_index(cell);
            const auto found = cut_cells_.find(c);
            if (found == cut_cells_.end()) {
                continue;
            }
            const auto& cut_cell = found->second;
            // The vertex is the corner with bit a set where the cell lies
            // below it along a.
            const auto own = cut_cell.region[step];
            for (std::uint8_t r = 0; r < cut_cell.nb_regions; ++r) {
                if (r == own) {
                    continue;
                }
                // Each region not holding the vertex becomes a node with the grid vertices of its
                // corners.
                Node node{c, r, {}};
                for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                    if (cut_cell.region[corner] == r) {
                        node.vertices.push_back(
                            grid.cell_vertex_index(cell, corner));
                    }
                }
                nodes.push_back(std::move(node));
            }
        }
        std::vector<index_t> parent(nodes.size());
        std::iota(parent.begin(), parent.end(), index_t{0});
        const auto find = [&parent](index_t node) {
            while (parent[node] != node) {
                node = parent[node];
            }
            return node;
        };
        // Nodes sharing any grid vertex are joined; cells meet at the vertex, so a region reaching
        // across a shared face links the same side in both cells.
        for (index_t i = 0; i < nodes.size(); ++i) {
            for (index_t j = i + 1; j < nodes.size(); ++j) {
                const auto shares = std::any_of(
                    nodes[i].vertices.begin(), nodes[i].vertices.end(),
                    [&](index_t v) {
                        return std::find(nodes[j].vertices.begin(),
                                         nodes[j].vertices.end(),
                                         v) != nodes[j].vertices.end();
                    });
                if (shares) {
                    const auto a = find(i);
                    const auto b = find(j);
                    parent[std::max(a, b)] = std::min(a, b);
                }
            }
        }
        // The smallest (cell, region) of each group.
        std::vector<std::pair<index_t, index_t>> smallest(nodes.size(),
                                                          {NO_ID, NO_ID});
        // Each group is named by the least (cell, region) pair among its nodes, whatever the join
        // order.
        for (index_t i = 0; i < nodes.size(); ++i) {
            auto& group = smallest[find(i)];
            group =
                std::min(group, std::make_pair(nodes[i].cell, nodes[i].region));
        }
        StarGroups groups;
        for (index_t i = 0; i < nodes.size(); ++i) {
            const auto& group = smallest[find(i)];
            groups.emplace_back(nodes[i].cell, nodes[i].region, group.first,
                                group.second);
        }
        return groups;
    }

    std::vector<std::unique_ptr<FaultGeometry>> faults_;
    // Edge key to the faults crossing that edge, filled for every fault by cut.
    absl::flat_hash_map<std::uint64_t, EdgeFaults> crossed_edges_;
    /// (vertex, fault) -> side, while cutting.
    absl::flat_hash_map<std::uint64_t, std::uint8_t> vertex_sides_;
    // Only cells with more than one region; cut_cell_ids_ holds their sorted ids.
    absl::flat_hash_map<index_t, CutCell> cut_cells_;
    std::vector<index_t> cut_cell_ids_;
    // (vertex, representative cell, representative region) to local ghost id.
    absl::flat_hash_map<std::tuple<index_t, index_t, index_t>, index_t>
        ghost_ids_;
    // Indexed by local ghost id.
    std::vector<VertexIndices> ghost_vertices_;
    absl::flat_hash_map<index_t, StarGroups> stars_;
};

// Rejects an empty list, empty faults, and any fault failing the element, manifold or
// self-intersection checks, in that order; the element check validates vertex ids before the
// manifold check indexes arrays by them.
template <index_t dimension>
void SurfaceFaultCutGrid<dimension>::check_faults(
    const std::vector<Fault>& faults) {
    if (faults.empty()) {
        throw OpenQuarnException{
            "[SurfaceFaultCutGrid] At least one fault is needed."};
    }
    for (index_t f = 0; f < faults.size(); ++f) {
        const auto& fault = faults[f];
        if (fault.vertices.empty() || fault.elements.empty()) {
            refuse(f, "it has no ", element_name<dimension>(),
                   " (an empty fault).");
        }
        check_elements(fault, f);
        check_manifold(fault, f);
        check_self_intersections(fault, f);
    }
}

template <index_t dimension>
SurfaceFaultCutGrid<dimension>::SurfaceFaultCutGrid(
    const Point<dimension>& origin,
    const std::array<index_t, dimension>& cells_number,
    const std::array<double, dimension>& cells_length,
    std::vector<Fault> faults)
    : CutGrid<dimension>{origin, cells_number, cells_length},
      impl_{std::make_unique<Impl>(checked_faults(faults))} {
    // Cutting reads the base grid, so it runs in the body, after both initializers.
    impl_->cut(*this);
    // Numbers the ghost nodes of the cells just cut.
    node_sets_changed();
}

template <index_t dimension>
SurfaceFaultCutGrid<dimension>::SurfaceFaultCutGrid(
    ComputationGrid<dimension>&& grid, std::vector<Fault> faults)
    : CutGrid<dimension>{checked_grid(grid, faults)},
      impl_{std::make_unique<Impl>(std::move(faults))} {
    impl_->cut(*this);
    node_sets_changed();
}

template <index_t dimension>
SurfaceFaultCutGrid<dimension>::SurfaceFaultCutGrid(
    SurfaceFaultCutGrid&& other) noexcept
    : CutGrid<dimension>{std::move(other)}, impl_{std::move(other.impl_)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
SurfaceFaultCutGrid<dimension>::~SurfaceFaultCutGrid() = default;

template <index_t dimension>
void SurfaceFaultCutGrid<dimension>::node_sets_changed() {
    // The base is updated first; the ghost numbering reads which cells are active.
    CutGrid<dimension>::node_sets_changed();
    // A grid under construction or moved from has no implementation.
    if (!impl_) {
        return;
    }
    impl_->number_ghost_nodes(*this);
    // The ghost count is set before the derivatives, which it sizes.
    this->set_nb_ghost_nodes(impl_->nb_ghost_nodes());
    this->compute_ghost_nodes_derivatives();
}

template <index_t dimension>
index_t SurfaceFaultCutGrid<dimension>::nb_faults() const {
    return impl_->nb_faults();
}

template <index_t dimension>
const FaultMeshData<dimension>& SurfaceFaultCutGrid<dimension>::fault(
    index_t id) const {
    return impl_->fault(id);
}

template <index_t dimension>
index_t SurfaceFaultCutGrid<dimension>::nb_cut_cells() const {
    return impl_->nb_cut_cells();
}

template <index_t dimension>
bool SurfaceFaultCutGrid<dimension>::is_edge_crossed(
    const VertexIndices& vertex, local_index_t axis) const {
    return impl_->is_edge_crossed(this->vertex_index(vertex), axis);
}

template <index_t dimension>
bool SurfaceFaultCutGrid<dimension>::is_cell_cut(
    const CellIndices& cell) const {
    return impl_->cut_cell(*this, cell) != nullptr;
}

template <index_t dimension>
index_t SurfaceFaultCutGrid<dimension>::nb_cell_duplicates(
    const CellIndices& cell) const {
    const auto* cut_cell = impl_->cut_cell(*this, cell);
    // An uncut cell has one duplicate.
    return cut_cell == nullptr ? 1 : cut_cell->nb_regions;
}

template <index_t dimension>
bool SurfaceFaultCutGrid<dimension>::is_cell_duplicate_active(
    const CellIndices& cell, index_t duplicate) const {
    // Every region of an active cell is active.
    return this->is_cell_active(cell) && duplicate < nb_cell_duplicates(cell);
}

template <index_t dimension>
std::optional<index_t>
SurfaceFaultCutGrid<dimension>::cell_duplicate_value_node(
    const CellIndices& cell, local_index_t corner, index_t duplicate) const {
    const auto* cut_cell = impl_->cut_cell(*this, cell);
    if (cut_cell == nullptr) {
        if (duplicate != 0) {
            return std::nullopt;
        }
        // An uncut cell has only duplicate 0, whose corners are the grid's own nodes.
        return this->value_node_from_grid_vertex_indices(
            this->cell_vertex_indices(cell, corner));
    }
    if (duplicate >= cut_cell->nb_regions) {
        return std::nullopt;
    }
    if (cut_cell->region[corner] == duplicate) {
        return this->value_node_from_grid_vertex_indices(
            this->cell_vertex_indices(cell, corner));
    }
    // Ghosts are empty until numbering has run.
    const auto ghost =
        cut_cell->ghosts.empty()
            ? NO_ID
            : cut_cell->ghosts[duplicate * (1u << dimension) + corner];
    if (ghost == NO_ID) {
        return std::nullopt;
    }
    // Ghost ids follow all value nodes: with 100 value nodes, local ghost 3 is node 103.
    return ComputationGrid<dimension>::nb_value_nodes() + ghost;
}

template <index_t dimension>
typename SurfaceFaultCutGrid<dimension>::CellDuplicates
SurfaceFaultCutGrid<dimension>::cell_duplicates_containing_point(
    const CellIndices& cell, const Point<dimension>& point) const {
    const auto* cut_cell = impl_->cut_cell(*this, cell);
    if (cut_cell == nullptr) {
        // An uncut cell holds the point in its single duplicate.
        return {0};
    }
    return {impl_->point_region(*cut_cell, point)};
}

template <index_t dimension>
index_t SurfaceFaultCutGrid<dimension>::cell_vertex_duplicate(
    const CellIndices& cell, local_index_t corner) const {
    const auto* cut_cell = impl_->cut_cell(*this, cell);
    // The region of the corner, or 0 when the cell is not cut.
    return cut_cell == nullptr ? 0 : cut_cell->region[corner];
}

template <index_t dimension>
typename SurfaceFaultCutGrid<dimension>::VertexIndices
SurfaceFaultCutGrid<dimension>::ghost_node_grid_vertex(
    index_t ghost_node, const Direction& /*direction*/) const {
    // The direction is ignored: a ghost here is bound to one grid vertex.
    const auto first = ComputationGrid<dimension>::nb_value_nodes();
    if (ghost_node < first || ghost_node - first >= impl_->nb_ghost_nodes()) {
        throw std::out_of_range{
            "[SurfaceFaultCutGrid::ghost_node_grid_vertex] Not a ghost node "
            "id"};
    }
    return impl_->ghost_vertex(ghost_node - first);
}

template <index_t dimension>
std::optional<index_t>
SurfaceFaultCutGrid<dimension>::ghost_node_cell_duplicate(
    index_t ghost_node, const CellIndices& cell) const {
    const auto first = ComputationGrid<dimension>::nb_value_nodes();
    if (ghost_node < first || ghost_node - first >= impl_->nb_ghost_nodes() ||
        !this->is_cell_active(cell)) {
        return std::nullopt;
    }
    const auto* cut_cell = impl_->cut_cell(*this, cell);
    if (cut_cell == nullptr || cut_cell->ghosts.empty()) {
        return std::nullopt;
    }
    const auto ghost = ghost_node - first;
    const auto& vertex = impl_->ghost_vertex(ghost);
    local_index_t corner{0};
    // The ghost's vertex must be a corner of the cell; its bits give the corner. Example in 2D:
    // cell (2, 5) and vertex (3, 5) give corner 1.
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) {
            return std::nullopt;
        }
        if (vertex[axis] > cell[axis]) {
            corner |= static_cast<local_index_t>(1u << axis);
        }
    }
    // The region that sees this corner through that ghost, if any does.
    for (index_t r = 0; r < cut_cell->nb_regions; ++r) {
        if (cut_cell->ghosts[r * (1u << dimension) + corner] == ghost) {
            return r;
        }
    }
    return std::nullopt;
}

template <index_t dimension>
std::unique_ptr<CutGrid<dimension>> SurfaceFaultCutGrid<dimension>::coarsen()
    const {
    std::vector<Fault> faults;
    faults.reserve(impl_->nb_faults());
    // Copies of the faults: the coarse grid keeps its own.
    for (index_t f = 0; f < impl_->nb_faults(); ++f) {
        faults.push_back(impl_->fault(f));
    }
    // Taking over the coarse grid cuts its cells and numbers its ghost
    // nodes; the faults, checked here already, pass the checks again.
    return std::make_unique<SurfaceFaultCutGrid<dimension>>(
        this->coarse_computation_grid(), std::move(faults));
}

// Explicit instantiations for 2D and 3D; the member bodies are only in this file.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API SurfaceFaultCutGrid<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API SurfaceFaultCutGrid<3>;

}  // namespace quarn
