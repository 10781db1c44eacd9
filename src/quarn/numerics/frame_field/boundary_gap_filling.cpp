// SPDX-License-Identifier: MIT
// Gap filling along the border of the hexahedra set: one new hexahedron on
// existing vertices wherever a border facet has its four opposite vertices.
#include "quarn/numerics/frame_field/internal/boundary_gap_filling.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/coordinate_system.hpp>
#include <quarn/model/algorithm/brep_ray_tracing.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>

namespace quarn {
namespace internal {
namespace {

/// Largest distance, in element sizes along the facet normal, between the
/// point one element across a facet and the vertex taken there.
constexpr double OPPOSITE_RADIUS{0.2};

using BlockNeighbours = absl::flat_hash_map<uuid, BlockSet>;

/// Per block of the model: the blocks incident to its boundary surfaces,
/// itself included as soon as it has one.
BlockNeighbours block_neighbours(const BRep& model) {
    BlockNeighbours neighbours;
    for (const auto& block : model.blocks()) {
        auto& entry = neighbours[block.id()];
        for (const auto& surface : model.boundaries(block)) {
            for (const auto& incident : model.incidences(surface)) {
                entry.insert(incident.id());
            }
        }
    }
    return neighbours;
}

/// The barycentres of the hexahedra made so far, hashed by cells of the
/// comparison distance so that a look-up reads the 27 cells around a point
/// instead of the whole list.
class MadeBarycenters {
public:
    bool contains(const Point<3>& point) const {
        const auto key = cell(point);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto found =
                        cells_.find(Key{key[0] + dx, key[1] + dy, key[2] + dz});
                    if (found == cells_.end()) {
                        continue;
                    }
                    for (const auto& other : found->second) {
                        if (other.inexact_equal(point)) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    void add(const Point<3>& point) { cells_[cell(point)].push_back(point); }

private:
    using Key = std::array<std::int64_t, 3>;

    static Key cell(const Point<3>& point) {
        Key key;
        for (local_index_t d = 0; d < 3; ++d) {
            key[d] = static_cast<std::int64_t>(
                std::floor(point.value(d) / GLOBAL_EPSILON));
        }
        return key;
    }

    absl::flat_hash_map<Key, absl::InlinedVector<Point<3>, 1>> cells_;
};

class GapFilling {
public:
    explicit GapFilling(const GapFillingContext& context)
        : context_{context},
          mesh_{*context.set.mesh},
          model_{context.field.brep()},
          neighbours_{block_neighbours(model_)},
          tracing_{model_} {}

    index_t run() {
        index_t nb_created{0};
        const auto nb_hexahedra = mesh_.nb_polyhedra();
        for (index_t h = 0; h < nb_hexahedra; ++h) {
            for (local_index_t f = 0; f < mesh_.nb_polyhedron_facets(h); ++f) {
                nb_created += fill_across({h, f}) ? 1 : 0;
            }
        }
        return nb_created;
    }

private:
    /// Whether a hexahedron was made across the facet.
    bool fill_across(const PolyhedronFacet& facet) {
        if (!mesh_.is_polyhedron_facet_on_border(facet)) {
            return false;
        }
        const auto step = outward_normal(facet);
        if (!step) {
            return false;
        }
        // Reversed, the facet turns into the new hexahedron, which then has
        // the orientation of the one it is built against.
        const auto vertices = mesh_.polyhedron_facet_vertices(facet);
        const std::array<index_t, 4> bottom{vertices[2], vertices[1],
                                            vertices[0], vertices[3]};
        const auto block = facet_block(bottom);
        if (!block) {
            return false;
        }
        std::array<index_t, 8> hexahedron;
        for (local_index_t k = 0; k < 4; ++k) {
            const auto opposite = opposite_vertex(bottom[k], *step, *block);
            if (!opposite) {
                return false;
            }
            hexahedron[k] = bottom[k];
            hexahedron[k + 4] = *opposite;
        }
        Point<3> barycenter;
        for (const auto v : hexahedron) {
            barycenter += mesh_.point(v);
        }
        barycenter = barycenter / 8.;
        if (made_.contains(barycenter)) {
            return false;
        }
        const auto* container = containing_block(barycenter);
        if (!container) {
            return false;
        }
        made_.add(barycenter);
        const auto created = context_.builder.create_hexahedron(hexahedron);
        context_.set.relations.record(created, container->id());
        update_adjacencies(created, hexahedron);
        return true;
    }

    /// The unit facet normal pointing out of the polyhedron. The base
    /// library's normals point into a well-oriented polyhedron, but an
    /// inverted hexahedron (a mirrored frame) has them pointing out, so the
    /// side is read from the polyhedron's barycentre. Nothing for a
    /// degenerate facet or one whose plane holds the barycentre.
    std::optional<Vector<3>> outward_normal(
        const PolyhedronFacet& facet) const {
        const auto normal = mesh_.polyhedron_facet_normal(facet);
        if (!normal) {
            return std::nullopt;
        }
        const Vector<3> inward{
            mesh_.polyhedron_facet_barycenter(facet),
            mesh_.polyhedron_barycenter(facet.polyhedron_id)};
        const auto side = normal->dot(inward);
        if (side > 0.) {
            return -*normal;
        }
        if (side < 0.) {
            return *normal;
        }
        return std::nullopt;
    }

    /// The block of a vertex whose set holds only it, met first; otherwise
    /// the first block in the sets of all four vertices.
    std::optional<uuid> facet_block(const std::array<index_t, 4>& vertices) {
        absl::flat_hash_map<uuid, int> counts;
        for (const auto v : vertices) {
            const auto& blocks = context_.block_sets.value(v);
            if (blocks.size() == 1) {
                return blocks[0];
            }
            for (const auto& block : blocks) {
                if (++counts[block] == 4) {
                    return block;
                }
            }
        }
        return std::nullopt;
    }

    /// The hexahedra vertex about one element size from vertex a along the
    /// step, in the facet's block or in a block next to it.
    std::optional<index_t> opposite_vertex(index_t a,
                                           const Vector<3>& step,
                                           const uuid& block) const {
        const auto& point = mesh_.point(a);
        const auto solid_vertex =
            context_.solid_vertex_search.closest_neighbor(point);
        const auto inverse_size = inverse_element_size(solid_vertex, step);
        const auto target = point + step / inverse_size;
        for (const auto candidate :
             context_.hexahedra_vertex_search.radius_neighbors(
                 target, OPPOSITE_RADIUS / inverse_size)) {
            if (is_in_or_next_to(candidate, block)) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    /// l = |coordinates of the unit step in the frame's directions|, so that
    /// 1/l is the frame's element size along the step.
    double inverse_element_size(index_t solid_vertex,
                                const Vector<3>& step) const {
        const CoordinateSystem<3> system{context_.field.frame(solid_vertex),
                                         Point<3>{}};
        const auto l =
            system.is_valid() ? system.vector_coordinates(step).length() : 0.;
        if (!std::isfinite(l) || !(l > 0.)) {
            throw OpenQuarnException{
                "[fill_boundary_gaps] The frame of solid vertex ", solid_vertex,
                " gives no finite positive element size along (", step.string(),
                "): its directions must be finite, non-zero and independent, "
                "so the metric's direction_length must be finite and "
                "positive"};
        }
        return l;
    }

    bool is_in_or_next_to(index_t vertex, const uuid& block) const {
        const auto& blocks = context_.block_sets.value(vertex);
        if (blocks.contains(block)) {
            return true;
        }
        for (const auto& other : blocks) {
            const auto found = neighbours_.find(other);
            if (found == neighbours_.end()) {
                throw OpenQuarnException{
                    "[fill_boundary_gaps] Block ", other.string(),
                    " in the block set of hexahedra vertex ", vertex,
                    " is not a block of the model"};
            }
            if (found->second.contains(block)) {
                return true;
            }
        }
        return false;
    }

    /// The first block of the model, in model order, holding the point.
    const Block3D* containing_block(const Point<3>& point) const {
        for (const auto& block : model_.blocks()) {
            if (tracing_.is_point_inside_block(point, block)) {
                return &block;
            }
        }
        return nullptr;
    }

    /// Pairs the new hexahedron with the polyhedra around its edges that
    /// have four vertices at its vertices' points (a shared facet).
    void update_adjacencies(index_t created,
                            const std::array<index_t, 8>& vertices) {
        // clang-format off
        constexpr std::array<std::array<local_index_t, 2>, 12> EDGES{{
            {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4},
            {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
        // clang-format on
        std::vector<index_t> polyhedra{created};
        const auto is_listed = [&polyhedra](index_t polyhedron) {
            for (const auto listed : polyhedra) {
                if (listed == polyhedron) {
                    return true;
                }
            }
            return false;
        };
        for (const auto& edge : EDGES) {
            for (const auto polyhedron : mesh_.polyhedra_around_edge(
                     {vertices[edge[0]], vertices[edge[1]]})) {
                if (is_listed(polyhedron)) {
                    continue;
                }
                index_t nb_shared{0};
                for (const auto v : mesh_.polyhedron_vertices(polyhedron)) {
                    for (const auto w : vertices) {
                        nb_shared +=
                            mesh_.point(v).inexact_equal(mesh_.point(w)) ? 1
                                                                         : 0;
                    }
                    if (nb_shared == 4) {
                        polyhedra.push_back(polyhedron);
                        break;
                    }
                }
            }
        }
        context_.builder.compute_polyhedron_adjacencies(polyhedra);
    }

    const GapFillingContext& context_;
    const HybridSolid<3>& mesh_;
    const BRep& model_;
    BlockNeighbours neighbours_;
    BRepRayTracing tracing_;
    MadeBarycenters made_;
};

}  // namespace

index_t fill_boundary_gaps(const GapFillingContext& context) {
    return GapFilling{context}.run();
}

}  // namespace internal
}  // namespace quarn
