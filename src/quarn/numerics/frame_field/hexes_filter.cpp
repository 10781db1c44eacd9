// SPDX-License-Identifier: MIT
// The clean-up passes of a hexahedra set: one merge of its mesh, then
// duplicate, badly shaped and intersecting hexahedra marked and deleted.
#include "quarn/numerics/frame_field/internal/hexes_filter.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/aabb.hpp>
#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/intersection_detection.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/algorithm/solid_mesh_merger.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>

namespace quarn {
namespace internal {
namespace {

/// A face corner whose |cos| is above this (an angle below about 53.13 or
/// above about 126.87 degrees) makes its hexahedron bad.
constexpr double MAX_CORNER_COSINE{0.6};
/// Shortest corner edge that has a direction: the length below which
/// Vector::normalize refuses to divide.
constexpr double MIN_EDGE_LENGTH{1e-30};

/// One bit per polyhedron, in 32-bit words. The tree's self-intersection
/// callbacks run on several threads and may mark two polyhedra of one word
/// at once, so a mark is an atomic or on its word.
class DeletionMarks {
public:
    explicit DeletionMarks(index_t nb_polyhedra)
        : words_((nb_polyhedra + 31) / 32), nb_polyhedra_{nb_polyhedra} {
        for (auto& word : words_) {
            word.store(0, std::memory_order_relaxed);
        }
    }

    void mark(index_t polyhedron) {
        words_[polyhedron / 32].fetch_or(std::uint32_t{1} << (polyhedron % 32),
                                         std::memory_order_relaxed);
    }

    bool is_marked(index_t polyhedron) const {
        return ((words_[polyhedron / 32].load(std::memory_order_relaxed) >>
                 (polyhedron % 32)) &
                1u) != 0;
    }

    /// The marks as the builder's deletion flags. Read after the parallel
    /// query has joined, so relaxed loads see every mark.
    std::vector<bool> flags() const {
        std::vector<bool> result(nb_polyhedra_);
        for (index_t p = 0; p < nb_polyhedra_; ++p) {
            result[p] = is_marked(p);
        }
        return result;
    }

private:
    std::vector<std::atomic<std::uint32_t>> words_;
    index_t nb_polyhedra_;
};

/// A facet put into the intersection tree.
struct TreeFacet {
    index_t polyhedron;
    PolyhedronFacetVertices vertices;
};

/// Which hexahedron to mark for an intersecting pair of facets (first,
/// second in the tree's order), or NO_ID to leave the pair alone.
using MarkChoice =
    absl::FunctionRef<index_t(const TreeFacet&, const TreeFacet&)>;

bool share_a_vertex(const TreeFacet& first, const TreeFacet& second) {
    for (const auto v : first.vertices) {
        for (const auto w : second.vertices) {
            if (v == w) {
                return true;
            }
        }
    }
    return false;
}

struct FilterResult {
    std::unique_ptr<HybridSolid<3>> mesh;
    HexahedronBlockRelations relations;
    HexesFilterCounts counts;
};

/// Used once: construction merges, one of filter() and filter_against()
/// marks, deletes and renumbers, and hands the merged mesh over.
class HexesFilter {
public:
    HexesFilter(const SolidMesh<3>& mesh,
                const HexahedronBlockRelations& relations,
                const Frame<3>& tolerance)
        : meshes_{{std::cref(mesh)}},
          merger_{meshes_},
          tolerance_(tolerance),
          relations_(relations),
          merged_{merger_.merge(tolerance)},
          builder_{HybridSolidBuilder<3>::create(*merged_)},
          marks_{merged_->nb_polyhedra()} {
        // The vertex links are set again once, after the deletion, instead
        // of being updated polyhedron by polyhedron.
        for (index_t v = 0; v < merged_->nb_vertices(); ++v) {
            builder_->disassociate_polyhedron_vertex_to_vertex(v);
        }
    }

    FilterResult filter() {
        HexesFilterCounts counts;
        counts.nb_duplicates = mark_duplicates();
        Logger::log_trace("[HexesFilter] Removed ", counts.nb_duplicates,
                          " duplicates");
        counts.nb_bad = mark_bad_hexahedra();
        Logger::log_trace("[HexesFilter] Removed ", counts.nb_bad,
                          " bad hexes");
        builder_->compute_polyhedron_adjacencies();
        counts.nb_intersections =
            mark_intersections(unmarked_facets(true),
                               [](const TreeFacet&, const TreeFacet& second) {
                                   return second.polyhedron;
                               });
        Logger::log_trace("[HexesFilter] Removed ", counts.nb_intersections,
                          " intersections");
        return delete_and_renumber(counts);
    }

    /// The references are polyhedron indices of the input mesh, which are
    /// those of the merged mesh too.
    FilterResult filter_against(const std::vector<bool>& is_reference) {
        HexesFilterCounts counts;
        counts.nb_intersections = mark_intersections(
            unmarked_facets(false),
            [&is_reference](const TreeFacet& first, const TreeFacet& second) {
                const bool first_is_reference = is_reference[first.polyhedron];
                if (first_is_reference == is_reference[second.polyhedron]) {
                    return NO_ID;
                }
                return first_is_reference ? second.polyhedron
                                          : first.polyhedron;
            });
        Logger::log_trace("[HexesFilter] Removed ", counts.nb_intersections,
                          " intersections");
        return delete_and_renumber(counts);
    }

private:
    /// Every hexahedron whose barycenter falls in the tolerance of an
    /// earlier one's: the colocated groups are numbered in the order of
    /// their first point, so point i opens its group exactly when its group
    /// number is i minus the points already found in earlier groups.
    index_t mark_duplicates() {
        const auto nb_polyhedra = merged_->nb_polyhedra();
        if (nb_polyhedra == 0) {
            return 0;
        }
        std::vector<Point<3>> barycenters;
        barycenters.reserve(nb_polyhedra);
        for (index_t p = 0; p < nb_polyhedra; ++p) {
            barycenters.push_back(merged_->polyhedron_barycenter(p));
        }
        const auto mapping = NNSearch<3>{std::move(barycenters)}
                                 .colocated_index_mapping(tolerance_)
                                 .colocated_mapping;
        index_t nb_duplicates{0};
        for (index_t p = 0; p < nb_polyhedra; ++p) {
            if (mapping[p] != p - nb_duplicates) {
                marks_.mark(p);
                ++nb_duplicates;
            }
        }
        return nb_duplicates;
    }

    index_t mark_bad_hexahedra() {
        index_t nb_bad{0};
        for (index_t p = 0; p < merged_->nb_polyhedra(); ++p) {
            if (!marks_.is_marked(p) && is_bad(p)) {
                marks_.mark(p);
                ++nb_bad;
            }
        }
        return nb_bad;
    }

    /// A face corner too sharp or too flat, or a corner edge of zero length
    /// (two corners merged into one vertex), which has no angle at all.
    bool is_bad(index_t polyhedron) const {
        for (const auto& facet :
             merged_->polyhedron_facets_vertices(polyhedron)) {
            const auto nb = facet.size();
            for (size_t k = 0; k < nb; ++k) {
                const auto& corner = merged_->point(facet[k]);
                const Vector<3> next{corner,
                                     merged_->point(facet[(k + 1) % nb])};
                const Vector<3> previous{
                    corner, merged_->point(facet[(k + nb - 1) % nb])};
                if (next.length() <= MIN_EDGE_LENGTH ||
                    previous.length() <= MIN_EDGE_LENGTH) {
                    return true;
                }
                if (std::fabs(next.normalize().dot(previous.normalize())) >
                    MAX_CORNER_COSINE) {
                    return true;
                }
            }
        }
        return false;
    }

    /// Facets of unmarked hexahedra; with border_only, those without an
    /// unmarked neighbour across.
    std::vector<TreeFacet> unmarked_facets(bool border_only) const {
        std::vector<TreeFacet> facets;
        for (index_t p = 0; p < merged_->nb_polyhedra(); ++p) {
            if (marks_.is_marked(p)) {
                continue;
            }
            for (local_index_t f = 0; f < merged_->nb_polyhedron_facets(p);
                 ++f) {
                const PolyhedronFacet facet{p, f};
                if (border_only) {
                    const auto adjacent = merged_->polyhedron_adjacent(facet);
                    if (adjacent && !marks_.is_marked(*adjacent)) {
                        continue;
                    }
                }
                facets.push_back(
                    {p, merged_->polyhedron_facet_vertices(facet)});
            }
        }
        return facets;
    }

    /// Runs the tree's self-intersection query over the facets' boxes and
    /// marks, for every pair of facets that really intersect, the hexahedron
    /// the choice names; returns the number of such pairs. Facets of one
    /// hexahedron, and facets that share a vertex, only touch: they are
    /// never tested. The callbacks come from several threads; they read the
    /// facets and the mesh and write only marks and the counter, both atomic,
    /// and never read the marks, so that the result does not depend on the
    /// order in which the pairs arrive.
    index_t mark_intersections(const std::vector<TreeFacet>& facets,
                               MarkChoice choice) {
        std::atomic<index_t> nb_intersections{0};
        if (facets.empty()) {
            return 0;
        }
        std::vector<BoundingBox<3>> boxes;
        boxes.reserve(facets.size());
        for (const auto& facet : facets) {
            BoundingBox<3> box;
            for (const auto v : facet.vertices) {
                box.add_point(merged_->point(v));
            }
            boxes.push_back(box);
        }
        const AABBTree<3> tree{boxes};
        tree.compute_self_element_bbox_intersections(
            [&](index_t first_id, index_t second_id) {
                const auto& first = facets[first_id];
                const auto& second = facets[second_id];
                if (first.polyhedron == second.polyhedron ||
                    share_a_vertex(first, second)) {
                    return;
                }
                const auto target = choice(first, second);
                if (target == NO_ID || !polygons_intersection_detection(
                                           points(first), points(second))) {
                    return;
                }
                marks_.mark(target);
                nb_intersections.fetch_add(1, std::memory_order_relaxed);
            });
        return nb_intersections.load();
    }

    absl::InlinedVector<Point<3>, 4> points(const TreeFacet& facet) const {
        absl::InlinedVector<Point<3>, 4> result;
        for (const auto v : facet.vertices) {
            result.push_back(merged_->point(v));
        }
        return result;
    }

    /// Deletes the marked hexahedra and the vertices left unused, and gives
    /// each remaining hexahedron the blocks of the input hexahedron it comes
    /// from, under its new index.
    FilterResult delete_and_renumber(const HexesFilterCounts& counts) {
        const auto to_delete = marks_.flags();
        const auto old_to_new = builder_->delete_polyhedra(to_delete);
        for (index_t p = 0; p < merged_->nb_polyhedra(); ++p) {
            for (local_index_t v = 0; v < merged_->nb_polyhedron_vertices(p);
                 ++v) {
                const PolyhedronVertex corner{p, v};
                builder_->associate_polyhedron_vertex_to_vertex(
                    corner, merged_->polyhedron_vertex(corner));
            }
        }
        builder_->delete_isolated_vertices();

        FilterResult result;
        for (index_t p = 0; p < old_to_new.size(); ++p) {
            if (to_delete[p]) {
                continue;
            }
            const auto origin =
                merger_.polyhedron_origins(p).front().polyhedron_id;
            // at() throws std::out_of_range for a hexahedron without blocks.
            for (const auto& block : relations_.hexahedron_blocks.at(origin)) {
                result.relations.record(old_to_new[p], block);
            }
        }
        result.counts = counts;
        builder_.reset();
        result.mesh = std::move(merged_);
        return result;
    }

    std::array<std::reference_wrapper<const SolidMesh<3>>, 1> meshes_;
    SolidMeshMerger<3> merger_;
    const Frame<3>& tolerance_;
    const HexahedronBlockRelations& relations_;
    std::unique_ptr<HybridSolid<3>> merged_;
    std::unique_ptr<HybridSolidBuilder<3>> builder_;
    DeletionMarks marks_;
};

void check_mesh(const HexahedraSet& set, const char* scope) {
    if (!set.mesh) {
        throw OpenQuarnException{scope, " The hexahedra set has no mesh."};
    }
}

/// The mesh enters the merge without adjacencies.
void unset_adjacencies(HybridSolid<3>& mesh) {
    const auto builder = HybridSolidBuilder<3>::create(mesh);
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p); ++f) {
            if (mesh.polyhedron_adjacent({p, f})) {
                builder->unset_polyhedron_adjacent({p, f});
            }
        }
    }
}

HexesFilterCounts adopt(HexahedraSet& set, FilterResult result) {
    set.mesh = std::move(result.mesh);
    HybridSolidBuilder<3>::create(*set.mesh)->compute_polyhedron_adjacencies();
    set.relations = std::move(result.relations);
    return result.counts;
}

}  // namespace

HexesFilterCounts clean_up_hexahedra(HexahedraSet& set,
                                     const Frame<3>& tolerance) {
    check_mesh(set, "[clean_up_hexahedra]");
    unset_adjacencies(*set.mesh);
    auto result = HexesFilter{*set.mesh, set.relations, tolerance}.filter();
    return adopt(set, std::move(result));
}

HexesFilterCounts clean_up_hexahedra_against_wells(
    HexahedraSet& set,
    const Frame<3>& tolerance,
    absl::Span<const index_t> wells) {
    check_mesh(set, "[clean_up_hexahedra_against_wells]");
    if (wells.empty()) {
        return {};
    }
    const auto nb_polyhedra = set.mesh->nb_polyhedra();
    std::vector<bool> is_well(nb_polyhedra, false);
    for (const auto well : wells) {
        if (well >= nb_polyhedra) {
            throw OpenQuarnException{
                "[clean_up_hexahedra_against_wells] Well hexahedron ", well,
                " is not in the set, which has ", nb_polyhedra, " hexahedra."};
        }
        is_well[well] = true;
    }
    unset_adjacencies(*set.mesh);
    auto result =
        HexesFilter{*set.mesh, set.relations, tolerance}.filter_against(
            is_well);
    return adopt(set, std::move(result));
}

}  // namespace internal
}  // namespace quarn
