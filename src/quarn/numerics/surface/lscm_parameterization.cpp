// LSCM: one complex conformality equation per triangle, written in the
// triangle's own 2D frame, solved in least squares with two vertices pinned.
#include "quarn/numerics/surface/lscm_parameterization.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/vector.hpp>
#include <quarn/numerics/core/linear_solver.hpp>

namespace quarn {
namespace {

constexpr double DEGENERATE_NORMAL_LENGTH = 1e-6;
constexpr double AXIS_COMPONENT_EPSILON = 1e-6;
// Keeps sin(arccos c) away from zero for flat triangles.
constexpr double MAX_COSINE = 0.999999;

/// The parameter frame: u and w span the average plane of the surface.
struct PlaneAxes {
    Vector<3> u;
    Vector<3> w;
};

/// The extreme projected values and the first vertex reaching each.
struct Extent {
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

class LSCM {
public:
    LSCM(const TriangulatedSurface<3>& surface,
         absl::string_view attribute_name)
        : surface_(surface),
          attribute_{surface.vertex_attribute_manager()
                         .find_or_create_attribute<VariableAttribute, Point<2>>(
                             attribute_name,
                             Point<2>{},
                             AttributeProperties{false, true, true})},
          solver_{2 * surface.nb_vertices()} {}

    void compute() {
        const auto axes = average_plane();
        pin_extreme_vertices(axes);
        solver_.create_system(2 * surface_.nb_polygons());
        for (index_t t = 0; t < surface_.nb_polygons(); ++t) {
            add_triangle_coefficients(t);
        }
        solver_.solve();
        Logger::log_debug("[LSCM] Solver iterations: ",
                          solver_.nb_iterations());
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            attribute_->set_value(v, Point<2>{{solver_.variable(2 * v),
                                               solver_.variable(2 * v + 1)}});
        }
    }

private:
    PlaneAxes average_plane() const {
        Vector<3> normal_sum;
        for (index_t t = 0; t < surface_.nb_polygons(); ++t) {
            if (const auto normal = surface_.polygon_normal(t)) {
                normal_sum = normal_sum + *normal;
            }
        }
        if (!(normal_sum.length() > DEGENERATE_NORMAL_LENGTH)) {
            throw OpenQuarnException{
                "[LSCM::average_plane] All triangles are degenerated"};
        }
        const Plane plane{normal_sum, surface_.point(0)};
        const auto& n = plane.normal();
        const auto& o = plane.origin();
        const auto d = plane.plane_constant();
        // A point q of the plane one unit away from the origin along two
        // axes; the third coordinate puts it on the plane.
        Point<3> q;
        for (local_index_t i = 0; i < 3; ++i) {
            if (!(std::fabs(n.value(i)) > AXIS_COMPONENT_EPSILON)) {
                continue;
            }
            const local_index_t j = (i + 1) % 3;
            const local_index_t k = (i + 2) % 3;
            q.set_value(j, o.value(j) + 1.);
            q.set_value(k, o.value(k) + 1.);
            q.set_value(
                i, -(d + n.value(j) * q.value(j) + n.value(k) * q.value(k)) /
                       n.value(i));
            break;
        }
        const Vector<3> to_q{o, q};
        const Vector<3> u{to_q / to_q.length()};
        return {u, n.cross(u)};
    }

    void pin_extreme_vertices(const PlaneAxes& axes) {
        Extent x_extent;
        Extent y_extent;
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            const Vector<3> position{surface_.point(v)};
            const auto x = position.dot(axes.u);
            const auto y = position.dot(axes.w);
            solver_.set_variable(2 * v, x);
            solver_.set_variable(2 * v + 1, y);
            x_extent.add(x, v);
            y_extent.add(y, v);
        }
        const auto& pinned =
            x_extent.span() > y_extent.span() ? x_extent : y_extent;
        for (const auto v : {pinned.min_vertex, pinned.max_vertex}) {
            solver_.lock_variable(2 * v);
            solver_.lock_variable(2 * v + 1);
        }
    }

    // Rows 2t and 2t + 1 are the real and imaginary parts of
    // sum_k (a_k + i b_k)(U_k + i V_k) = 0, the Cauchy-Riemann equation of
    // the linear map from the triangle's own frame to the parameter plane.
    void add_triangle_coefficients(index_t t) {
        const auto corners = surface_.triangle(t);
        const Vector<3> e1{corners[0], corners[1]};
        const Vector<3> e2{corners[0], corners[2]};
        const auto l1 = e1.length();
        const auto l2 = e2.length();
        const auto c =
            std::clamp(e1.dot(e2) / (l2 * l1), -MAX_COSINE, MAX_COSINE);
        const std::array<double, 3> X{0., l1, c * l2};
        const std::array<double, 3> Y{0., 0., std::sin(std::acos(c)) * l2};
        const auto dT = X[1] * Y[2] - X[2] * Y[1] + X[0] * Y[1] - X[1] * Y[0] +
                        X[2] * Y[0] - X[0] * Y[2];
        const auto s = 1. / std::sqrt(dT);
        // A zero-length edge from the first corner makes the cosine and the
        // scale non-finite, which the solver would take without complaint
        // and then iterate on to its limit.
        if (!(l1 > 0.) || !(l2 > 0.) || !std::isfinite(c * l1 * l2) ||
            !std::isfinite(s)) {
            throw OpenQuarnException{
                "[LSCM::add_triangle_coefficients] Triangle ",
                t,
                " (first vertex ",
                surface_.polygon_vertex({t, 0}),
                ") has a zero-length or non-finite edge from its first "
                "corner: lengths ",
                l1,
                " and ",
                l2};
        }
        const std::array<double, 3> a{(X[2] - X[1]) * s, (X[0] - X[2]) * s,
                                      (X[1] - X[0]) * s};
        const std::array<double, 3> b{(Y[2] - Y[1]) * s, (Y[0] - Y[2]) * s,
                                      (Y[1] - Y[0]) * s};
        const auto real_row = 2 * t;
        const auto imaginary_row = 2 * t + 1;
        for (local_index_t k = 0; k < 3; ++k) {
            const auto v = surface_.polygon_vertex({t, k});
            solver_.add_coefficient({real_row, 2 * v, a[k]});
            solver_.add_coefficient({real_row, 2 * v + 1, -b[k]});
            solver_.add_coefficient({imaginary_row, 2 * v, b[k]});
            solver_.add_coefficient({imaginary_row, 2 * v + 1, a[k]});
        }
    }

    const TriangulatedSurface<3>& surface_;
    std::shared_ptr<VariableAttribute<Point<2>>> attribute_;
    LinearSolver solver_;
};

}  // namespace

void compute_LSCM_parameterization(const TriangulatedSurface<3>& surface,
                                   absl::string_view attribute_name) {
    LSCM lscm{surface, attribute_name};
    lscm.compute();
}

}  // namespace quarn
