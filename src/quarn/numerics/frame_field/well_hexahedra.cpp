// SPDX-License-Identifier: MIT
// The well sweep: square cross-sections at the vertices of each internal
// line, hexahedra between consecutive ones, all in the line's block.
#include "quarn/numerics/frame_field/internal/well_hexahedra.hpp"

#include <array>
#include <cmath>
#include <optional>

#include <absl/container/flat_hash_set.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {

/// |t_x| from which the first section's auxiliary axis is y instead of x.
constexpr double AXIS_SWITCH{0.9};
/// Length of the transported axis's part across the tangent below which it
/// no longer gives a direction (the line turned by about a right angle
/// within one vertex) and the fixed rule takes over.
constexpr double MIN_TRANSPORTED_LENGTH{1e-6};

/// The four corner vertices of a cross-section, counter-clockwise seen from
/// the side the tangent points to.
using Section = std::array<index_t, 4>;

class LineSweep {
public:
    LineSweep(const WellContext& context,
              const Line3D& line,
              const uuid& block,
              WellHexahedra& result)
        : context_{context},
          line_{line},
          mesh_{line.mesh()},
          block_{block},
          result_{result} {}

    void run() {
        const auto start = start_vertex();
        if (!start || mesh_.edges_around_vertex(*start).empty()) {
            return;
        }
        auto& nb_line_hexahedra = result_.per_line[line_.id()];
        const auto first_edge = mesh_.edges_around_vertex(*start).front();
        const auto next = other_end(first_edge);
        visited_.insert(*start);
        auto section = make_section(*start, tangent_at_end(*start, true));
        // From here on every section follows the line away from the start.
        index_t incoming = first_edge.edge_id;
        index_t previous = *start;
        index_t current = next;
        while (visited_.insert(current).second) {
            const auto tangent = mesh_.edges_around_vertex(current).size() < 2
                                     ? tangent_at_end(current, false, previous)
                                     : unit(Vector<3>{mesh_.point(previous),
                                                      mesh_.point(current)});
            const auto next_section = make_section(current, tangent);
            add_hexahedron(section, next_section);
            ++nb_line_hexahedra;
            section = next_section;
            const auto edges = mesh_.edges_around_vertex(current);
            if (edges.size() < 2) {
                return;
            }
            const auto chosen = edges.front().edge_id == incoming
                                    ? edges.back()
                                    : edges.front();
            incoming = chosen.edge_id;
            previous = current;
            current = other_end(chosen);
        }
        // Back on a vertex already swept: a closed line or a loop in it. Its
        // section is not reused, so the closing edge gets no hexahedron.
    }

private:
    /// The first vertex of the line, in index order, at a model corner.
    std::optional<index_t> start_vertex() const {
        const auto corner = Corner3D::component_type_static();
        for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
            const auto unique =
                context_.model.unique_vertex({line_.component_id(), v});
            if (unique != NO_ID &&
                context_.model.has_component_mesh_vertices(unique, corner)) {
                return v;
            }
        }
        return std::nullopt;
    }

    index_t other_end(const EdgeVertex& edge_vertex) const {
        return mesh_.edge_vertex(
            {edge_vertex.edge_id,
             static_cast<local_index_t>(1 - edge_vertex.vertex_id)});
    }

    static Vector<3> unit(const Vector<3>& vector) {
        return vector.normalize();
    }

    /// The tangent at the start (is_start) or at an end of the walk. Where
    /// exactly two line vertices of the model meet (two lines, or a line and
    /// itself), both lines' directions are combined; otherwise the direction
    /// of the edge at the vertex, pointing the way the walk goes.
    Vector<3> tangent_at_end(index_t v,
                             bool is_start,
                             index_t previous = NO_ID) const {
        const ComponentMeshVertex self{line_.component_id(), v};
        const auto unique = context_.model.unique_vertex(self);
        if (unique != NO_ID) {
            const auto at_vertex = context_.model.component_mesh_vertices(
                unique, Line3D::component_type_static());
            if (at_vertex.size() == 2) {
                const auto& other =
                    at_vertex[0] == self ? at_vertex[1] : at_vertex[0];
                return unit(line_direction(self, is_start) -
                            line_direction(other, is_start));
            }
        }
        const auto& point = mesh_.point(v);
        if (is_start) {
            return unit(Vector<3>{
                point,
                mesh_.point(other_end(mesh_.edges_around_vertex(v)[0]))});
        }
        return unit(Vector<3>{mesh_.point(previous), point});
    }

    /// Along the first edge of the line vertex: from the vertex to the
    /// edge's other end at the start, from the other end to it otherwise;
    /// zero for a vertex without edge.
    Vector<3> line_direction(const ComponentMeshVertex& vertex,
                             bool is_start) const {
        const auto& mesh = context_.model.line(vertex.component_id.id()).mesh();
        const auto edges = mesh.edges_around_vertex(vertex.vertex);
        if (edges.empty()) {
            return Vector<3>{};
        }
        const auto end = mesh.edge_vertex(
            {edges[0].edge_id,
             static_cast<local_index_t>(1 - edges[0].vertex_id)});
        const Vector<3> outwards{mesh.point(vertex.vertex), mesh.point(end)};
        return is_start ? outwards : -outwards;
    }

    /// The cross-section at a line vertex: u across the tangent, v = t x u,
    /// sides of the metric's lengths along u and v. The first section takes
    /// u from a fixed axis; later ones carry the previous u over (its part
    /// across the new tangent), so that consecutive sections never turn by
    /// the fixed rule's switch of axis.
    Section make_section(index_t vertex, const Vector<3>& tangent) {
        std::optional<Vector<3>> u;
        if (axis_) {
            const auto across = *axis_ - tangent * axis_->dot(tangent);
            if (across.length() > MIN_TRANSPORTED_LENGTH) {
                u = unit(across);
            }
        }
        if (!u) {
            const auto auxiliary = std::fabs(tangent.value(0)) < AXIS_SWITCH
                                       ? Vector<3>{{1., 0., 0.}}
                                       : Vector<3>{{0., 1., 0.}};
            u = unit(tangent.cross(auxiliary));
        }
        const auto v = unit(tangent.cross(*u));
        axis_ = u;
        const auto& point = mesh_.point(vertex);
        const auto a = length(point, *u);
        const auto b = length(point, v);
        const auto half_u = *u * (0.5 * a);
        const auto half_v = v * (0.5 * b);
        Section section;
        section[0] = context_.builder.create_point(point - half_u - half_v);
        section[1] = context_.builder.create_point(point + half_u - half_v);
        section[2] = context_.builder.create_point(point + half_u + half_v);
        section[3] = context_.builder.create_point(point - half_u + half_v);
        return section;
    }

    double length(const Point<3>& point, const Vector<3>& direction) const {
        const auto value = context_.metric.direction_length(point, direction);
        if (!std::isfinite(value) || !(value > 0.)) {
            throw OpenQuarnException{
                "[create_well_hexahedra] The metric gives a length of ",
                value,
                " along (",
                direction.string(),
                ") at (",
                point.string(),
                ") on line '",
                line_.name(),
                "' (",
                line_.id().string(),
                "): a cross-section needs finite positive lengths"};
        }
        return value;
    }

    void add_hexahedron(const Section& from, const Section& to) {
        const auto hexahedron = context_.builder.create_hexahedron(
            {from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3]});
        context_.set.relations.record(hexahedron, block_);
        result_.hexahedra.push_back(hexahedron);
    }

    const WellContext& context_;
    const Line3D& line_;
    const EdgedCurve<3>& mesh_;
    const uuid& block_;
    WellHexahedra& result_;
    absl::flat_hash_set<index_t> visited_;
    /// The u axis of the last section.
    std::optional<Vector<3>> axis_;
};

}  // namespace

WellHexahedra create_well_hexahedra(const WellContext& context) {
    WellHexahedra result;
    absl::flat_hash_set<uuid> swept;
    for (const auto& block : context.model.blocks()) {
        for (const auto& line : context.model.internal_lines(block)) {
            if (!swept.insert(line.id()).second) {
                continue;
            }
            LineSweep{context, line, block.id(), result}.run();
        }
    }
    return result;
}

}  // namespace internal
}  // namespace quarn
