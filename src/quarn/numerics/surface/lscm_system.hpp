// SPDX-License-Identifier: MIT
// The pieces of the LSCM system that every solve shares: the parameter frame
// of the average plane, the starting values and pinned vertices, and the
// complex weights of each triangle's conformality equation.
#pragma once

#include <array>
#include <limits>
#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/geometry/vector.hpp>
#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {
template <typename T>
class VariableAttribute;

namespace internal {

/// The parameter frame: u and w span the average plane of the surface.
struct LSCMPlaneAxes {
    Vector<3> u;
    Vector<3> w;
};

/// The two pinned vertices, in pinning order.
struct LSCMPinnedVertices {
    index_t first;
    index_t second;
};

/// Triangle t's equation sum_k (a_k + i b_k)(U_k + i V_k) = 0 over the
/// parameters (U_k, V_k) of its corner vertices.
struct LSCMTriangleWeights {
    std::array<index_t, 3> vertices;
    std::array<double, 3> a;
    std::array<double, 3> b;
};

/// The Point<2> output attribute, found or created with the default point
/// and the properties (false, true, true).
std::shared_ptr<VariableAttribute<Point<2>>> find_or_create_lscm_attribute(
    const TriangulatedSurface<3>& surface, absl::string_view attribute_name);

/// Axes of the plane through vertex 0 normal to the sum of the polygon
/// normals. Throws "[LSCM::average_plane] All triangles are degenerated"
/// when that sum is not longer than 1e-6.
LSCMPlaneAxes lscm_average_plane(const TriangulatedSurface<3>& surface);

/// Calls visit(v, x, y) with the projection of every vertex onto the axes,
/// in index order, and returns the first vertices of smallest and largest
/// projection along the axis of longer span (the second on equal spans).
template <typename Visitor>
LSCMPinnedVertices lscm_project_vertices(const TriangulatedSurface<3>& surface,
                                         const LSCMPlaneAxes& axes,
                                         Visitor&& visit);

/// The weights of triangle t. Throws "[LSCM::add_triangle_coefficients]
/// Triangle ..." when an edge from its first corner has zero length or the
/// weights are not finite.
LSCMTriangleWeights lscm_triangle_weights(const TriangulatedSurface<3>& surface,
                                          index_t t);

/// The extreme projected values and the first vertex reaching each.
struct LSCMExtent {
    double min{std::numeric_limits<double>::max()};
    double max{-std::numeric_limits<double>::max()};
    index_t min_vertex{0};
    index_t max_vertex{0};

    void add(double value, index_t v) {
        if (value < min) {
            min = value;
            min_vertex = v;
        }
        if (value > max) {
            max = value;
            max_vertex = v;
        }
    }
    double span() const { return max - min; }
};

template <typename Visitor>
LSCMPinnedVertices lscm_project_vertices(const TriangulatedSurface<3>& surface,
                                         const LSCMPlaneAxes& axes,
                                         Visitor&& visit) {
    LSCMExtent x_extent;
    LSCMExtent y_extent;
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
        // The absolute position is projected, not its offset from the
        // plane's origin.
        const Vector<3> position{surface.point(v)};
        const auto x = position.dot(axes.u);
        const auto y = position.dot(axes.w);
        visit(v, x, y);
        x_extent.add(x, v);
        y_extent.add(y, v);
    }
    const auto& pinned =
        x_extent.span() > y_extent.span() ? x_extent : y_extent;
    return {pinned.min_vertex, pinned.max_vertex};
}

}  // namespace internal
}  // namespace quarn
