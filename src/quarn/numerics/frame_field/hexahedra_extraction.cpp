// SPDX-License-Identifier: MIT
// Hexahedra from the integer cells of the parameterization: candidate cells
// per tetrahedron, the cell search that unfolds the tetrahedra around a cell
// into one chart, then the clean-up pass over the hexahedra found.
#include <algorithm>
#include <cmath>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/barycentric_coordinates.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/distance.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>
#include <quarn/numerics/frame_field/internal/hexes_filter.hpp>

#include "quarn/numerics/frame_field/frame_field_parameterization_impl.hpp"

namespace quarn {
namespace {

// A cell centre closer than this to a tetrahedron in parameter space is a
// candidate, and a cell corner that close is located in it.
constexpr double CELL_DISTANCE = 0.05;
// Size within which the clean-up counts two points as one, relative to the
// frame of the first vertex under the metric.
constexpr double TOLERANCE_SCALE = 0.2;

// The eight corner offsets of a cell, lower face counter-clockwise first.
constexpr std::array<std::array<double, 3>, 8> CORNER_SIGNS{{{-1., -1., -1.},
                                                             {1., -1., -1.},
                                                             {1., 1., -1.},
                                                             {-1., 1., -1.},
                                                             {-1., -1., 1.},
                                                             {1., -1., 1.},
                                                             {1., 1., 1.},
                                                             {-1., 1., 1.}}};

Tetrahedron tetrahedron_of(const CornerParameters& points) {
    return Tetrahedron{points[0], points[1], points[2], points[3]};
}

// Orthonormal frame of the triangle at (i0, i1, i2): first along i0 -> i1,
// third normal to the triangle. Nothing for a degenerate triangle.
std::optional<Frame<3>> facet_frame(const CornerParameters& points,
                                    local_index_t i0,
                                    local_index_t i1,
                                    local_index_t i2) {
    const auto unit = [](const Vector<3>& vector) -> std::optional<Vector<3>> {
        const auto length = vector.length();
        if (length <= 1e-30) {
            return std::nullopt;
        }
        return vector * (1. / length);
    };
    const auto e1 = unit(Vector<3>{points[i0], points[i1]});
    const auto w = unit(Vector<3>{points[i0], points[i2]});
    if (!e1 || !w) {
        return std::nullopt;
    }
    const auto e3 = unit(e1->cross(*w));
    if (!e3) {
        return std::nullopt;
    }
    const auto e2 = unit(e3->cross(*e1));
    if (!e2) {
        return std::nullopt;
    }
    return Frame<3>{{*e1, *e2, *e3}};
}

using CellCorners = std::array<Point<3>, 8>;

// The bounding box of the points grown by CELL_DISTANCE.
BoundingBox<3> near_box(const CornerParameters& points) {
    BoundingBox<3> box;
    for (const auto& point : points) {
        box.add_point(point);
    }
    box.extends(CELL_DISTANCE);
    return box;
}

// A tetrahedron's facet as the cell searches walk across it: its three
// local vertices, in the order the solid lists the facet's vertices, the
// tetrahedron across it (NO_ID on the border), that tetrahedron's facet and
// the local indices there of the same three vertices.
struct FacetLink {
    std::array<local_index_t, 3> local;
    index_t adjacent{NO_ID};
    local_index_t adjacent_facet{NO_LID};
    std::array<local_index_t, 3> other;
};
using TetrahedronLinks = std::array<FacetLink, 4>;

// Computed once per extraction, so that the searches, which cross the same
// facets many times, make no mesh queries.
std::vector<TetrahedronLinks> facet_links(const TetrahedralSolid<3>& solid) {
    std::vector<TetrahedronLinks> links(solid.nb_polyhedra());
    parallel_for(0, solid.nb_polyhedra(), [&](index_t t) {
        for (local_index_t f = 0; f < 4; ++f) {
            const PolyhedronFacet facet{t, f};
            auto& link = links[t][f];
            for (local_index_t k = 0; k < 3; ++k) {
                link.local[k] = solid.polyhedron_facet_vertex_id({facet, k});
            }
            const auto adjacent = solid.polyhedron_adjacent_facet(facet);
            if (!adjacent) {
                continue;
            }
            link.adjacent = adjacent->polyhedron_id;
            link.adjacent_facet = adjacent->facet_id;
            for (local_index_t k = 0; k < 3; ++k) {
                link.other[k] =
                    solid
                        .vertex_in_polyhedron(
                            link.adjacent,
                            solid.polyhedron_vertex({t, link.local[k]}))
                        .value();
            }
        }
    });
    return links;
}

// Locates the eight corners of one integer cell, given by its centre in the
// chart of a start tetrahedron, by walking the tetrahedra of the start's
// block whose facets touch the cell and unfolding each into that chart.
class CellSearch {
public:
    CellSearch(const FrameFieldParameterization::Impl& impl,
               const std::vector<char>& is_singular,
               const std::vector<TetrahedronLinks>& links,
               index_t start,
               const Point<3>& centre)
        : impl_{impl},
          solid_{impl.solid()},
          is_singular_{is_singular},
          links_{links},
          block_{impl.field().block_element(start).mesh_id} {
        for (local_index_t k = 0; k < 8; ++k) {
            for (local_index_t d = 0; d < 3; ++d) {
                targets_[k].set_value(
                    d, centre.value(d) + 0.5 * CORNER_SIGNS[k][d]);
            }
        }
        owners_.fill(NO_ID);
        box_.add_point(targets_[0]);
        box_.add_point(targets_[6]);
        visited_.push_back(start);
        charts_.emplace(start, impl.corner_parameters().value(start));
    }

    // Runs until the queue is empty, so that a singular or degenerate
    // tetrahedron that the cell reaches anywhere makes it fail. The queue
    // is the visited list itself, which receives the same tetrahedra in the
    // same order.
    std::optional<CellCorners> run() {
        bool is_found{false};
        for (std::size_t head = 0; head < visited_.size(); ++head) {
            const auto u = visited_[head];
            if (impl_.field().block_element(u).mesh_id != block_) {
                continue;
            }
            if (!is_found) {
                is_found = locate_corners(u);
            }
            if (!expand(u)) {
                return std::nullopt;
            }
        }
        if (!is_found) {
            return std::nullopt;
        }
        return positions_;
    }

private:
    bool locate_corners(index_t u) {
        const auto& chart = charts_.at(u);
        const auto parameters = tetrahedron_of(chart);
        const auto space = solid_.tetrahedron(u);
        // A target outside this box is farther than CELL_DISTANCE: it
        // needs no distance computation.
        const auto near = near_box(chart);
        bool is_complete{true};
        for (local_index_t k = 0; k < 8; ++k) {
            if (owners_[k] != NO_ID) {
                continue;
            }
            if (!near.contains(targets_[k]) ||
                std::get<0>(point_tetrahedron_distance(
                    targets_[k], parameters)) > CELL_DISTANCE) {
                is_complete = false;
                continue;
            }
            owners_[k] = u;
            const auto weights = safe_tetrahedron_barycentric_coordinates(
                targets_[k], parameters);
            Point<3> position;
            for (local_index_t i = 0; i < 4; ++i) {
                position += space[i] * weights[i];
            }
            positions_[k] = position;
        }
        return is_complete;
    }

    // Queues the neighbours across the facets that touch the cell; false
    // when one of them is singular or cannot be unfolded.
    bool expand(index_t u) {
        absl::InlinedVector<index_t, 4> expansion;
        for (const auto& link : links_[u]) {
            const auto& chart = charts_.at(u);
            const Triangle<3> triangle{chart[link.local[0]],
                                       chart[link.local[1]],
                                       chart[link.local[2]]};
            if (!box_.intersects(triangle)) {
                continue;
            }
            const auto n = link.adjacent;
            if (n == NO_ID || std::find(visited_.begin(), visited_.end(), n) !=
                                  visited_.end()) {
                continue;
            }
            if (is_singular_[n]) {
                return false;
            }
            auto unfolded = unfold(u, link);
            if (!unfolded) {
                return false;
            }
            charts_.emplace(n, *unfolded);
            expansion.push_back(n);
        }
        visited_.insert(visited_.end(), expansion.begin(), expansion.end());
        return true;
    }

    // The corner parameters of the tetrahedron across the facet, carried
    // into the chart of u: the shared vertices take u's values and the apex
    // follows the rigid motion between the two facet frames.
    std::optional<CornerParameters> unfold(index_t u,
                                           const FacetLink& link) const {
        const auto& a = charts_.at(u);
        const auto& b = impl_.corner_parameters().value(link.adjacent);
        const auto& local = link.local;
        const auto& other = link.other;
        // A tetrahedron's facet g is opposite its vertex g.
        const auto apex = link.adjacent_facet;
        const auto frame_a = facet_frame(a, local[0], local[1], local[2]);
        const auto frame_b = facet_frame(b, other[0], other[1], other[2]);
        if (!frame_a || !frame_b) {
            return std::nullopt;
        }
        auto result = b;
        for (local_index_t k = 0; k < 3; ++k) {
            result[other[k]] = a[local[k]];
        }
        const Vector<3> from_base{b[other[0]], b[apex]};
        auto apex_point = a[local[0]];
        for (local_index_t k = 0; k < 3; ++k) {
            apex_point = apex_point + frame_a->direction(k) *
                                          frame_b->direction(k).dot(from_base);
        }
        result[apex] = apex_point;
        return result;
    }

    const FrameFieldParameterization::Impl& impl_;
    const TetrahedralSolid<3>& solid_;
    const std::vector<char>& is_singular_;
    const std::vector<TetrahedronLinks>& links_;
    uuid block_;
    CellCorners targets_;
    CellCorners positions_;
    std::array<index_t, 8> owners_;
    BoundingBox<3> box_;
    absl::InlinedVector<index_t, 10> visited_;
    absl::flat_hash_map<index_t, CornerParameters> charts_;
};

// One candidate cell: its start tetrahedron and centre in that chart.
struct Candidate {
    index_t tetrahedron;
    Point<3> centre;
};

// The centres of the integer cells within CELL_DISTANCE of the tetrahedron
// in parameter space, over the integer box of its corner parameters.
void add_candidates(index_t t,
                    const CornerParameters& corners,
                    std::vector<Candidate>& candidates) {
    std::array<double, 3> low;
    std::array<double, 3> high;
    for (local_index_t d = 0; d < 3; ++d) {
        low[d] = std::floor(corners[0].value(d));
        high[d] = std::ceil(corners[0].value(d));
        for (local_index_t j = 1; j < 4; ++j) {
            low[d] = std::min(low[d], std::floor(corners[j].value(d)));
            high[d] = std::max(high[d], std::ceil(corners[j].value(d)));
        }
    }
    const auto tetrahedron = tetrahedron_of(corners);
    const auto near = near_box(corners);
    for (double x = low[0]; x < high[0]; x += 1.) {
        for (double y = low[1]; y < high[1]; y += 1.) {
            for (double z = low[2]; z < high[2]; z += 1.) {
                const Point<3> centre{{x + 0.5, y + 0.5, z + 0.5}};
                if (near.contains(centre) &&
                    std::get<0>(point_tetrahedron_distance(
                        centre, tetrahedron)) <= CELL_DISTANCE) {
                    candidates.push_back({t, centre});
                }
            }
        }
    }
}

}  // namespace

namespace internal {

Frame<3> tolerance_frame(const FrameField& field) {
    return field.frame(0).rescale(TOLERANCE_SCALE);
}

HexahedraSet build_cell_hexahedra(const FrameFieldParameterization::Impl& impl,
                                  CellHexahedraCounts& counts) {
    const auto& solid = impl.solid();
    Timer step;
    const auto nb_tetrahedra = solid.nb_polyhedra();
    std::vector<char> is_singular(nb_tetrahedra, 0);
    std::vector<std::vector<Candidate>> per_tetrahedron(nb_tetrahedra);
    parallel_for(0, nb_tetrahedra, [&](index_t t) {
        if (impl.touches_singular_facet(t)) {
            is_singular[t] = 1;
            return;
        }
        add_candidates(t, impl.corner_parameters().value(t),
                       per_tetrahedron[t]);
    });
    counts.nb_singular_tetrahedra = static_cast<index_t>(
        std::count(is_singular.begin(), is_singular.end(), 1));
    std::vector<Candidate> candidates;
    for (auto& list : per_tetrahedron) {
        candidates.insert(candidates.end(), list.begin(), list.end());
        list = {};
    }
    counts.nb_candidates = static_cast<index_t>(candidates.size());
    counts.candidates_seconds = step.seconds();

    step.reset();
    const auto links = facet_links(solid);
    std::vector<std::optional<CellCorners>> cells(candidates.size());
    parallel_for(0, counts.nb_candidates, [&](index_t c) {
        CellSearch search{impl, is_singular, links, candidates[c].tetrahedron,
                          candidates[c].centre};
        cells[c] = search.run();
    });
    HexahedraSet set;
    set.mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    index_t h{0};
    for (index_t c = 0; c < counts.nb_candidates; ++c) {
        if (!cells[c]) {
            ++counts.nb_failed_searches;
            continue;
        }
        std::array<index_t, 8> vertices;
        for (local_index_t k = 0; k < 8; ++k) {
            vertices[k] = builder->create_point((*cells[c])[k]);
        }
        builder->create_hexahedron(vertices);
        set.relations.record(
            h, impl.field().block_element(candidates[c].tetrahedron).mesh_id);
        ++h;
    }
    counts.cell_searches_seconds = step.seconds();
    return set;
}

}  // namespace internal

FrameFieldParameterization::ExtractedHexahedra
FrameFieldParameterization::extract_hexahedra() const {
    const Timer total;
    Logger::log_trace("[FrameFieldParameterization] Extracting hexahedra");
    const auto& impl = *impl_;
    impl.field().apply_metric(impl.metric());
    const auto tolerance = internal::tolerance_frame(impl.field());

    ExtractedHexahedra result;
    internal::CellHexahedraCounts cell_counts;
    auto set = internal::build_cell_hexahedra(impl, cell_counts);
    result.nb_candidates = cell_counts.nb_candidates;
    result.nb_failed_searches = cell_counts.nb_failed_searches;
    result.candidates_seconds = cell_counts.candidates_seconds;
    result.cell_searches_seconds = cell_counts.cell_searches_seconds;

    const Timer step;
    const auto counts = internal::clean_up_hexahedra(set, tolerance);
    result.nb_duplicates = counts.nb_duplicates;
    result.nb_bad = counts.nb_bad;
    result.nb_intersections = counts.nb_intersections;
    result.clean_up_seconds = step.seconds();

    result.nb_hexahedra = set.mesh->nb_polyhedra();
    result.hexahedron_blocks.reserve(result.nb_hexahedra);
    for (index_t hexahedron = 0; hexahedron < result.nb_hexahedra;
         ++hexahedron) {
        result.hexahedron_blocks.push_back(
            set.relations.hexahedron_blocks.at(hexahedron).front());
    }
    result.mesh = std::move(set.mesh);
    result.total_seconds = total.seconds();
    Logger::log_trace("[FrameFieldParameterization] Extraction completed in ",
                      total.duration());
    return result;
}

}  // namespace quarn
