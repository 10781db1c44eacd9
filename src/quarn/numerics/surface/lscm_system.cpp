// SPDX-License-Identifier: MIT
// The parameter frame, the starting values and the triangle weights of the
// LSCM system, shared by the solves through LinearSolver and through the
// normal equations.
#include "lscm_system.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/basic_objects.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr double DEGENERATE_NORMAL_LENGTH = 1e-6;
constexpr double AXIS_COMPONENT_EPSILON = 1e-6;
// Keeps sin(arccos c) away from zero for flat triangles.
constexpr double MAX_COSINE = 0.999999;

}  // namespace

std::shared_ptr<VariableAttribute<Point<2>>> find_or_create_lscm_attribute(
    const TriangulatedSurface<3>& surface, absl::string_view attribute_name) {
    return surface.vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, Point<2>>(
            attribute_name, Point<2>{}, AttributeProperties{false, true, true});
}

LSCMPlaneAxes lscm_average_plane(const TriangulatedSurface<3>& surface) {
    Vector<3> normal_sum;
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
        if (const auto normal = surface.polygon_normal(t)) {
            normal_sum = normal_sum + *normal;
        }
    }
    if (!(normal_sum.length() > DEGENERATE_NORMAL_LENGTH)) {
        throw OpenQuarnException{
            "[LSCM::average_plane] All triangles are degenerated"};
    }
    const Plane plane{normal_sum, surface.point(0)};
    const auto& n = plane.normal();
    const auto& o = plane.origin();
    const auto d = plane.plane_constant();
    // A point q of the plane one unit away from the origin along two axes;
    // the third coordinate puts it on the plane.
    Point<3> q;
    for (local_index_t i = 0; i < 3; ++i) {
        if (!(std::fabs(n.value(i)) > AXIS_COMPONENT_EPSILON)) {
            continue;
        }
        const local_index_t j = (i + 1) % 3;
        const local_index_t k = (i + 2) % 3;
        q.set_value(j, o.value(j) + 1.);
        q.set_value(k, o.value(k) + 1.);
        q.set_value(i,
                    -(d + n.value(j) * q.value(j) + n.value(k) * q.value(k)) /
                        n.value(i));
        break;
    }
    const Vector<3> to_q{o, q};
    const Vector<3> u{to_q / to_q.length()};
    return {u, n.cross(u)};
}

// The weights are those of the Cauchy-Riemann equation of the linear map
// from the triangle's own frame to the parameter plane.
LSCMTriangleWeights lscm_triangle_weights(const TriangulatedSurface<3>& surface,
                                          index_t t) {
    const auto corners = surface.triangle(t);
    const Vector<3> e1{corners[0], corners[1]};
    const Vector<3> e2{corners[0], corners[2]};
    const auto l1 = e1.length();
    const auto l2 = e2.length();
    const auto c = std::clamp(e1.dot(e2) / (l2 * l1), -MAX_COSINE, MAX_COSINE);
    const std::array<double, 3> X{0., l1, c * l2};
    const std::array<double, 3> Y{0., 0., std::sin(std::acos(c)) * l2};
    const auto dT = X[1] * Y[2] - X[2] * Y[1] + X[0] * Y[1] - X[1] * Y[0] +
                    X[2] * Y[0] - X[0] * Y[2];
    const auto s = 1. / std::sqrt(dT);
    // A zero-length edge from the first corner makes the cosine and the
    // scale non-finite, which a solver would take without complaint and then
    // iterate on to its limit.
    if (!(l1 > 0.) || !(l2 > 0.) || !std::isfinite(c * l1 * l2) ||
        !std::isfinite(s)) {
        throw OpenQuarnException{
            "[LSCM::add_triangle_coefficients] Triangle ",
            t,
            " (first vertex ",
            surface.polygon_vertex({t, 0}),
            ") has a zero-length or non-finite edge from its first corner: "
            "lengths ",
            l1,
            " and ",
            l2};
    }
    LSCMTriangleWeights weights;
    weights.a = {(X[2] - X[1]) * s, (X[0] - X[2]) * s, (X[1] - X[0]) * s};
    weights.b = {(Y[2] - Y[1]) * s, (Y[0] - Y[2]) * s, (Y[1] - Y[0]) * s};
    for (local_index_t k = 0; k < 3; ++k) {
        weights.vertices[k] = surface.polygon_vertex({t, k});
    }
    return weights;
}

}  // namespace internal
}  // namespace quarn
