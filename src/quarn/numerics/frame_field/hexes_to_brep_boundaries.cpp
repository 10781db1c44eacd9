// SPDX-License-Identifier: MIT
// The lines and surfaces of the hexahedral model: vertices matched against
// the input's within the tolerance ellipsoid, edges, oriented quadrangles.
#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/geometry/distance.hpp>
#include <quarn/geometry/ellipse.hpp>
#include <quarn/mesh/algorithm/mesh_aabb.hpp>
#include <quarn/mesh/builder/edged_curve_builder.hpp>
#include <quarn/model/algorithm/brep_aabb.hpp>

#include "quarn/numerics/frame_field/hexes_to_brep_impl.hpp"

namespace quarn {
namespace internal {
namespace {

// Below this length the sum of the input triangle normals around a new
// polygon says nothing about its side.
constexpr double MIN_REFERENCE_NORMAL = 1e-6;

// The element of one component nearest to a query among those a box query
// reports. The tree may call back from several threads, so the best one is
// kept under a lock; ties go to the smaller index, so that the outcome does
// not depend on the order of the calls.
class NearestElement {
public:
    // Keeps the offer if it is strictly nearer, or equally near with a smaller index; for example,
    // offers (7, 0.4) then (3, 0.4) end on element 3 whatever order the threads run in.
    void offer(index_t element, double distance) {
        // The lock covers the comparison and both writes, so the distance and the element never
        // come from two different offers.
        const std::lock_guard<std::mutex> lock{mutex_};
        if (distance < distance_ ||
            (distance == distance_ && element < element_)) {
            distance_ = distance;
            element_ = element;
        }
    }
    index_t element() const { return element_; }
    double distance() const { return distance_; }

private:
    std::mutex mutex_;
    index_t element_{NO_ID};
    // Starts at infinity, so the first offer with a finite distance always replaces the NO_ID
    // element.
    double distance_{std::numeric_limits<double>::infinity()};
};

}  // namespace

// Builds one component per input line, in the order the BRep lists its lines. Each component gets
// the line's edge tree, the anisotropic and the Euclidean edge distances, and a projection onto
// one edge.
BoundarySearch BoundarySearch::lines(const BRep& brep,
                                     const Frame<3>& tolerance) {
    BoundarySearch search;
    // The trees are built in one call for all lines, then each one is moved out by line id; at()
    // throws if a line has no tree.
    auto trees = create_line_meshes_aabb_trees(brep);
    for (const Line3D& line : brep.lines()) {
        const auto& mesh = line.mesh();
        search.add({line.id(), std::move(trees.at(line.id())),
                    anisotropic_distance_to_edges(mesh, tolerance),
                    distance_to_edges(mesh),
                    [&mesh](const Point<3>& point, index_t edge) {
                        const auto ends = mesh.edge_vertices(edge);
                        // The matched point is projected onto the segment between the edge's two
                        // vertices.
                        return point_segment_projection(
                            point, Segment<3>{mesh.point(ends[0]),
                                              mesh.point(ends[1])});
                    }});
    }
    return search;
}

BoundarySearch BoundarySearch::surfaces(const BRep& brep,
                                        const Frame<3>& tolerance) {
    BoundarySearch search;
    // Follows the same scheme as lines(), but over triangles, with trees built for all surfaces at
    // once.
    auto trees = create_surface_meshes_aabb_trees(brep);
    for (const Surface3D& surface : brep.surfaces()) {
        const auto& mesh = surface.mesh();
        search.add({surface.id(), std::move(trees.at(surface.id())),
                    anisotropic_distance_to_triangles(mesh, tolerance),
                    distance_to_triangles(mesh),
                    [&mesh](const Point<3>& point, index_t triangle) {
                        // Reads exactly three corners per polygon, which is why the header asks
                        // for triangle-only surfaces.
                        const auto corners = mesh.polygon_vertices(triangle);
                        return point_triangle_projection(
                            point, Triangle<3>{mesh.point(corners[0]),
                                               mesh.point(corners[1]),
                                               mesh.point(corners[2])});
                    }});
    }
    return search;
}

std::optional<BoundarySearch::Candidate> BoundarySearch::nearest(
    const Point<3>& point, const Frame<3>& tolerance) const {
    // The query box is the bounding box of the tolerance ellipsoid around the point. Elements
    // outside it are never offered, even if they are Euclidean-near.
    const auto box = Ellipse<3>{point, tolerance}.bounding_box();
    // Filled on the calling thread, one candidate per component once its
    // query has returned; only the nearest element is shared with the
    // callbacks.
    std::vector<Candidate> candidates;
    for (index_t c = 0; c < components_.size(); ++c) {
        const auto& component = components_[c];
        // Skips a whole component when its tree's root box misses the query box, without visiting
        // its elements.
        if (!component.tree.bounding_box().intersects(box)) {
            continue;
        }
        NearestElement nearest;
        // Only the anisotropic distance, the first tuple entry, is compared; the projection is
        // computed once, for the winner only.
        component.tree.compute_bbox_element_bbox_intersections(
            box, [&](index_t element) {
                nearest.offer(element,
                              std::get<0>(component.distance(point, element)));
            });
        // A distance of 1 lies on the ellipsoid itself: an element at 0.8 is kept, one at 1.2 is
        // dropped, and so is a component whose box query reported nothing.
        if (nearest.element() != NO_ID && nearest.distance() <= 1.) {
            candidates.push_back(
                {c, nearest.element(), nearest.distance(),
                 component.projection(point, nearest.element())});
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Sorting on (distance, component, element) makes equal distances resolve to the lower
    // component position and then the lower element. The answer therefore does not depend on
    // thread timing.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) {
                  return std::tie(a.distance, a.component, a.element) <
                         std::tie(b.distance, b.component, b.element);
              });
    return candidates.front();
}

// positions_.at throws for an id that was never added. The plain Euclidean distance is used here
// instead of the tolerance one, and there is no distance limit.
index_t BoundarySearch::closest(const uuid& id, const Point<3>& point) const {
    const auto& component = components_[positions_.at(id)];
    return std::get<0>(
        component.tree.closest_element_box(point, component.euclidean));
}

void BoundarySearch::add(Component component) {
    // The position is the size before the push, which is the index the component is about to take.
    // On a duplicate id, emplace keeps the first position.
    positions_.emplace(component.id, static_cast<index_t>(components_.size()));
    components_.push_back(std::move(component));
}

void HexesToBRep::Impl::build_line_vertices(
    const std::vector<BlockVertex>& vertices) {
    const char* scope = "[HexesToBRep::build_boundaries]";
    const auto search = BoundarySearch::lines(input_, tolerance_);
    const auto nb = static_cast<index_t>(vertices.size());
    // Computed serially before the parallel pass; the parallel pass only reads it.
    std::vector<char> is_on_corner(nb);
    for (index_t i = 0; i < nb; ++i) {
        is_on_corner[i] = brep_.has_component_mesh_vertices(vertices[i].unique,
                                                            corner_type());
    }
    std::vector<std::optional<BoundarySearch::Candidate>> nearest(nb);
    // Only the searches run in parallel, each index writing its own slot of nearest. All builder
    // edits happen in the serial loop that follows, in vertex order.
    parallel_for(0, nb, [&](index_t i) {
        if (!is_on_corner[i]) {
            nearest[i] = search.nearest(vertices[i].point, tolerance_);
        }
    });
    BuilderCache<EdgedCurveBuilder<3>> cache;
    // Creates a vertex in the new line that matches the input line, and ties it to the block's
    // unique vertex, so block and line share that vertex.
    const auto add_vertex = [&](const uuid& input_line, const Point<3>& point,
                                index_t unique) {
        const auto& line = new_component(line_type(), input_line);
        const auto vertex = builder(cache, scope, line).create_point(point);
        builder_->set_unique_vertex({{line_type(), line}, vertex}, unique);
        return std::make_pair(line, vertex);
    };
    for (index_t i = 0; i < nb; ++i) {
        const auto unique = vertices[i].unique;
        // A vertex already on a new corner skips projection. It is copied onto every input line
        // that meets the matching input corner.
        if (is_on_corner[i]) {
            const auto new_corner =
                brep_.component_mesh_vertices(unique, corner_type())
                    .front()
                    .component_id.id();
            const auto& corner =
                input_.corner(input_component(corner_type(), new_corner));
            // The corner mesh's vertex 0 is looked up as the corner's only vertex. With no unique
            // vertex in the input, the vertex gets no line vertex at all.
            const auto input_unique =
                input_.unique_vertex({corner.component_id(), 0});
            if (input_unique == NO_ID) {
                continue;
            }
            // All these line vertices take the input corner's exact point, not the block vertex's
            // point.
            const auto point = corner.mesh().point(0);
            for (const auto& line_vertex :
                 input_.component_mesh_vertices(input_unique, line_type())) {
                add_vertex(line_vertex.component_id.id(), point, unique);
            }
        } else if (const auto& candidate = nearest[i]) {
            const auto [line, vertex] = add_vertex(
                search.id(candidate->component), candidate->projection, unique);
            // Records which input edge the vertex was projected onto. lines_mappings_ must already
            // hold an entry for the new line, or at() throws.
            lines_mappings_.at(line).record(vertex, candidate->element);
        }
    }
}

void HexesToBRep::Impl::build_line_edges() {
    const char* scope = "[HexesToBRep::build_boundaries]";
    BuilderCache<EdgedCurveBuilder<3>> cache;
    absl::flat_hash_set<std::pair<index_t, index_t>> processed;
    for (const Block3D& block : brep_.blocks()) {
        const auto& mesh = block.mesh();
        // Edges must be enabled before nb_edges and edge_vertices can be used on the block mesh.
        mesh.enable_edges();
        const auto id = block.component_id();
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            const auto ends = mesh.edge_vertices(e);
            const auto g = brep_.unique_vertex({id, ends[0]});
            const auto m = brep_.unique_vertex({id, ends[1]});
            // Skips edges with an end that has no unique vertex, collapsed edges whose ends share
            // one unique vertex, and unordered pairs already seen. This way an edge shared by
            // several hexahedra or blocks is handled once.
            if (g == NO_ID || m == NO_ID || g == m ||
                !processed.emplace(std::min(g, m), std::max(g, m)).second) {
                continue;
            }
            // For each new line holding vertices of both g and m, every vertex pair listed becomes
            // an edge of that line.
            for (const auto& line :
                 brep_.component_mesh_vertex_pairs(g, m, line_type())) {
                auto& line_builder = builder(cache, scope, line.component_id);
                for (const auto& pair : line.vertices) {
                    line_builder.create_edge(pair[0], pair[1]);
                }
            }
        }
    }
}

void HexesToBRep::Impl::build_surface_vertices(
    const std::vector<BlockVertex>& vertices, const BoundarySearch& search) {
    const char* scope = "[HexesToBRep::build_boundaries]";
    const auto nb = static_cast<index_t>(vertices.size());
    // Collected serially before the parallel pass. Vertices that already sit on a line skip the
    // search, and only the others are projected onto triangles.
    std::vector<std::vector<ComponentMeshVertex>> line_vertices(nb);
    for (index_t i = 0; i < nb; ++i) {
        line_vertices[i] =
            brep_.component_mesh_vertices(vertices[i].unique, line_type());
    }
    std::vector<std::optional<BoundarySearch::Candidate>> nearest(nb);
    parallel_for(0, nb, [&](index_t i) {
        if (line_vertices[i].empty()) {
            nearest[i] = search.nearest(vertices[i].point, tolerance_);
        }
    });
    BuilderCache<SurfaceMeshBuilder<3>> cache;
    const auto add_vertex = [&](const uuid& input_surface,
                                const Point<3>& point, index_t unique) {
        const auto& surface = new_component(surface_type(), input_surface);
        const auto vertex = builder(cache, scope, surface).create_point(point);
        builder_->set_unique_vertex({{surface_type(), surface}, vertex},
                                    unique);
        return std::make_pair(surface, vertex);
    };
    for (index_t i = 0; i < nb; ++i) {
        const auto unique = vertices[i].unique;
        if (!line_vertices[i].empty()) {
            // Surfaces are deduplicated by a linear search, since a vertex usually touches few.
            // Example: a line that bounds two surfaces and lies in none gives two new surface
            // vertices for one unique vertex.
            absl::InlinedVector<uuid, 4> surfaces;
            const auto add_surface = [&surfaces](const Surface3D& surface) {
                if (std::find(surfaces.begin(), surfaces.end(), surface.id()) ==
                    surfaces.end()) {
                    surfaces.push_back(surface.id());
                }
            };
            // Overwritten on each pass through the loop, so when a vertex sits on several lines it
            // holds the point of the last line vertex listed.
            Point<3> point;
            for (const auto& line_vertex : line_vertices[i]) {
                const auto& line = brep_.line(line_vertex.component_id.id());
                point = line.mesh().point(line_vertex.vertex);
                const auto& input_line =
                    input_.line(input_component(line_type(), line.id()));
                // Both the surfaces the input line bounds and those it is embedded in receive the
                // vertex.
                for (const Surface3D& surface : input_.incidences(input_line)) {
                    add_surface(surface);
                }
                for (const Surface3D& surface :
                     input_.embedding_surfaces(input_line)) {
                    add_surface(surface);
                }
            }
            for (const auto& surface : surfaces) {
                add_vertex(surface, point, unique);
            }
        } else if (const auto& candidate = nearest[i]) {
            const auto [surface, vertex] = add_vertex(
                search.id(candidate->component), candidate->projection, unique);
            // This mapping is what add_polygon later reads to orient the polygons that use this
            // vertex.
            surfaces_mappings_.at(surface).record(vertex, candidate->element);
        }
    }
}

void HexesToBRep::Impl::build_surface_polygons(const BoundarySearch& search) {
    const char* scope = "[HexesToBRep::build_boundaries]";
    BuilderCache<SurfaceMeshBuilder<3>> cache;
    // The key is a sorted copy of the facet's unique vertices, so a facet shared by two hexahedra
    // is processed once. The unsorted list keeps the facet's own vertex order for the polygon.
    absl::flat_hash_set<absl::InlinedVector<index_t, 4>> processed;
    for (const Block3D& block : brep_.blocks()) {
        const auto& mesh = block.mesh();
        mesh.enable_facets();
        const auto id = block.component_id();
        for (index_t f = 0; f < mesh.nb_facets(); ++f) {
            absl::InlinedVector<index_t, 4> unique;
            for (const auto v : mesh.facet_vertices(f)) {
                unique.push_back(brep_.unique_vertex({id, v}));
            }
            auto sorted = unique;
            std::sort(sorted.begin(), sorted.end());
            if (sorted.back() == NO_ID ||
                !processed.insert(std::move(sorted)).second) {
                continue;
            }
            for (const auto& surface :
                 brep_.component_mesh_vertex_generic(unique, surface_type())) {
                const auto& surface_id = surface.component_id;
                auto& surface_builder = builder(cache, scope, surface_id);
                for (const auto& corners : surface.vertices) {
                    add_polygon(scope, search, surface_id, surface_builder,
                                corners);
                }
            }
        }
    }
    // Adjacencies are computed only after every polygon of every surface exists. Computing them
    // earlier would miss neighbours created later.
    for (const auto& entry : cache) {
        entry.second->compute_polygon_adjacencies();
    }
}

void HexesToBRep::Impl::add_polygon(const char* scope,
                                    const BoundarySearch& search,
                                    const uuid& surface_id,
                                    SurfaceMeshBuilder<3>& surface_builder,
                                    absl::Span<const index_t> corners) {
    // The polygon is created in the facet's order first; the steps below may then reverse it.
    const auto polygon = surface_builder.create_polygon(corners);
    const auto& input_surface =
        input_.surface(input_component(surface_type(), surface_id));
    const auto& input_mesh = input_surface.mesh();
    const auto& mapping = surfaces_mappings_.at(surface_id);
    Vector<3> reference;
    // The reference direction is the sum of the normals of the input triangles the corners were
    // projected onto. Corners taken from lines have no entry and add nothing. Triangles with no
    // normal are skipped.
    for (const auto corner : corners) {
        const auto triangles = mapping.vertex_to_elements.find(corner);
        if (triangles == mapping.vertex_to_elements.end()) {
            continue;
        }
        for (const auto triangle : triangles->second) {
            if (const auto normal = input_mesh.polygon_normal(triangle)) {
                reference = reference + *normal;
            }
        }
    }
    const auto& mesh = brep_.surface(surface_id).mesh();
    // A near-zero sum also arises when the recorded normals cancel out, not only when none was
    // recorded.
    if (reference.length() < MIN_REFERENCE_NORMAL) {
        // No projected vertex (all on lines, say): the input triangle
        // nearest to the polygon tells the side.
        const auto barycenter = mesh.polygon_barycenter(polygon);
        // The triangle is found by Euclidean distance from the polygon's barycenter. Both failure
        // cases throw rather than leave the polygon unoriented.
        const auto triangle = search.closest(input_surface.id(), barycenter);
        if (triangle == NO_ID) {
            throw OpenQuarnException{scope,
                                     " Cannot orient a polygon of surface ",
                                     surface_id.string(),
                                     ": input surface ",
                                     input_surface.id().string(),
                                     " has no triangle"};
        }
        const auto normal = input_mesh.polygon_normal(triangle);
        if (!normal) {
            throw OpenQuarnException{scope,
                                     " Cannot orient a polygon of surface ",
                                     surface_id.string(),
                                     ": the input triangle ",
                                     triangle,
                                     " of surface ",
                                     input_surface.id().string(),
                                     " nearest to it has no normal"};
        }
        reference = *normal;
    }
    const auto normal = mesh.polygon_normal(polygon);
    // A degenerate polygon with no normal is left as created. A dot product of zero or less flips
    // it: reference (0,0,1) against polygon normal (0,0,-1) gives -1, so it flips.
    if (normal && normal->dot(reference) <= 0.) {
        // Swapping positions 0 and 2 reverses the cycle: a quad [a,b,c,d] becomes [c,b,a,d], and a
        // triangle [a,b,c] becomes [c,b,a].
        surface_builder.set_polygon_vertex({polygon, 0}, corners[2]);
        surface_builder.set_polygon_vertex({polygon, 2}, corners[0]);
    }
}

void HexesToBRep::Impl::update_points() {
    // A generic lambda, so one body serves the corner, line and surface ranges with their
    // different mesh types.
    const auto update = [this](const auto& range) {
        for (const auto& component : range) {
            const auto& mesh = component.mesh();
            const auto id = component.component_id();
            for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                const auto unique = brep_.unique_vertex({id, v});
                // Vertices of a component mesh that have no unique vertex are left untouched.
                if (unique != NO_ID) {
                    const Point<3> point{mesh.point(v)};
                    builder_->set_point(unique, point);
                }
            }
        }
    };
    // When a unique vertex appears in several components, set_point is called once for each. These
    // calls come in corner, line, surface order.
    update(brep_.corners());
    update(brep_.lines());
    update(brep_.surfaces());
}

}  // namespace internal
}  // namespace quarn
