// SPDX-License-Identifier: MIT
// FieldLines: seeds, line tracing through the frame matching, and the marks
// that keep later lines away from traced ones.
#include "quarn/numerics/frame_field/field_lines.hpp"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/edged_curve_builder.hpp>

namespace quarn {
namespace {

constexpr index_t NB_STEPS{10};
/// A vertex whose distance for an index is below this stops a line that
/// reaches it with that index.
constexpr double OCCUPIED_DISTANCE{1e-6};

struct LinePoint {
    Point<3> position;
    index_t vertex;
    local_index_t direction;
    signed_index_t sign;
};

using TracedLine = std::vector<LinePoint>;

std::vector<Point<3>> vertex_points(const TetrahedralSolid<3>& solid) {
    std::vector<Point<3>> points;
    points.reserve(solid.nb_vertices());
    for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        points.push_back(solid.point(v));
    }
    return points;
}

/// Sum of the six edge lengths of every tetrahedron over six times their
/// number (an edge counts once per tetrahedron); 0 without tetrahedra.
double mean_edge_length(const TetrahedralSolid<3>& solid) {
    const auto nb_tetrahedra = solid.nb_polyhedra();
    if (nb_tetrahedra == 0) {
        return 0.;
    }
    double sum{0.};
    for (index_t t = 0; t < nb_tetrahedra; ++t) {
        const auto corners = solid.tetrahedron(t);
        for (local_index_t a = 0; a < 4; ++a) {
            for (local_index_t b = a + 1; b < 4; ++b) {
                sum += Vector<3>{corners[a], corners[b]}.length();
            }
        }
    }
    return sum / (6. * nb_tetrahedra);
}

}  // namespace

class FieldLines::Impl {
public:
    explicit Impl(const FrameField& field)
        : field_{field},
          solid_{field.solid()},
          search_{vertex_points(solid_)},
          distances_(solid_.nb_vertices(),
                     {std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()}) {
        for (index_t t = 0; t < solid_.nb_polyhedra(); ++t) {
            for (local_index_t f = 0; f < 4; ++f) {
                if (solid_.is_polyhedron_facet_on_border({t, f})) {
                    for (const auto v :
                         solid_.polyhedron_facet_vertices({t, f})) {
                        distances_[v] = {0., 0., 0.};
                    }
                }
            }
        }
        const auto mean = mean_edge_length(solid_);
        step_ = 0.5 * mean;
        radius_ = 2. * mean;
    }

    std::unique_ptr<EdgedCurve<3>> compute_lines() {
        Logger::log_trace("[FieldLines] Computing field lines");
        auto curve = EdgedCurve<3>::create();
        if (solid_.nb_polyhedra() == 0) {
            return curve;
        }
        auto builder = EdgedCurveBuilder<3>::create(*curve);
        for (local_index_t i = 0; i < 3; ++i) {
            for (index_t j = 0; j < solid_.nb_vertices(); ++j) {
                if (distances_[j][i] < radius_) {
                    continue;
                }
                // Both lines are traced before either marks its points: the
                // first line's mark of the seed (at distance 0) would stop
                // the second at its first step.
                const auto backward = trace(j, i, -1);
                const auto forward = trace(j, i, 1);
                for (const auto* line : {&backward, &forward}) {
                    if (*line) {
                        add_line(**line, *builder);
                    }
                }
            }
        }
        return curve;
    }

private:
    /// The line of NB_STEPS steps from the seed, if none of them fails.
    std::optional<TracedLine> trace(index_t seed,
                                    local_index_t direction,
                                    signed_index_t sign) const {
        TracedLine line;
        line.reserve(NB_STEPS + 1);
        line.push_back({solid_.point(seed), seed, direction, sign});
        for (index_t step = 0; step < NB_STEPS; ++step) {
            if (!advance(line)) {
                return std::nullopt;
            }
        }
        return line;
    }

    /// Appends the next point of the line; false if it lands on a vertex
    /// occupied for the matched direction index.
    bool advance(TracedLine& line) const {
        const auto last = line.back();
        const auto& frame = field_.frame(last.vertex);
        const auto position =
            last.position + frame.direction(last.direction) *
                                (static_cast<double>(last.sign) * step_);
        const auto nearest = search_.closest_neighbor(position);
        const FrameTransform<3> transform{frame, field_.frame(nearest)};
        const auto direction = transform.direction(last.direction);
        if (distances_[nearest][direction] < OCCUPIED_DISTANCE) {
            return false;
        }
        line.push_back({position, nearest, direction,
                        last.sign * transform.orientation(last.direction)});
        return true;
    }

    void add_line(const TracedLine& line, EdgedCurveBuilder<3>& builder) {
        index_t first{NO_ID};
        for (const auto& point : line) {
            const auto v = builder.create_point(point.position);
            if (first == NO_ID) {
                first = v;
            }
            mark_around(point);
        }
        for (index_t k = 0; k + 1 < line.size(); ++k) {
            builder.create_edge(first + k, first + k + 1);
        }
    }

    /// Lowers, for the point's direction index, the distance of every vertex
    /// within the radius of the point that is reached from the point's vertex
    /// through tetrahedra around vertices whose distance was lowered.
    void mark_around(const LinePoint& point) {
        std::vector<index_t> stack{point.vertex};
        while (!stack.empty()) {
            const auto m = stack.back();
            stack.pop_back();
            const auto distance =
                Vector<3>{solid_.point(m), point.position}.length();
            auto& marked = distances_[m][point.direction];
            if (distance > radius_ || distance >= marked) {
                continue;
            }
            marked = distance;
            for (const auto& around : solid_.polyhedra_around_vertex(m)) {
                for (const auto v :
                     solid_.polyhedron_vertices(around.polyhedron_id)) {
                    if (v != m) {
                        stack.push_back(v);
                    }
                }
            }
        }
    }

    const FrameField& field_;
    const TetrahedralSolid<3>& solid_;
    NNSearch<3> search_;
    std::vector<std::array<double, 3>> distances_;
    double step_{0.};
    double radius_{0.};
};

FieldLines::FieldLines(const FrameField& field)
    : impl_{std::make_unique<Impl>(field)} {}

// Not defaulted inline because Impl is incomplete in the header.
FieldLines::~FieldLines() = default;

std::unique_ptr<EdgedCurve<3>> FieldLines::compute_lines() {
    return impl_->compute_lines();
}

}  // namespace quarn
