// SPDX-License-Identifier: MIT
// Splits of block edges, facets and tetrahedra carried over to every
// component that shares the split element through its unique vertices.
#include "quarn/modifier/brep_geometric_modifier.hpp"

#include <algorithm>
#include <cmath>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/model/builder/brep_builder.hpp>

namespace quarn {
namespace {

/// The elements of a component mesh at each of its vertices, kept up to
/// date by the modifier: replaced tetrahedra leave it, new elements join it.
class VertexStars {
public:
    // A vertex that has never been given an element returns an empty star instead of going out of
    // range.
    absl::Span<const index_t> at(index_t v) const {
        if (v >= stars_.size()) {
            return {};
        }
        return stars_[v];
    }
    // Grows the table to reach the largest vertex, so vertices created by a split need no separate
    // registration.
    void add(index_t element, absl::Span<const index_t> vertices) {
        for (const auto v : vertices) {
            if (v >= stars_.size()) {
                stars_.resize(size_t{v} + 1);
            }
            stars_[v].push_back(element);
        }
    }
    // Expects vertices that were passed to add before, since it indexes stars_ directly; an
    // element missing from a star is skipped.
    void remove(index_t element, absl::Span<const index_t> vertices) {
        for (const auto v : vertices) {
            auto& star = stars_[v];
            const auto it = std::find(star.begin(), star.end(), element);
            if (it != star.end()) {
                star.erase(it);
            }
        }
    }
    void reserve(index_t nb_vertices) { stars_.reserve(nb_vertices); }

private:
    // Eight inline slots per star; a larger star moves to the heap.
    std::vector<absl::InlinedVector<index_t, 8>> stars_;
};

/// What the modifier knows of a surface or a block it has touched.
struct ComponentState {
    // Built from the whole mesh on first use (see Impl::state), then updated by each split instead
    // of rebuilt.
    VertexStars stars;
    /// Blocks: flags of the replaced polyhedra (those beyond the vector's
    /// size are active).
    std::vector<bool> inactive;
    // Counts the true flags in inactive; clean() skips a block whose count is zero, and the
    // destructor warns about any that remain.
    index_t nb_inactive{0};
};

/// The elements of one component to split, each with its corners at the
/// split unique vertices, in the order of those unique vertices.
struct ComponentTargets {
    ComponentID component;
    std::vector<index_t> elements;
    // One entry per element, aligned with elements: corners[i][j] is the local corner of
    // elements[i] at the simplex's j-th unique vertex.
    std::vector<absl::InlinedVector<local_index_t, 4>> corners;
    /// The component's vertices at the split unique vertices, taken from
    /// its first element (for the interpolation of vertex attributes).
    absl::InlinedVector<index_t, 4> simplex_vertices;
};

using UniqueVertices = absl::InlinedVector<index_t, 4>;
using Weights = absl::InlinedVector<double, 4>;

/// The element's vertices with the vertex at one corner replaced.
template <typename Vertices>
Vertices with_corner(Vertices vertices, local_index_t corner, index_t v) {
    // The vertices are taken by value, so the caller's copy stays whole and can produce one copy
    // per corner.
    vertices[corner] = v;
    return vertices;
}

/// Barycentric weights of the point in the simplex (2 to 4 points), clamped
/// to the simplex; equal weights for a degenerate simplex.
Weights simplex_weights(absl::Span<const Point<3>> simplex,
                        const Point<3>& point) {
    // Every weight starts at 1/n, and this value stays for a degenerate simplex of the tested
    // size.
    const auto n = simplex.size();
    Weights weights(n, 1. / static_cast<double>(n));
    if (n == 2) {
        const Vector<3> direction{simplex[0], simplex[1]};
        const auto length2 = direction.length2();
        // The tolerance is on the squared length. Example: simplex (0,0,0), (2,0,0) and point
        // (0.5,0,0) give t = 0.25, so the weights are {0.75, 0.25}.
        if (length2 > 1e-60) {
            const auto t =
                Vector<3>{simplex[0], point}.dot(direction) / length2;
            weights = {1. - t, t};
        }
    } else if (n == 3) {
        const Vector<3> ab{simplex[0], simplex[1]};
        const Vector<3> ac{simplex[0], simplex[2]};
        const Vector<3> ap{simplex[0], point};
        const auto d00 = ab.length2();
        const auto d01 = ab.dot(ac);
        const auto d11 = ac.length2();
        const auto gram = d00 * d11 - d01 * d01;
        // A zero Gram determinant means collinear corners. Example: triangle (0,0,0), (1,0,0),
        // (0,1,0) and point (0.25,0.25,0) give v = w = 0.25, so the weights are {0.5, 0.25, 0.25}.
        if (gram > 1e-60) {
            const auto d20 = ap.dot(ab);
            const auto d21 = ap.dot(ac);
            const auto v = (d11 * d20 - d01 * d21) / gram;
            const auto w = (d00 * d21 - d01 * d20) / gram;
            weights = {1. - v - w, v, w};
        }
    } else {
        const Tetrahedron tetrahedron{simplex[0], simplex[1], simplex[2],
                                      simplex[3]};
        const auto volume = tetrahedron_signed_volume(tetrahedron);
        if (std::fabs(volume) > 1e-30) {
            for (local_index_t k = 0; k < 4; ++k) {
                auto sub = tetrahedron;
                sub.set_point(k, point);
                // The weight of corner k is the signed volume with that corner moved to the point,
                // divided by the whole volume; the four weights sum to 1.
                weights[k] = tetrahedron_signed_volume(sub) / volume;
            }
        }
    }
    // Negative weights, from a point outside the simplex, are set to zero and the rest
    // renormalized. Example: simplex (0,0,0), (2,0,0) and point (3,0,0) give {-0.5, 1.5}, then {0,
    // 1.5}, then {0, 1}.
    double sum{0.};
    for (auto& weight : weights) {
        weight = std::max(weight, 0.);
        sum += weight;
    }
    // Also catches NaN, for which the comparison fails, and falls back to equal weights.
    if (!(sum > 0.)) {
        return Weights(n, 1. / static_cast<double>(n));
    }
    for (auto& weight : weights) {
        weight /= sum;
    }
    return weights;
}

bool is_finite(const Point<3>& point) {
    return std::isfinite(point.value(0)) && std::isfinite(point.value(1)) &&
           std::isfinite(point.value(2));
}

// Error scopes shared by the public entry point and the checks it calls, so every message names
// the operation the caller invoked.
const char* const SPLIT_EDGE = "[BRepGeometricModifier::split_edge]";
const char* const SPLIT_FACET = "[BRepGeometricModifier::split_facet]";
const char* const SPLIT_TETRAHEDRON =
    "[BRepGeometricModifier::split_tetrahedron]";

}  // namespace

// Keeps per-component state between splits until clean() runs. Replaced tetrahedra are only
// flagged inactive, so polyhedron indices stay stable until clean() deletes them and returns the
// renumbering.
class BRepGeometricModifier::Impl {
public:
    Impl(BRep& brep, BRepBuilder& builder) : brep_(brep), builder_(builder) {}

    // Warns when inactive tetrahedra remain, which happens when clean() was not called after the
    // last split.
    ~Impl() {
        try {
            index_t nb_inactive{0};
            for (const auto& entry : states_) {
                nb_inactive += entry.second->nb_inactive;
            }
            if (nb_inactive > 0) {
                Logger::log_warn("[BRepGeometricModifier] ", nb_inactive,
                                 " replaced tetrahedra stay in the blocks: "
                                 "destroyed before clean()");
            }
        } catch (...) {
            // A destructor does not throw; the warning is only a courtesy.
        }
    }

    bool is_tetrahedron_active(const Block3D& block,
                               index_t tetrahedron) const {
        const char* scope = "[BRepGeometricModifier::is_tetrahedron_active]";
        check_block(scope, block);
        check_polyhedron(scope, block, tetrahedron);
        return is_active(block.id(), tetrahedron);
    }

    // The edge is accepted only if some active tetrahedron in the first vertex's star contains
    // both ends. The star is built through state() on first use, and it drops replaced tetrahedra,
    // so an edge found only in an inactive tetrahedron throws.
    index_t split_edge(const Block3D& block,
                       const std::array<index_t, 2>& edge_vertices,
                       const Point<3>& point) {
        const auto& mesh = check_block(SPLIT_EDGE, block);
        for (const auto v : edge_vertices) {
            if (v >= mesh.nb_vertices()) {
                throw OpenQuarnException{SPLIT_EDGE,
                                         " Vertex ",
                                         v,
                                         " does not exist in ",
                                         block.component_id().string(),
                                         " (it has ",
                                         mesh.nb_vertices(),
                                         " vertices)"};
            }
        }
        // Caught here because the star test below would accept it: a tetrahedron containing the
        // vertex contains it twice.
        if (edge_vertices[0] == edge_vertices[1]) {
            throw OpenQuarnException{SPLIT_EDGE, " The edge joins vertex ",
                                     edge_vertices[0], " to itself"};
        }
        bool found{false};
        for (const auto t :
             state(block.component_id()).stars.at(edge_vertices[0])) {
            if (mesh.polyhedron_type(t) == PolyhedronType::tetrahedron &&
                mesh.vertex_in_polyhedron(t, edge_vertices[1])) {
                found = true;
                break;
            }
        }
        if (!found) {
            throw OpenQuarnException{
                SPLIT_EDGE,
                " Vertices ",
                edge_vertices[0],
                " and ",
                edge_vertices[1],
                " are not joined by an edge of an active tetrahedron of ",
                block.component_id().string()};
        }
        // The split itself works on unique vertices, so every line, surface and block sharing this
        // edge is split too, not just this block.
        return split(SPLIT_EDGE,
                     unique_vertices(SPLIT_EDGE, block, edge_vertices), point);
    }

    index_t split_facet(const Block3D& block,
                        const PolyhedronFacet& facet,
                        const Point<3>& point) {
        check_block(SPLIT_FACET, block);
        check_active_tetrahedron(SPLIT_FACET, block, facet.polyhedron_id);
        // facet_id is compared against 4 only after the polyhedron is known to be a tetrahedron.
        if (facet.facet_id >= 4) {
            throw OpenQuarnException{SPLIT_FACET, " Facet ",
                                     int{facet.facet_id},
                                     " does not exist: a tetrahedron has "
                                     "facets 0 to 3"};
        }
        const auto vertices = block.mesh().polyhedron_facet_vertices(facet);
        return split(SPLIT_FACET, unique_vertices(SPLIT_FACET, block, vertices),
                     point);
    }

    index_t split_tetrahedron(const Block3D& block,
                              index_t tetrahedron,
                              const Point<3>& point) {
        check_block(SPLIT_TETRAHEDRON, block);
        check_active_tetrahedron(SPLIT_TETRAHEDRON, block, tetrahedron);
        const auto vertices = block.mesh().polyhedron_vertices(tetrahedron);
        return split(SPLIT_TETRAHEDRON,
                     unique_vertices(SPLIT_TETRAHEDRON, block, vertices),
                     point);
    }

    // Deletes the flagged tetrahedra of each block that has any, recomputes its adjacencies, and
    // reports the old-to-new polyhedron numbering per block.
    CleanedTetrahedra clean() {
        CleanedTetrahedra result;
        for (const auto& block : brep_.blocks()) {
            const auto it = states_.find(block.id());
            if (it == states_.end() || it->second->nb_inactive == 0) {
                continue;
            }
            // The flags are copied and padded with false up to the mesh size, because the stored
            // vector ends at the highest tetrahedron ever replaced.
            auto flags = it->second->inactive;
            flags.resize(block.mesh().nb_polyhedra(), false);
            auto mesh_builder = builder_.block_mesh_builder(block.id());
            auto old_to_new = mesh_builder->delete_polyhedra(flags);
            mesh_builder->compute_polyhedron_adjacencies();
            result.nb_removed += it->second->nb_inactive;
            result.old_to_new.emplace(block.id(), std::move(old_to_new));
        }
        // Deleting renumbers the polyhedra, so every star and flag would be stale; dropping all
        // states rebuilds them on the next use.
        states_.clear();
        Logger::log_debug("[BRepGeometricModifier] Removed ", result.nb_removed,
                          " replaced tetrahedra from ",
                          result.old_to_new.size(), " blocks");
        return result;
    }

private:
    const SolidMesh<3>& check_block(const char* scope,
                                    const Block3D& block) const {
        // The address check rejects a Block3D that carries the model's id but is not the model's
        // own object, such as a block from another BRep.
        if (!brep_.has_block(block.id()) ||
            &brep_.block(block.id()) != &block) {
            throw OpenQuarnException{scope, " ", block.component_id().string(),
                                     " is not a block of the model"};
        }
        return block.mesh();
    }

    void check_polyhedron(const char* scope,
                          const Block3D& block,
                          index_t polyhedron) const {
        const auto nb = block.mesh().nb_polyhedra();
        if (polyhedron >= nb) {
            throw OpenQuarnException{scope,
                                     " Tetrahedron ",
                                     polyhedron,
                                     " does not exist in ",
                                     block.component_id().string(),
                                     " (it has ",
                                     nb,
                                     " polyhedra)"};
        }
    }

    void check_active_tetrahedron(const char* scope,
                                  const Block3D& block,
                                  index_t tetrahedron) const {
        check_polyhedron(scope, block, tetrahedron);
        if (block.mesh().polyhedron_type(tetrahedron) !=
            PolyhedronType::tetrahedron) {
            throw OpenQuarnException{scope,
                                     " Polyhedron ",
                                     tetrahedron,
                                     " of ",
                                     block.component_id().string(),
                                     " is not a tetrahedron"};
        }
        if (!is_active(block.id(), tetrahedron)) {
            throw OpenQuarnException{scope,
                                     " Tetrahedron ",
                                     tetrahedron,
                                     " of ",
                                     block.component_id().string(),
                                     " was replaced by an earlier split"};
        }
    }

    // A block with no state has had nothing replaced, so every polyhedron in it is active.
    bool is_active(const uuid& block, index_t tetrahedron) const {
        const auto it = states_.find(block);
        if (it == states_.end()) {
            return true;
        }
        const auto& inactive = it->second->inactive;
        return tetrahedron >= inactive.size() || !inactive[tetrahedron];
    }

    /// The unique vertices of block vertices; each must have one, and they
    /// must differ.
    template <typename Vertices>
    UniqueVertices unique_vertices(const char* scope,
                                   const Block3D& block,
                                   const Vertices& vertices) const {
        // Keeps the order of the block vertices, and this order fixes the order of corners in
        // every target.
        UniqueVertices result;
        const auto id = block.component_id();
        for (const auto v : vertices) {
            const auto u = brep_.unique_vertex({id, v});
            if (u == NO_ID) {
                throw OpenQuarnException{scope,       " Vertex ",
                                         v,           " of ",
                                         id.string(), " has no unique vertex"};
            }
            // Two corners at one unique vertex would leave no distinct corners to split, so this
            // throws.
            if (std::find(result.begin(), result.end(), u) != result.end()) {
                throw OpenQuarnException{scope, " Two vertices of ",
                                         id.string(),
                                         " share the unique vertex ", u};
            }
            result.push_back(u);
        }
        return result;
    }

    /// The state of a surface or a block, its stars built on first use.
    ComponentState& state(const ComponentID& component) {
        // operator[] inserts an empty slot on first access; the unique_ptr keeps each state at a
        // fixed address while the map grows.
        auto& slot = states_[component.id()];
        if (slot) {
            return *slot;
        }
        slot = std::make_unique<ComponentState>();
        auto& stars = slot->stars;
        // Any other type is read as a block; lines never reach this function, since find_targets
        // uses the line's own edges_around_vertex.
        if (component.type() == Surface3D::component_type_static()) {
            const auto& mesh = brep_.surface(component.id()).mesh();
            stars.reserve(mesh.nb_vertices());
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                stars.add(p, mesh.polygon_vertices(p));
            }
        } else {
            const auto& mesh = brep_.block(component.id()).mesh();
            stars.reserve(mesh.nb_vertices());
            for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
                stars.add(p, mesh.polyhedron_vertices(p));
            }
        }
        return *slot;
    }

    // All checks run before create_unique_vertex, so a throwing split leaves the model unchanged.
    index_t split(const char* scope,
                  const UniqueVertices& simplex,
                  const Point<3>& point) {
        if (!is_finite(point)) {
            throw OpenQuarnException{scope, " The point (", point.string(),
                                     ") is not finite"};
        }
        // Targets are found per component, each with its own vertices at the simplex, so a surface
        // and a block sharing a facet are split consistently.
        const auto targets = find_targets(simplex);
        check_targets(scope, targets, point);

        // The weights come from the unique vertices' positions in the model, not from any one
        // component mesh.
        absl::InlinedVector<Point<3>, 4> simplex_points;
        for (const auto u : simplex) {
            simplex_points.push_back(brep_.point(u));
        }
        AttributeLinearInterpolation interpolation;
        interpolation.lambdas = simplex_weights(simplex_points, point);

        const auto unique_vertex = builder_.create_unique_vertex();
        for (const auto& component : targets) {
            const auto& id = component.component.id();
            // Each component gets its own new vertex, and every one of them is linked to the same
            // new unique vertex.
            const auto v =
                builder_.create_component_mesh_vertex(id, point, unique_vertex);
            // The indices are this component's vertices at the simplex, in simplex order, so they
            // line up with the shared lambdas.
            interpolation.indices = component.simplex_vertices;
            brep_.component_mesh(id)
                .vertex_attribute_manager()
                .interpolate_attribute_value(interpolation, v);
            const auto& type = component.component.type();
            // A line gets edge copies, a surface gets triangle copies, and a block gets new
            // tetrahedra with the original flagged inactive.
            if (type == Line3D::component_type_static()) {
                split_line_edges(component, v);
            } else if (type == Surface3D::component_type_static()) {
                split_triangles(component, v);
            } else {
                split_tetrahedra(component, v);
            }
        }
        // The interpolation also blended the positions.
        builder_.set_point(unique_vertex, point);
        return unique_vertex;
    }

    /// Every line edge, surface polygon and block polyhedron whose vertices'
    /// unique vertices include the simplex, by component in the order the
    /// components were linked to the simplex's first unique vertex.
    std::vector<ComponentTargets> find_targets(const UniqueVertices& simplex) {
        std::vector<ComponentTargets> result;
        std::vector<ComponentID> components;
        // The component list comes from the first unique vertex only; a component that does not
        // reach it cannot hold the whole simplex.
        for (const auto& cmv : brep_.component_mesh_vertices(simplex[0])) {
            if (std::find(components.begin(), components.end(),
                          cmv.component_id) == components.end()) {
                components.push_back(cmv.component_id);
            }
        }
        for (const auto& component : components) {
            const auto& type = component.type();
            const bool is_line = type == Line3D::component_type_static();
            const bool is_surface = type == Surface3D::component_type_static();
            const bool is_block = type == Block3D::component_type_static();
            // A line is split only for an edge, and a surface only for an edge or facet; a
            // tetrahedron's interior does not touch a surface. Components of other types are
            // skipped.
            if ((is_line && simplex.size() != 2) ||
                (is_surface && simplex.size() == 4) ||
                !(is_line || is_surface || is_block)) {
                continue;
            }
            // The component's vertices at each unique vertex of the simplex.
            std::vector<std::vector<index_t>> locals;
            for (const auto u : simplex) {
                locals.push_back(
                    brep_.component_mesh_vertices(u, component.id()));
                if (locals.back().empty()) {
                    break;
                }
            }
            // The loop stops at the first unique vertex the component does not reach, so
            // locals.back() is empty exactly when the component misses part of the simplex.
            if (locals.back().empty()) {
                continue;
            }
            std::vector<index_t> candidates;
            // Candidates are the elements around the component's vertices at the first unique
            // vertex; the others cannot contain the whole simplex.
            if (is_line) {
                const auto& mesh = brep_.line(component.id()).mesh();
                for (const auto v : locals[0]) {
                    for (const auto& end : mesh.edges_around_vertex(v)) {
                        candidates.push_back(end.edge_id);
                    }
                }
            } else {
                const auto& stars = state(component).stars;
                for (const auto v : locals[0]) {
                    const auto star = stars.at(v);
                    candidates.insert(candidates.end(), star.begin(),
                                      star.end());
                }
            }
            // An element reached from two local vertices at the same unique vertex would otherwise
            // be listed twice.
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()),
                             candidates.end());

            ComponentTargets targets;
            targets.component = component;
            for (const auto element : candidates) {
                const auto vertices = element_vertices(component, element);
                absl::InlinedVector<local_index_t, 4> corners;
                // For each unique vertex in simplex order, the first corner of the element that
                // lies there and is not already taken; an element needs one such corner per unique
                // vertex.
                for (const auto& at_unique_vertex : locals) {
                    for (local_index_t k = 0; k < vertices.size(); ++k) {
                        if (std::find(at_unique_vertex.begin(),
                                      at_unique_vertex.end(),
                                      vertices[k]) != at_unique_vertex.end() &&
                            std::find(corners.begin(), corners.end(), k) ==
                                corners.end()) {
                            corners.push_back(k);
                            break;
                        }
                    }
                }
                // Elements that touch only part of the simplex are dropped: for a facet split, a
                // triangle sharing just one edge of the facet gets only two corners.
                if (corners.size() != simplex.size()) {
                    continue;
                }
                // The component's simplex vertices are read from its first kept element; they feed
                // the attribute interpolation in split().
                if (targets.elements.empty()) {
                    for (const auto k : corners) {
                        targets.simplex_vertices.push_back(vertices[k]);
                    }
                }
                targets.elements.push_back(element);
                targets.corners.push_back(std::move(corners));
            }
            if (!targets.elements.empty()) {
                result.push_back(std::move(targets));
            }
        }
        return result;
    }

    // Returns the vertices in the mesh's local order, so indices into the result are valid corners
    // for the element.
    PolyhedronVertices element_vertices(const ComponentID& component,
                                        index_t element) const {
        const auto& type = component.type();
        if (type == Line3D::component_type_static()) {
            const auto ends =
                brep_.line(component.id()).mesh().edge_vertices(element);
            return {ends[0], ends[1]};
        }
        if (type == Surface3D::component_type_static()) {
            const auto vertices =
                brep_.surface(component.id()).mesh().polygon_vertices(element);
            return {vertices.begin(), vertices.end()};
        }
        return brep_.block(component.id()).mesh().polyhedron_vertices(element);
    }

    /// Refuses elements that are not simplices and copies that would be
    /// flat or inverted, before anything changes.
    void check_targets(const char* scope,
                       const std::vector<ComponentTargets>& targets,
                       const Point<3>& point) const {
        // Only simplices can be split; one non-triangle polygon or one non-tetrahedron polyhedron
        // among the targets refuses the whole split. Line edges need no check.
        for (const auto& component : targets) {
            const auto& type = component.component.type();
            const auto& id = component.component.id();
            if (type == Surface3D::component_type_static()) {
                const auto& mesh = brep_.surface(id).mesh();
                for (size_t i = 0; i < component.elements.size(); ++i) {
                    const auto p = component.elements[i];
                    if (mesh.nb_polygon_vertices(p) != 3) {
                        throw OpenQuarnException{
                            scope,
                            " Polygon ",
                            p,
                            " of ",
                            component.component.string(),
                            " is not a triangle and cannot be split"};
                    }
                    check_triangle_copies(scope, component, i, point);
                }
            } else if (type == Block3D::component_type_static()) {
                const auto& mesh = brep_.block(id).mesh();
                // split_tetrahedra needs a tetrahedral or hybrid builder to create tetrahedra, so
                // other solid types are refused here, before anything changes.
                if (dynamic_cast<const TetrahedralSolid3D*>(&mesh) == nullptr &&
                    dynamic_cast<const HybridSolid3D*>(&mesh) == nullptr) {
                    throw OpenQuarnException{
                        scope, " The mesh of ", component.component.string(),
                        " is neither a tetrahedral nor a hybrid solid"};
                }
                for (size_t i = 0; i < component.elements.size(); ++i) {
                    const auto t = component.elements[i];
                    if (mesh.polyhedron_type(t) !=
                        PolyhedronType::tetrahedron) {
                        throw OpenQuarnException{
                            scope,
                            " Polyhedron ",
                            t,
                            " of ",
                            component.component.string(),
                            " is not a tetrahedron and cannot be split"};
                    }
                    check_tetrahedron_copies(scope, component, i, point);
                }
            }
        }
    }

    void check_tetrahedron_copies(const char* scope,
                                  const ComponentTargets& component,
                                  size_t i,
                                  const Point<3>& point) const {
        const auto& mesh = brep_.block(component.component.id()).mesh();
        const auto t = component.elements[i];
        const auto corners = mesh.tetrahedron(t);
        const Tetrahedron original{corners[0], corners[1], corners[2],
                                   corners[3]};
        const auto volume = tetrahedron_signed_volume(original);
        // A tetrahedron that is already flat has no sign to keep, so its copies are not checked.
        if (!(std::fabs(volume) > 1e-30)) {
            return;
        }
        for (const auto k : component.corners[i]) {
            auto copy = original;
            copy.set_point(k, point);
            // Each copy with one simplex corner moved to the point must keep the original's volume
            // sign. A zero or opposite sign, or a NaN, throws.
            if (!(tetrahedron_signed_volume(copy) * volume > 0.)) {
                throw OpenQuarnException{
                    scope,
                    " The point (",
                    point.string(),
                    ") would make a flat or inverted tetrahedron in place of "
                    "tetrahedron ",
                    t,
                    " of ",
                    component.component.string()};
            }
        }
    }

    void check_triangle_copies(const char* scope,
                               const ComponentTargets& component,
                               size_t i,
                               const Point<3>& point) const {
        const auto& mesh = brep_.surface(component.component.id()).mesh();
        const auto p = component.elements[i];
        const auto vertices = mesh.polygon_vertices(p);
        const Triangle<3> original{mesh.point(vertices[0]),
                                   mesh.point(vertices[1]),
                                   mesh.point(vertices[2])};
        const auto normal = triangle_normal(original);
        // A triangle with no normal is degenerate, so its copies are not checked, just as flat
        // tetrahedra are not.
        if (!normal) {
            return;
        }
        for (const auto k : component.corners[i]) {
            auto copy = original;
            copy.set_point(k, point);
            const auto copy_normal = triangle_normal(copy);
            // A copy keeps the original's side when its normal has a positive dot product with the
            // original normal.
            if (!copy_normal || !(copy_normal->dot(*normal) > 0.)) {
                throw OpenQuarnException{
                    scope,
                    " The point (",
                    point.string(),
                    ") would make a flat or reversed triangle in place of "
                    "polygon ",
                    p,
                    " of ",
                    component.component.string()};
            }
        }
    }

    /// Each edge becomes its copy with the end at the simplex's first unique
    /// vertex replaced (in place) and its copy with the other end replaced
    /// (appended).
    void split_line_edges(const ComponentTargets& component, index_t v) {
        // With corners for ends a and b, edge (a, b) becomes (v, b) in place and (a, v) is
        // appended; ends is read before the change, so the copy still has a.
        const auto& id = component.component.id();
        const auto& mesh = brep_.line(id).mesh();
        auto mesh_builder = builder_.line_mesh_builder(id);
        auto& attributes = mesh.edge_attribute_manager();
        for (size_t i = 0; i < component.elements.size(); ++i) {
            const auto e = component.elements[i];
            const auto& corners = component.corners[i];
            const auto ends = mesh.edge_vertices(e);
            mesh_builder->set_edge_vertex({e, corners[0]}, v);
            for (size_t c = 1; c < corners.size(); ++c) {
                const auto copy = with_corner(ends, corners[c], v);
                const auto added = mesh_builder->create_edge(copy[0], copy[1]);
                // The new edge copies the attributes of the edge it came from.
                attributes.assign_attribute_value(e, added);
            }
        }
    }

    // Reuses each triangle for its first corner and appends one new triangle per further corner:
    // two triangles for an edge split, three for a facet split. Then re-pairs the edges of the
    // changed triangles and their neighbours.
    void split_triangles(const ComponentTargets& component, index_t v) {
        const auto& id = component.component.id();
        const auto& mesh = brep_.surface(id).mesh();
        auto mesh_builder = builder_.surface_mesh_builder(id);
        auto& attributes = mesh.polygon_attribute_manager();
        auto& stars = state(component.component).stars;
        const auto& originals = component.elements;

        // Neighbours whose edges may point to a split triangle.
        std::vector<index_t> neighbours;
        // Neighbours are collected before any change, while the adjacencies still describe the old
        // triangles.
        for (const auto p : originals) {
            for (local_index_t e = 0; e < 3; ++e) {
                if (const auto adjacent = mesh.polygon_adjacent({p, e})) {
                    neighbours.push_back(*adjacent);
                }
            }
        }
        std::vector<index_t> changed;
        for (size_t i = 0; i < originals.size(); ++i) {
            const auto p = originals[i];
            const auto& corners = component.corners[i];
            const auto vertices = mesh.polygon_vertices(p);
            // The star entries come out under the old vertices and go back in under the modified
            // ones, so the stars keep matching the mesh.
            stars.remove(p, vertices);
            // Replace the corner first: the vertex it leaves is linked
            // again by the copies created next, which keep it.
            mesh_builder->set_polygon_vertex({p, corners[0]}, v);
            stars.add(p, with_corner(vertices, corners[0], v));
            changed.push_back(p);
            for (size_t c = 1; c < corners.size(); ++c) {
                const auto copy = with_corner(vertices, corners[c], v);
                // Each copy is built from the original vertices read before the change, with a
                // different corner moved to v.
                const auto added = mesh_builder->create_polygon(copy);
                attributes.assign_attribute_value(p, added);
                stars.add(added, copy);
                changed.push_back(added);
            }
        }
        // Pair the edges again among the changed triangles and their
        // neighbours.
        for (const auto p : changed) {
            // The old pairings of changed triangles may point across edges that no longer exist,
            // so they are cleared before being computed again.
            for (local_index_t e = 0; e < 3; ++e) {
                mesh_builder->unset_polygon_adjacent({p, e});
            }
        }
        // A neighbour's edge that pointed to a split triangle may now border one of its copies
        // instead, so that pairing is cleared and computed again.
        for (const auto q : neighbours) {
            const auto n = mesh.nb_polygon_vertices(q);
            for (local_index_t e = 0; e < n; ++e) {
                const auto adjacent = mesh.polygon_adjacent({q, e});
                if (adjacent && std::find(originals.begin(), originals.end(),
                                          *adjacent) != originals.end()) {
                    mesh_builder->unset_polygon_adjacent({q, e});
                }
            }
        }
        changed.insert(changed.end(), neighbours.begin(), neighbours.end());
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()),
                      changed.end());
        // Adjacencies are recomputed only for the changed triangles and their neighbours, each
        // listed once.
        mesh_builder->compute_polygon_adjacencies(changed);
    }

    // Replaces each target tetrahedron by one copy per simplex corner, each with that corner moved
    // to v: two copies for an edge split, three for a facet, four for the tetrahedron itself. The
    // original is flagged inactive and stays in the mesh until clean().
    void split_tetrahedra(const ComponentTargets& component, index_t v) {
        const auto& id = component.component.id();
        const auto& mesh = brep_.block(id).mesh();
        auto mesh_builder = builder_.block_mesh_builder(id);
        auto* tetrahedral =
            dynamic_cast<TetrahedralSolidBuilder3D*>(mesh_builder.get());
        auto* hybrid = dynamic_cast<HybridSolidBuilder3D*>(mesh_builder.get());
        if (tetrahedral == nullptr && hybrid == nullptr) {
            throw OpenQuarnException{
                "[BRepGeometricModifier] The mesh of ",
                component.component.string(),
                " is neither a tetrahedral nor a hybrid solid"};
        }
        // The two builder types have no shared create_tetrahedron here, so the call goes to
        // whichever cast succeeded.
        const auto create = [&](const std::array<index_t, 4>& vertices) {
            return tetrahedral != nullptr
                       ? tetrahedral->create_tetrahedron(vertices)
                       : hybrid->create_tetrahedron(vertices);
        };
        auto& attributes = mesh.polyhedron_attribute_manager();
        auto& block_state = state(component.component);
        auto& stars = block_state.stars;

        std::vector<index_t> created;
        for (size_t i = 0; i < component.elements.size(); ++i) {
            const auto t = component.elements[i];
            const auto& corners = component.corners[i];
            const auto polyhedron = mesh.polyhedron_vertices(t);
            const std::array<index_t, 4> vertices{polyhedron[0], polyhedron[1],
                                                  polyhedron[2], polyhedron[3]};
            // Leaving the stars removes the original from every later target search and adjacency
            // search.
            stars.remove(t, vertices);
            if (block_state.inactive.size() <= t) {
                block_state.inactive.resize(size_t{t} + 1, false);
            }
            block_state.inactive[t] = true;
            ++block_state.nb_inactive;
            // The copies are expected at the indices first, first + 1, and so on, in corner order;
            // the vertex association below relies on that.
            const auto first = static_cast<index_t>(mesh.nb_polyhedra());
            for (const auto k : corners) {
                const auto copy = with_corner(vertices, k, v);
                const auto added = create(copy);
                attributes.assign_attribute_value(t, added);
                stars.add(added, copy);
                created.push_back(added);
            }
            // The inactive tetrahedron keeps no adjacency; its neighbours are paired with the
            // copies below.
            for (local_index_t f = 0; f < 4; ++f) {
                mesh_builder->unset_polyhedron_adjacent({t, f});
            }
            // Vertices linked to the replaced tetrahedron move to a copy
            // that keeps them.
            for (local_index_t k = 0; k < 4; ++k) {
                // If a vertex's link points to the replaced tetrahedron, it moves to a copy whose
                // moved corner is not k, so that copy still has the vertex at local corner k.
                if (mesh.polyhedron_around_vertex(vertices[k]).polyhedron_id !=
                    t) {
                    continue;
                }
                for (size_t c = 0; c < corners.size(); ++c) {
                    if (corners[c] != k) {
                        mesh_builder->associate_polyhedron_vertex_to_vertex(
                            {first + static_cast<index_t>(c), k}, vertices[k]);
                        break;
                    }
                }
            }
        }
        // Each facet of a new tetrahedron faces at most one active
        // tetrahedron with the same three vertices.
        for (const auto t : created) {
            // Facet neighbours are searched in the star of the facet's first vertex, which holds
            // only active tetrahedra, so neither the replaced originals nor the copy itself can
            // match.
            for (local_index_t f = 0; f < 4; ++f) {
                const auto facet = mesh.polyhedron_facet_vertices({t, f});
                index_t neighbour{NO_ID};
                index_t nb_found{0};
                for (const auto candidate : stars.at(facet[0])) {
                    if (candidate != t &&
                        mesh.vertex_in_polyhedron(candidate, facet[1]) &&
                        mesh.vertex_in_polyhedron(candidate, facet[2])) {
                        neighbour = candidate;
                        ++nb_found;
                    }
                }
                // With no match the facet is on the block's boundary, and with more than one the
                // pairing is ambiguous; both cases leave the facet without a neighbour.
                if (nb_found != 1) {
                    continue;
                }
                mesh_builder->set_polyhedron_adjacent({t, f}, neighbour);
                // The neighbour's facet toward t is the one opposite its single vertex outside the
                // shared facet, so the pairing is set on both sides.
                for (local_index_t g = 0; g < 4; ++g) {
                    const auto opposite =
                        mesh.polyhedron_vertex({neighbour, g});
                    if (std::find(facet.begin(), facet.end(), opposite) ==
                        facet.end()) {
                        mesh_builder->set_polyhedron_adjacent({neighbour, g},
                                                              t);
                        break;
                    }
                }
            }
        }
    }

    BRep& brep_;
    BRepBuilder& builder_;
    // One state per component touched since the last clean(), keyed by uuid; surfaces and blocks
    // share the map.
    absl::flat_hash_map<uuid, std::unique_ptr<ComponentState>> states_;
};

BRepGeometricModifier::BRepGeometricModifier(BRep& brep, BRepBuilder& builder)
    : impl_{std::make_unique<Impl>(brep, builder)} {}
// Not defaulted inline because Impl is incomplete here.
BRepGeometricModifier::~BRepGeometricModifier() = default;

bool BRepGeometricModifier::is_tetrahedron_active(const Block3D& block,
                                                  index_t tetrahedron) const {
    return impl_->is_tetrahedron_active(block, tetrahedron);
}

index_t BRepGeometricModifier::split_edge(
    const Block3D& block,
    const std::array<index_t, 2>& edge_vertices,
    const Point<3>& point) {
    return impl_->split_edge(block, edge_vertices, point);
}

index_t BRepGeometricModifier::split_facet(const Block3D& block,
                                           const PolyhedronFacet& facet,
                                           const Point<3>& point) {
    return impl_->split_facet(block, facet, point);
}

index_t BRepGeometricModifier::split_tetrahedron(const Block3D& block,
                                                 index_t tetrahedron,
                                                 const Point<3>& point) {
    return impl_->split_tetrahedron(block, tetrahedron, point);
}

// After this call the modifier holds no state, and later splits start from the cleaned meshes.
CleanedTetrahedra BRepGeometricModifier::clean() { return impl_->clean(); }

}  // namespace quarn
