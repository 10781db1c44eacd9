// SPDX-License-Identifier: MIT
// Singular edges and curves, boundary cross-field indices, alignment and
// smoothness of a frame field, measured on the field's solid.
#include "quarn/numerics/frame_field/frame_field_quality.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/internal/line_tangent.hpp>

namespace quarn {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEGREES = 180. / PI;
constexpr double QUARTER = PI / 2.;

/// A singular triangle: its loop of corners, its tetrahedra (the second
/// NO_ID on the border), its barycenter and valence.
struct SingularFacet {
    std::array<index_t, 3> vertices;
    std::array<index_t, 2> tetrahedra;
    Point<3> barycenter;
    int valence{0};
};

/// Per-edge result of the ring test.
enum class EdgeState : signed char {
    on_border = -2,
    open_ring = -1,
    regular = 0,
    valence_3 = 3,
    valence_5 = 5,
    other = 1
};

double clamped_acos(double value) {
    return std::acos(std::max(-1., std::min(1., value)));
}

// The frame made orthonormal and right-handed (a cross does not see the
// sign of its directions, so flipping the third one changes nothing).
std::array<Vector<3>, 3> orthonormal_axes(const Frame<3>& frame) {
    std::array<Vector<3>, 3> axes;
    const auto unit = [](const Vector<3>& v) {
        const auto length = v.length();
        return length > 1e-30 ? v / length : v;
    };
    axes[0] = unit(frame.direction(0));
    axes[1] =
        unit(frame.direction(1) - axes[0] * axes[0].dot(frame.direction(1)));
    axes[2] = axes[0].cross(axes[1]);
    if (axes[2].dot(frame.direction(2)) < 0.) {
        // Keep the third axis on the side of the frame's own third
        // direction; the triple is then left-handed, so flip the second.
        axes[1] = -axes[1];
        axes[2] = -axes[2];
    }
    return axes;
}

// Smallest rotation angle (radians) taking the cross of a onto the cross of
// b: over the 24 rotations S of the cube, the largest trace of the rotation
// between the axes, trace = sum_i s_i (a_i . b_pi(i)), gives the angle
// acos((trace - 1) / 2).
double octahedral_distance(const std::array<Vector<3>, 3>& a,
                           const std::array<Vector<3>, 3>& b) {
    std::array<std::array<double, 3>, 3> cosines;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            cosines[i][j] = a[i].dot(b[j]);
        }
    }
    std::array<int, 3> permutation{0, 1, 2};
    double best{-3.};
    do {
        // Parity of the permutation: the product of the signs must match it
        // so that the signed permutation is a rotation.
        const int inversions = (permutation[0] > permutation[1]) +
                               (permutation[0] > permutation[2]) +
                               (permutation[1] > permutation[2]);
        const int parity = inversions % 2 == 0 ? 1 : -1;
        for (int signs = 0; signs < 8; ++signs) {
            const int s0 = (signs & 1) ? -1 : 1;
            const int s1 = (signs & 2) ? -1 : 1;
            const int s2 = (signs & 4) ? -1 : 1;
            if (s0 * s1 * s2 != parity) {
                continue;
            }
            const double trace = s0 * cosines[0][permutation[0]] +
                                 s1 * cosines[1][permutation[1]] +
                                 s2 * cosines[2][permutation[2]];
            best = std::max(best, trace);
        }
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    return clamped_acos((best - 1.) / 2.);
}

// Nearest-rank statistics, in degrees, of angles given in radians.
AngleStatistics statistics(std::vector<double> angles, double percentile) {
    AngleStatistics result;
    result.count = static_cast<index_t>(angles.size());
    if (angles.empty()) {
        return result;
    }
    std::sort(angles.begin(), angles.end());
    // Summed in sorted order, so the mean does not depend on the threads.
    result.mean = std::accumulate(angles.begin(), angles.end(), 0.) /
                  static_cast<double>(angles.size()) * DEGREES;
    const auto rank = static_cast<std::size_t>(
        std::ceil(percentile * static_cast<double>(angles.size())));
    result.percentile = angles[std::max<std::size_t>(rank, 1) - 1] * DEGREES;
    result.max = angles.back() * DEGREES;
    return result;
}

class QualityMeasure {
public:
    explicit QualityMeasure(const FrameField& field)
        : field_(field), solid_(field.solid()) {}

    FrameFieldQualityReport run() {
        const Timer timer;
        axes_.resize(solid_.nb_vertices());
        parallel_for(0, solid_.nb_vertices(), [&](index_t v) {
            axes_[v] = orthonormal_axes(field_.frame(v));
        });
        find_border();
        find_edge_rings();
        test_edges();
        build_curves();
        find_singular_facets();
        build_lines();
        boundary_indices();
        alignment();
        smoothness();
        report_.seconds = timer.seconds();
        return std::move(report_);
    }

private:
    static std::array<index_t, 3> sorted(std::array<index_t, 3> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // Border triangles (tetrahedron facets without neighbour), turned so
    // that their right-hand normal points out of the solid, and the border
    // edges and vertices.
    void find_border() {
        const auto nb_tetrahedra = solid_.nb_polyhedra();
        std::vector<absl::InlinedVector<std::array<index_t, 3>, 1>> found(
            nb_tetrahedra);
        parallel_for(0, nb_tetrahedra, [&](index_t t) {
            const auto vertices = solid_.polyhedron_vertices(t);
            for (local_index_t f = 0; f < 4; ++f) {
                if (solid_.polyhedron_adjacent({t, f})) {
                    continue;
                }
                const auto corners = solid_.polyhedron_facet_vertices({t, f});
                std::array<index_t, 3> triangle{corners[0], corners[1],
                                                corners[2]};
                const auto& p = solid_.point(triangle[0]);
                const Vector<3> normal =
                    Vector<3>{p, solid_.point(triangle[1])}.cross(
                        Vector<3>{p, solid_.point(triangle[2])});
                if (normal.dot(Vector<3>{solid_.point(vertices[f]), p}) < 0.) {
                    std::swap(triangle[1], triangle[2]);
                }
                found[t].push_back(triangle);
            }
        });
        for (const auto& triangles : found) {
            for (const auto& triangle : triangles) {
                triangles_.push_back(triangle);
            }
        }
        is_border_vertex_.assign(solid_.nb_vertices(), 0);
        is_border_edge_.assign(solid_.nb_edges(), 0);
        for (const auto& triangle : triangles_) {
            for (int i = 0; i < 3; ++i) {
                is_border_vertex_[triangle[i]] = 1;
                const auto edge = solid_.edge_from_vertices(
                    {triangle[i], triangle[(i + 1) % 3]});
                if (edge) {
                    is_border_edge_[*edge] = 1;
                }
            }
        }
    }

    // For every edge, the tetrahedra around it, in compressed rows.
    void find_edge_rings() {
        const auto nb_tetrahedra = solid_.nb_polyhedra();
        std::vector<std::array<index_t, 6>> tetrahedron_edges(nb_tetrahedra);
        parallel_for(0, nb_tetrahedra, [&](index_t t) {
            const auto vertices = solid_.polyhedron_vertices(t);
            int k = 0;
            for (int i = 0; i < 4; ++i) {
                for (int j = i + 1; j < 4; ++j) {
                    tetrahedron_edges[t][k++] =
                        solid_.edge_from_vertices({vertices[i], vertices[j]})
                            .value_or(NO_ID);
                }
            }
        });
        ring_start_.assign(solid_.nb_edges() + 1, 0);
        for (const auto& edges : tetrahedron_edges) {
            for (const auto e : edges) {
                if (e != NO_ID) {
                    ++ring_start_[e + 1];
                }
            }
        }
        std::partial_sum(ring_start_.begin(), ring_start_.end(),
                         ring_start_.begin());
        ring_tetrahedra_.resize(ring_start_.back());
        auto next = ring_start_;
        for (index_t t = 0; t < nb_tetrahedra; ++t) {
            for (const auto e : tetrahedron_edges[t]) {
                if (e != NO_ID) {
                    ring_tetrahedra_[next[e]++] = t;
                }
            }
        }
    }

    // The vertices opposite the edge (a, b) in its tetrahedra, in the order
    // that turns counterclockwise about the direction from a to b; empty if
    // they do not form one closed ring.
    absl::InlinedVector<index_t, 8> ring(index_t e) const {
        const auto ends = solid_.edge_vertices(e);
        const auto& pa = solid_.point(ends[0]);
        const Vector<3> axis{pa, solid_.point(ends[1])};
        absl::InlinedVector<std::pair<index_t, index_t>, 8> links;
        for (auto i = ring_start_[e]; i < ring_start_[e + 1]; ++i) {
            std::array<index_t, 2> others{NO_ID, NO_ID};
            int k = 0;
            for (const auto v :
                 solid_.polyhedron_vertices(ring_tetrahedra_[i])) {
                if (v != ends[0] && v != ends[1] && k < 2) {
                    others[k++] = v;
                }
            }
            const Vector<3> c{pa, solid_.point(others[0])};
            const Vector<3> d{pa, solid_.point(others[1])};
            if (axis.dot(c.cross(d)) < 0.) {
                std::swap(others[0], others[1]);
            }
            links.emplace_back(others[0], others[1]);
        }
        absl::InlinedVector<index_t, 8> result;
        if (links.size() < 3) {
            return {};
        }
        // Start from the smallest vertex so that the loop, and thus the
        // matchings composed around it, do not depend on the tetrahedra's
        // order.
        auto current = std::min_element(links.begin(), links.end())->first;
        const auto start = current;
        for (std::size_t step = 0; step < links.size(); ++step) {
            result.push_back(current);
            const auto it =
                std::find_if(links.begin(), links.end(),
                             [current](const std::pair<index_t, index_t>& l) {
                                 return l.first == current;
                             });
            if (it == links.end()) {
                return {};
            }
            current = it->second;
        }
        if (current != start) {
            return {};
        }
        return result;
    }

    // Composes the frame matchings around a loop of vertices, as the
    // parameterization does around a facet: the transform from c_i to
    // c_(i+1) re-expresses what is given in the axes of c_(i+1) in those of
    // c_i, so the product carries the axes of c_0 once around the loop and
    // back into c_0's axes. Its rows (the directions of the composed frame)
    // form a signed permutation matrix H, exact in integers.
    template <typename Loop>
    std::array<std::array<int, 3>, 3> holonomy(const Loop& loop) const {
        Frame<3> composed;
        for (auto i = loop.size(); i-- > 0;) {
            const auto from = loop[i];
            const auto to = loop[(i + 1) % loop.size()];
            composed =
                FrameTransform<3>{field_.frame(from), field_.frame(to)}.apply(
                    composed);
        }
        std::array<std::array<int, 3>, 3> h;
        for (local_index_t row = 0; row < 3; ++row) {
            for (local_index_t column = 0; column < 3; ++column) {
                h[row][column] = static_cast<int>(
                    std::lround(composed.direction(row).value(column)));
            }
        }
        return h;
    }

    // The state of a loop turning counterclockwise about `direction` (the
    // edge from its first vertex, or the facet's right-hand normal), seen
    // from the axes of its first vertex. With must_be_nearest, a quarter
    // turn counts only about the frame direction nearest to `direction`.
    EdgeState classify(const std::array<std::array<int, 3>, 3>& h,
                       index_t first,
                       const Vector<3>& direction,
                       bool must_be_nearest) const {
        if (h[0][0] == 1 && h[1][1] == 1 && h[2][2] == 1) {
            return EdgeState::regular;
        }
        // A quarter turn about local axis k: H fixes k and maps the other
        // two axes i -> +-j, j -> -+i.
        for (int k = 0; k < 3; ++k) {
            const int i = (k + 1) % 3;
            const int j = (k + 2) % 3;
            if (h[k][k] != 1 || h[i][i] != 0 || h[j][j] != 0 || h[i][j] == 0 ||
                h[i][j] != -h[j][i]) {
                continue;
            }
            const auto& axes = axes_[first];
            if (must_be_nearest) {
                int nearest = 0;
                for (int d = 1; d < 3; ++d) {
                    if (std::fabs(axes[d].dot(direction)) >
                        std::fabs(axes[nearest].dot(direction))) {
                        nearest = d;
                    }
                }
                if (nearest != k) {
                    return EdgeState::other;
                }
            }
            const auto along = axes[k].dot(direction);
            if (std::fabs(along) <= 1e-12 * direction.length()) {
                return EdgeState::other;
            }
            // h(j, i) = +1 when the loop maps axis i of c_0 onto axis j:
            // a positive quarter turn about axis k, seen from the loop.
            const int turn = -h[j][i] * (along > 0. ? 1 : -1);
            return turn > 0 ? EdgeState::valence_3 : EdgeState::valence_5;
        }
        return EdgeState::other;
    }

    // The turn must be about the edge: axis k of c_0 must be the frame
    // direction nearest to the edge's direction.
    EdgeState test_edge(index_t e) const {
        if (is_border_edge_[e] != 0) {
            return EdgeState::on_border;
        }
        const auto loop = ring(e);
        if (loop.empty()) {
            return EdgeState::open_ring;
        }
        const auto ends = solid_.edge_vertices(e);
        const Vector<3> edge{solid_.point(ends[0]), solid_.point(ends[1])};
        return classify(holonomy(loop), loop[0], edge, true);
    }

    void test_edges() {
        states_.assign(solid_.nb_edges(), EdgeState::regular);
        parallel_for(0, solid_.nb_edges(),
                     [&](index_t e) { states_[e] = test_edge(e); });
        for (index_t e = 0; e < solid_.nb_edges(); ++e) {
            const auto state = states_[e];
            if (state == EdgeState::on_border ||
                state == EdgeState::open_ring) {
                continue;
            }
            ++report_.nb_interior_edges;
            if (state == EdgeState::regular) {
                continue;
            }
            SingularEdge edge;
            edge.edge = e;
            edge.vertices = solid_.edge_vertices(e);
            edge.valence =
                state == EdgeState::other ? 0 : static_cast<int>(state);
            if (edge.valence == 3) {
                ++report_.nb_valence_3_edges;
            } else if (edge.valence == 5) {
                ++report_.nb_valence_5_edges;
            } else {
                ++report_.nb_other_singular_edges;
            }
            report_.singular_edges.push_back(edge);
        }
    }

    // Chains of singular edges. A vertex continues a chain when it has
    // exactly two singular edges of the same valence; every other vertex
    // ends the chains through it.
    void build_curves() {
        const auto& edges = report_.singular_edges;
        absl::flat_hash_map<index_t, absl::InlinedVector<index_t, 2>> around;
        for (index_t i = 0; i < edges.size(); ++i) {
            around[edges[i].vertices[0]].push_back(i);
            around[edges[i].vertices[1]].push_back(i);
        }
        const auto continues = [&](index_t v) {
            const auto& incident = around.at(v);
            return incident.size() == 2 &&
                   edges[incident[0]].valence == edges[incident[1]].valence;
        };
        std::vector<char> used(edges.size(), 0);
        const auto walk = [&](index_t first_edge, index_t from) {
            SingularCurve curve;
            curve.valence = edges[first_edge].valence;
            curve.vertices.push_back(from);
            auto edge = first_edge;
            auto vertex = from;
            while (true) {
                used[edge] = 1;
                const auto& ends = edges[edge].vertices;
                const auto next = ends[0] == vertex ? ends[1] : ends[0];
                curve.length +=
                    Vector<3>{solid_.point(vertex), solid_.point(next)}
                        .length();
                ++curve.nb_edges;
                curve.vertices.push_back(next);
                vertex = next;
                if (!continues(vertex)) {
                    break;
                }
                const auto& incident = around.at(vertex);
                const auto following =
                    incident[0] == edge ? incident[1] : incident[0];
                if (used[following] != 0) {
                    curve.is_closed = true;
                    break;
                }
                edge = following;
            }
            curve.starts_on_boundary =
                is_border_vertex_[curve.vertices.front()] != 0;
            curve.ends_on_boundary =
                is_border_vertex_[curve.vertices.back()] != 0;
            return curve;
        };
        // Open chains first start at their ends, then what is left is
        // closed loops; both in edge order, then sorted by smallest edge.
        std::vector<std::pair<index_t, SingularCurve>> curves;
        for (index_t i = 0; i < edges.size(); ++i) {
            for (const auto end : edges[i].vertices) {
                if (used[i] == 0 && !continues(end)) {
                    curves.emplace_back(i, walk(i, end));
                }
            }
        }
        for (index_t i = 0; i < edges.size(); ++i) {
            if (used[i] == 0) {
                curves.emplace_back(i, walk(i, edges[i].vertices[0]));
            }
        }
        std::sort(
            curves.begin(), curves.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& curve : curves) {
            report_.curves.push_back(std::move(curve.second));
        }
    }

    // Every triangle of the solid once, from the smaller of its two
    // tetrahedra (border triangles from their only one), tested like an
    // edge's ring with the loop (p, q, r) of its corners, which turns
    // counterclockwise about its right-hand normal. Any crossing direction
    // counts: a singular line need not pierce a facet square on.
    void find_singular_facets() {
        const auto nb_tetrahedra = solid_.nb_polyhedra();
        std::vector<absl::InlinedVector<SingularFacet, 1>> found(nb_tetrahedra);
        parallel_for(0, nb_tetrahedra, [&](index_t t) {
            for (local_index_t f = 0; f < 4; ++f) {
                const auto adjacent = solid_.polyhedron_adjacent({t, f});
                if (adjacent && *adjacent < t) {
                    continue;
                }
                const auto corners = solid_.polyhedron_facet_vertices({t, f});
                const std::array<index_t, 3> loop{corners[0], corners[1],
                                                  corners[2]};
                const auto& p = solid_.point(loop[0]);
                const auto normal = Vector<3>{p, solid_.point(loop[1])}.cross(
                    Vector<3>{p, solid_.point(loop[2])});
                const auto state =
                    classify(holonomy(loop), loop[0], normal, false);
                if (state == EdgeState::regular) {
                    continue;
                }
                SingularFacet facet;
                facet.vertices = loop;
                facet.tetrahedra = {t, adjacent.value_or(NO_ID)};
                facet.barycenter = solid_.polyhedron_facet_barycenter({t, f});
                facet.valence =
                    state == EdgeState::other ? 0 : static_cast<int>(state);
                found[t].push_back(facet);
            }
        });
        for (auto& facets : found) {
            for (auto& facet : facets) {
                facets_.push_back(facet);
            }
        }
        report_.nb_singular_facets = static_cast<index_t>(facets_.size());
    }

    // Lines through the tetrahedra: a tetrahedron with exactly two
    // singular facets passes the line on; one with another number (a
    // junction, or a lone facet) ends the lines through it, and so does
    // the outside of the solid beyond a border facet.
    void build_lines() {
        absl::flat_hash_map<index_t, absl::InlinedVector<index_t, 2>> around;
        for (index_t i = 0; i < facets_.size(); ++i) {
            for (const auto t : facets_[i].tetrahedra) {
                if (t != NO_ID) {
                    around[t].push_back(i);
                }
            }
        }
        const auto passes = [&](index_t t) {
            return t != NO_ID && around.at(t).size() == 2;
        };
        std::vector<char> used(facets_.size(), 0);
        const auto walk = [&](index_t first, index_t from, bool is_end) {
            SingularLine line;
            std::array<index_t, 3> valences{0, 0, 0};
            line.starts_on_boundary = is_end && from == NO_ID;
            if (is_end && from != NO_ID) {
                line.points.push_back(solid_.polyhedron_barycenter(from));
            }
            auto facet = first;
            auto tetrahedron = from;
            while (true) {
                used[facet] = 1;
                const auto& current = facets_[facet];
                ++line.nb_facets;
                line.facets.push_back(current.vertices);
                line.points.push_back(current.barycenter);
                ++valences[current.valence == 3   ? 1
                           : current.valence == 5 ? 2
                                                  : 0];
                const auto next = current.tetrahedra[0] == tetrahedron
                                      ? current.tetrahedra[1]
                                      : current.tetrahedra[0];
                if (next == NO_ID) {
                    line.ends_on_boundary = true;
                    break;
                }
                line.points.push_back(solid_.polyhedron_barycenter(next));
                if (!passes(next)) {
                    break;
                }
                const auto& incident = around.at(next);
                const auto following =
                    incident[0] == facet ? incident[1] : incident[0];
                if (used[following] != 0) {
                    line.is_closed = true;
                    line.points.push_back(facets_[following].barycenter);
                    break;
                }
                facet = following;
                tetrahedron = next;
            }
            for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
                line.length +=
                    Vector<3>{line.points[i], line.points[i + 1]}.length();
            }
            if (valences[1] > std::max(valences[0], valences[2])) {
                line.valence = 3;
            } else if (valences[2] > std::max(valences[0], valences[1])) {
                line.valence = 5;
            }
            return line;
        };
        // Open lines from their ends first, then the closed ones, both in
        // facet order; facets are in tetrahedron order, so the lines do not
        // depend on the threads.
        for (index_t i = 0; i < facets_.size(); ++i) {
            for (const auto t : facets_[i].tetrahedra) {
                if (used[i] == 0 && !passes(t)) {
                    report_.lines.push_back(walk(i, t, true));
                }
            }
        }
        for (index_t i = 0; i < facets_.size(); ++i) {
            if (used[i] == 0) {
                report_.lines.push_back(
                    walk(i, facets_[i].tetrahedra[0], false));
            }
        }
    }

    // The index of the tangential cross field lives on the border
    // triangles: with frames at the vertices, the loop around a triangle
    // is the smallest one, and the vertex one-rings overlap (each triangle
    // lies in three of them). Around triangle (p, q, r), counterclockwise
    // seen from outside, the index is (turn(p, q) + turn(q, r) + turn(r, p)
    // + holonomy) / 2pi, where turn(p, q) is the angle from p's cross to
    // q's cross carried into p's tangent plane by the smallest rotation of
    // the normals (reduced to a quarter turn), and the holonomy of that
    // carrying around the triangle is the signed area of the spherical
    // triangle of the three vertex normals. Turns cancel edge by edge and
    // the spherical triangles cover the sphere chi / 2 times, so the sum of
    // the indices is exactly the Euler characteristic.
    void boundary_indices() {
        const auto nb_vertices = solid_.nb_vertices();
        std::vector<Vector<3>> normals(nb_vertices);
        for (const auto& t : triangles_) {
            const auto& p = solid_.point(t[0]);
            const auto normal = Vector<3>{p, solid_.point(t[1])}.cross(
                Vector<3>{p, solid_.point(t[2])});
            for (const auto v : t) {
                normals[v] = normals[v] + normal;
            }
        }
        std::vector<index_t> border_vertices;
        for (index_t v = 0; v < nb_vertices; ++v) {
            if (is_border_vertex_[v] != 0) {
                border_vertices.push_back(v);
            }
        }
        // The cross direction at each border vertex: of the two frame
        // directions other than the one nearest to the normal, the first,
        // projected into the tangent plane.
        std::vector<Vector<3>> crosses(nb_vertices);
        parallel_for(
            0, static_cast<index_t>(border_vertices.size()), [&](index_t i) {
                const auto v = border_vertices[i];
                const auto length = normals[v].length();
                normals[v] = length > 1e-30 ? normals[v] / length : Vector<3>{};
                const auto& n = normals[v];
                const auto& axes = axes_[v];
                int nearest = 0;
                for (int d = 1; d < 3; ++d) {
                    if (std::fabs(axes[d].dot(n)) >
                        std::fabs(axes[nearest].dot(n))) {
                        nearest = d;
                    }
                }
                for (int step = 1; step < 3; ++step) {
                    const auto& a = axes[(nearest + step) % 3];
                    const auto projected = a - n * a.dot(n);
                    if (projected.length() > 1e-6) {
                        crosses[v] = projected / projected.length();
                        break;
                    }
                }
            });

        // Each border edge once, from its smaller vertex.
        absl::flat_hash_map<std::pair<index_t, index_t>, double> turns;
        std::vector<std::pair<index_t, index_t>> edge_list;
        for (const auto& t : triangles_) {
            for (int i = 0; i < 3; ++i) {
                const auto a = std::min(t[i], t[(i + 1) % 3]);
                const auto b = std::max(t[i], t[(i + 1) % 3]);
                if (turns.emplace(std::make_pair(a, b), 0.).second) {
                    edge_list.emplace_back(a, b);
                }
            }
        }
        std::vector<double> edge_turns(edge_list.size());
        parallel_for(0, static_cast<index_t>(edge_list.size()), [&](index_t i) {
            edge_turns[i] =
                turn(edge_list[i].first, edge_list[i].second, normals, crosses);
        });
        for (std::size_t i = 0; i < edge_list.size(); ++i) {
            turns[edge_list[i]] = edge_turns[i];
        }
        const auto oriented_turn = [&](index_t a, index_t b) {
            return a < b ? turns.at({a, b}) : -turns.at({b, a});
        };

        report_.nb_boundary_vertices =
            static_cast<index_t>(border_vertices.size());
        report_.nb_boundary_edges = static_cast<index_t>(edge_list.size());
        report_.nb_boundary_triangles = static_cast<index_t>(triangles_.size());
        report_.euler_characteristic =
            static_cast<int>(report_.nb_boundary_vertices) -
            static_cast<int>(report_.nb_boundary_edges) +
            static_cast<int>(report_.nb_boundary_triangles);

        std::vector<int> indices(triangles_.size());
        parallel_for(
            0, static_cast<index_t>(triangles_.size()), [&](index_t i) {
                const auto& t = triangles_[i];
                const auto& n0 = normals[t[0]];
                const auto& n1 = normals[t[1]];
                const auto& n2 = normals[t[2]];
                const double holonomy =
                    2. * std::atan2(n0.dot(n1.cross(n2)),
                                    1. + n0.dot(n1) + n1.dot(n2) + n2.dot(n0));
                const double sum = oriented_turn(t[0], t[1]) +
                                   oriented_turn(t[1], t[2]) +
                                   oriented_turn(t[2], t[0]) + holonomy;
                indices[i] = static_cast<int>(std::lround(sum / QUARTER));
            });
        for (std::size_t i = 0; i < triangles_.size(); ++i) {
            report_.boundary_index_sum += indices[i];
            if (indices[i] == 0) {
                continue;
            }
            BoundarySingularity singularity;
            singularity.vertices = triangles_[i];
            Point<3> sum;
            for (const auto v : triangles_[i]) {
                sum = sum + solid_.point(v);
            }
            singularity.barycenter = sum / 3.;
            singularity.index = indices[i];
            report_.boundary_singularities.push_back(singularity);
        }
    }

    // The angle from a's cross to b's cross, b's carried into a's tangent
    // plane by the smallest rotation taking b's normal onto a's, reduced to
    // (-pi/4, pi/4] since a cross repeats every quarter turn.
    static double turn(index_t a,
                       index_t b,
                       const std::vector<Vector<3>>& normals,
                       const std::vector<Vector<3>>& crosses) {
        const auto& na = normals[a];
        const auto& nb = normals[b];
        auto carried = crosses[b];
        const auto axis = nb.cross(na);
        const double sine = axis.length();
        const double cosine = nb.dot(na);
        if (sine > 1e-12) {
            // Rodrigues' rotation about axis / sine by the angle between
            // the normals.
            const auto k = axis / sine;
            carried = carried * cosine + k.cross(carried) * sine +
                      k * (k.dot(carried) * (1. - cosine));
        }
        const double angle = std::atan2(na.dot(crosses[a].cross(carried)),
                                        crosses[a].dot(carried));
        double reduced = std::remainder(angle, QUARTER);
        if (reduced <= -QUARTER / 2.) {
            reduced += QUARTER;
        }
        return reduced;
    }

    void alignment() {
        const auto& brep = field_.brep();
        const auto& corner_type = Corner3D::component_type_static();
        const auto& line_type = Line3D::component_type_static();
        const auto& surface_type = Surface3D::component_type_static();
        const auto nb_vertices = solid_.nb_vertices();
        // kind: 0 none, 1 surface, 2 line.
        std::vector<char> kind(nb_vertices, 0);
        std::vector<double> angles(nb_vertices, 0.);
        parallel_for(0, nb_vertices, [&](index_t v) {
            if (v >= brep.nb_unique_vertices() ||
                brep.has_component_mesh_vertices(v, corner_type)) {
                return;
            }
            std::optional<Vector<3>> direction;
            char found{0};
            for (const auto& cmv : brep.component_mesh_vertices(v)) {
                if (cmv.component_id.type() == line_type) {
                    direction = internal::line_tangent(
                        brep.line(cmv.component_id.id()), cmv.vertex);
                    found = 2;
                    break;
                }
            }
            if (found == 0) {
                for (const auto& cmv : brep.component_mesh_vertices(v)) {
                    if (cmv.component_id.type() == surface_type) {
                        direction = brep.surface(cmv.component_id.id())
                                        .mesh()
                                        .polygon_vertex_normal(cmv.vertex);
                        found = 1;
                        break;
                    }
                }
            }
            if (!direction) {
                return;
            }
            double best{0.};
            for (const auto& axis : axes_[v]) {
                best = std::max(best, std::fabs(axis.dot(*direction)));
            }
            kind[v] = found;
            angles[v] = clamped_acos(best);
        });
        std::vector<double> surface;
        std::vector<double> line;
        for (index_t v = 0; v < nb_vertices; ++v) {
            if (kind[v] == 1) {
                surface.push_back(angles[v]);
            } else if (kind[v] == 2) {
                line.push_back(angles[v]);
            }
        }
        report_.surface_alignment = statistics(std::move(surface), 0.99);
        report_.line_alignment = statistics(std::move(line), 0.99);
    }

    void smoothness() {
        std::vector<double> angles(solid_.nb_edges(), 0.);
        parallel_for(0, solid_.nb_edges(), [&](index_t e) {
            const auto ends = solid_.edge_vertices(e);
            angles[e] = octahedral_distance(axes_[ends[0]], axes_[ends[1]]);
        });
        std::vector<double> interior;
        for (index_t e = 0; e < solid_.nb_edges(); ++e) {
            if (is_border_edge_[e] == 0) {
                interior.push_back(angles[e]);
            }
        }
        report_.smoothness = statistics(std::move(interior), 0.95);
    }

    const FrameField& field_;
    const TetrahedralSolid<3>& solid_;
    FrameFieldQualityReport report_;
    std::vector<std::array<Vector<3>, 3>> axes_;
    std::vector<std::array<index_t, 3>> triangles_;
    std::vector<char> is_border_vertex_;
    std::vector<char> is_border_edge_;
    std::vector<index_t> ring_start_;
    std::vector<index_t> ring_tetrahedra_;
    std::vector<EdgeState> states_;
    std::vector<SingularFacet> facets_;
};

}  // namespace

FrameFieldQualityReport frame_field_quality(const FrameField& field) {
    Logger::log_trace("[frame_field_quality] Measuring the frame field");
    return QualityMeasure{field}.run();
}

}  // namespace quarn
