// SPDX-License-Identifier: MIT
// How a scalar-function computation solves its least-squares system: the
// solve method, its stopping rule, its threads, and the smoothing strength.
#pragma once

#include <cstdint>
#include <string>

#include <absl/strings/string_view.h>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {

/// The default options give the least-squares conjugate gradient with the
/// original curvature weights; set method to multilevel for large grids.
struct QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimizationOptions {
    enum class Method {
        /// LinearSolver: conjugate gradient on the tall system, diagonal
        /// preconditioner, relative normal residual 1e-6. The tolerance,
        /// iteration cap and threads below do not apply to it.
        least_squares_conjugate_gradient,
        /// Conjugate gradient on the normal equations, preconditioned by a
        /// geometric multigrid cycle over coarser grids; stops when the
        /// estimated relative energy-norm error is below the tolerance.
        multilevel
    };

    /// Which second derivatives the curvature rows drive towards zero.
    enum class CurvatureOperator {
        /// Second differences along the 4 (2D) or 13 (3D) lattice
        /// directions, axes and diagonals alike.
        directional,
        /// The full Hessian: second differences along the axes and mixed
        /// differences (u(+a+b) - u(+a-b) - u(-a+b) + u(-a-b)) / (4 h_a h_b)
        /// weighted by sqrt(2), so that the energy is the integral of the
        /// Hessian's squared norm. Plain front end only.
        full_hessian
    };

    Method method{Method::least_squares_conjugate_gradient};
    CurvatureOperator curvature_operator{CurvatureOperator::directional};
    /// Factor on the weight of the second differences along the grid axes,
    /// against the diagonal directions (directional operator) or the mixed
    /// derivatives (full Hessian). Above 1 the field bends less along the
    /// axes than across them. 1 keeps the original weights. Positive and
    /// finite.
    double axis_curvature_weight{1.};
    /// Whether each data point also gets its enlarged data row (the
    /// interpolation over the 2x2(x2) cells around its nearest vertex, at a
    /// third of its weight). false leaves the plain data row alone, which
    /// fits the data closer at small smoothing strengths.
    bool enlarged_data_rows{true};
    /// Multilevel only: stop when sqrt(r^T M r) <= tolerance x sqrt(c^T M c),
    /// r the normal residual, c the normal right-hand side and M the
    /// multigrid cycle, that is when the error of the field in the energy
    /// norm of the least-squares problem is about tolerance times the
    /// field's. In (0, 1).
    double tolerance{1e-6};
    /// Multilevel only: iteration cap; 0 means 500.
    index_t max_iterations{0};
    /// Multilevel only: worker threads; 0 means every thread of the shared pool
    /// (every core), 1 runs on the calling thread only.
    index_t nb_threads{0};
    /// Factor on the weight of the curvature rows (both methods): above 1
    /// gives a smoother field that honours the data less closely, below 1
    /// the reverse. 1 keeps the weights computed from the grid and the
    /// data. Positive and finite.
    double smoothing_strength{1.};
    /// Chooses the smoothing strength by k-fold cross-validation over the
    /// data points instead of using smoothing_strength: each trial strength
    /// is solved by the multilevel method on every fold, the one with the
    /// least held-out misfit is solved on all points with the method above.
    /// Needs positive weights and at least 2 x nb_cross_validation_folds
    /// data points. The trials are unit-free: scaling the coordinates and
    /// the grid gives the same choice.
    bool automatic_smoothing_strength{false};
    /// Folds of the cross-validation; at least 2.
    index_t nb_cross_validation_folds{5};
    /// Seed of the draw of the folds: the same seed gives the same folds,
    /// whatever the thread count.
    std::uint64_t cross_validation_seed{20261213};

    /// Throws OpenQuarnException "[FDMCurvatureMinimizationOptions] ..."
    /// naming the first invalid field.
    void validate() const;

    /// "least_squares_conjugate_gradient" or "multilevel".
    static std::string method_name(Method method);
    /// Inverse of method_name; throws OpenQuarnException for another name.
    static Method method_from_name(absl::string_view name);
};

}  // namespace quarn
