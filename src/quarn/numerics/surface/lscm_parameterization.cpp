// SPDX-License-Identifier: MIT
// LSCM: one complex conformality equation per triangle, written in the
// triangle's own 2D frame, solved in least squares with two vertices pinned,
// through LinearSolver or, with options, through the normal equations.
#include "quarn/numerics/surface/lscm_parameterization.hpp"

#include <memory>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/numerics/core/linear_solver.hpp>

#include "lscm_normal_equations.hpp"
#include "lscm_system.hpp"

namespace quarn {
namespace {

// Solves the LSCM least-squares system through LinearSolver with two real unknowns per vertex, U
// at index 2v and V at 2v + 1, and writes each vertex's solved pair into the output attribute.
class LSCM {
public:
    // The output attribute is found or created here, before compute runs, so it is already on the
    // surface's vertex attributes if compute later throws on a degenerate surface.
    LSCM(const TriangulatedSurface<3>& surface,
         absl::string_view attribute_name)
        : surface_(surface),
          attribute_{
              internal::find_or_create_lscm_attribute(surface, attribute_name)},
          solver_{2 * surface.nb_vertices()} {}

    // Seeds every unknown with its projection on the average plane, locks the two pinned vertices,
    // adds two rows per triangle, solves, then copies each (U, V) pair back; the frame and weights
    // throw before solve on degenerate input.
    void compute() {
        const auto axes = internal::lscm_average_plane(surface_);
        pin_extreme_vertices(axes);
        // Two rows per triangle, for example 4 triangles give 8 rows over 2 * nb_vertices
        // unknowns.
        solver_.create_system(2 * surface_.nb_polygons());
        for (index_t t = 0; t < surface_.nb_polygons(); ++t) {
            add_triangle_coefficients(t);
        }
        // The locked unknowns keep the projected values set in pin_extreme_vertices, which fix the
        // translation, rotation and scale of the conformal map.
        solver_.solve();
        Logger::log_debug("[LSCM] Solver iterations: ",
                          solver_.nb_iterations());
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            attribute_->set_value(v, Point<2>{{solver_.variable(2 * v),
                                               solver_.variable(2 * v + 1)}});
        }
    }

private:
    // Every vertex, not only the pinned pair, receives its projection as a starting value through
    // the visitor; only the two extremes along the axis of longer span are locked.
    void pin_extreme_vertices(const internal::LSCMPlaneAxes& axes) {
        const auto pinned = internal::lscm_project_vertices(
            surface_, axes, [this](index_t v, double x, double y) {
                solver_.set_variable(2 * v, x);
                solver_.set_variable(2 * v + 1, y);
            });
        // When all projections are equal, both extents report vertex 0 and the same pair of
        // unknowns is locked twice.
        for (const auto v : {pinned.first, pinned.second}) {
            solver_.lock_variable(2 * v);
            solver_.lock_variable(2 * v + 1);
        }
    }

    // Rows 2t and 2t + 1 are the real and imaginary parts of
    // sum_k (a_k + i b_k)(U_k + i V_k) = 0.
    void add_triangle_coefficients(index_t t) {
        const auto weights = internal::lscm_triangle_weights(surface_, t);
        const auto real_row = 2 * t;
        const auto imaginary_row = 2 * t + 1;
        for (local_index_t k = 0; k < 3; ++k) {
            const auto v = weights.vertices[k];
            const auto a = weights.a[k];
            const auto b = weights.b[k];
            // (a + i b)(U + i V) = (aU - bV) + i(bU + aV), hence a and -b on the real row and b
            // and a on the imaginary row.
            solver_.add_coefficient({real_row, 2 * v, a});
            solver_.add_coefficient({real_row, 2 * v + 1, -b});
            solver_.add_coefficient({imaginary_row, 2 * v, b});
            solver_.add_coefficient({imaginary_row, 2 * v + 1, a});
        }
    }

    // Held by reference: the surface must outlive this object.
    const TriangulatedSurface<3>& surface_;
    std::shared_ptr<VariableAttribute<Point<2>>> attribute_;
    LinearSolver solver_;
};

}  // namespace

// Uses the LinearSolver path with its default settings and returns nothing.
void compute_LSCM_parameterization(const TriangulatedSurface<3>& surface,
                                   absl::string_view attribute_name) {
    LSCM lscm{surface, attribute_name};
    lscm.compute();
}

// Unlike the overload without options, this one solves through the normal equations and returns
// their summary.
LSCMSummary compute_LSCM_parameterization(const TriangulatedSurface<3>& surface,
                                          absl::string_view attribute_name,
                                          const LSCMOptions& options) {
    return internal::solve_lscm_normal_equations(surface, attribute_name,
                                                 options);
}

}  // namespace quarn
