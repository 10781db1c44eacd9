// SPDX-License-Identifier: MIT
// The direction of a model line at one of its mesh vertices, shared by the
// smoother, which aligns frames with it, and the quality report, which
// measures that alignment.
#pragma once

#include <optional>

#include <quarn/geometry/vector.hpp>
#include <quarn/model/line.hpp>

namespace quarn {
namespace internal {

/// Alternating sum of the edges around v (+ for the first, third... edge,
/// - for the others), made unit: the chord between the two neighbours of a
/// vertex inside the line, the edge's direction at an end. Nothing when the
/// sum vanishes (the neighbours coincide); its length is returned through
/// `length` for the caller's message.
inline std::optional<Vector<3>> line_tangent(const Line3D& line,
                                             index_t v,
                                             double* length = nullptr) {
    const auto& mesh = line.mesh();
    const auto& p = mesh.point(v);
    Vector<3> sum;
    double sign{1.};
    for (const auto& edge_vertex : mesh.edges_around_vertex(v)) {
        const auto other = mesh.edge_vertex(
            {edge_vertex.edge_id,
             static_cast<local_index_t>(1 - edge_vertex.vertex_id)});
        sum = sum + sign * Vector<3>{p, mesh.point(other)};
        sign = -sign;
    }
    const auto norm = sum.length();
    if (length) {
        *length = norm;
    }
    if (norm <= 1e-30) {
        return std::nullopt;
    }
    return sum / norm;
}

}  // namespace internal
}  // namespace quarn
