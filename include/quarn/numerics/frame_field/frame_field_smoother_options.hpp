// SPDX-License-Identifier: MIT
// How a frame-field smoothing solves for the harmonic coefficients and
// projects them back to frames: methods, stopping rule and threads.
#pragma once

#include <string>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// The default options give the least-squares conjugate gradient and the
/// fixed-step projection; large fields solve much faster with
/// Method::preconditioned_conjugate_gradient and Projection::newton.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldSmootherOptions {
    enum class Method {
        /// LinearSolver on the tall system (two auxiliary unknowns per
        /// alignment): least-squares conjugate gradient, diagonal
        /// preconditioner, relative normal residual 1e-6. The preconditioner,
        /// tolerance and iteration cap below do not apply to it.
        least_squares_conjugate_gradient,
        /// Conjugate gradient on the normal equations of the nine
        /// coefficients, the auxiliary unknowns eliminated at each aligned
        /// vertex, never forming the matrix: products run on the solid's
        /// edges and the alignments' rank-two blocks, in parallel.
        preconditioned_conjugate_gradient
    };
    /// The preconditioner of the conjugate gradient.
    enum class Preconditioner {
        /// The exact inverse of each vertex's 9x9 diagonal block (the
        /// degree inside, plus the alignment's rank-two penalty at aligned
        /// vertices): no set-up, one pass per application.
        block_jacobi,
        /// One V-cycle of an aggregation multigrid: neighbouring vertices,
        /// then neighbouring aggregates, form the coarse levels (a vertex
        /// gives them only the directions its alignment leaves free),
        /// smoothed by damped block Jacobi. A set-up and about three passes
        /// per application, for iterations that grow little with the mesh.
        aggregation_multigrid
    };
    /// How solved coefficients become frames.
    enum class Projection {
        /// Ascent by steps of 0.1 times the gradient until it is below
        /// 0.001: hundreds of steps per vertex on curved models.
        gradient_ascent,
        /// Newton steps on the three rotation angles from the same start,
        /// limited to 0.25 radian and never decreasing the alignment, until
        /// the gradient is below 1e-10: a few steps per vertex.
        newton
    };

    /// Bounds that validate() enforces.
    static constexpr index_t MAX_ITERATION_CAP = 1000000;
    static constexpr index_t MAX_THREADS = 4096;

    Method method{Method::least_squares_conjugate_gradient};
    Preconditioner preconditioner{Preconditioner::block_jacobi};
    /// preconditioned_conjugate_gradient: stop when |f - K x| <= tolerance
    /// |f|, K x = f the normal equations of the nine coefficients. In
    /// (0, 1).
    double tolerance{1e-12};
    /// preconditioned_conjugate_gradient: iteration cap; 0 means 1000.
    index_t max_iterations{0};
    /// Threads of the whole smoothing (the parallel loops of both methods);
    /// 0 means every thread of the shared
    /// pool, 1 the calling thread only. The field does not depend on it.
    index_t nb_threads{0};
    Projection projection{Projection::gradient_ascent};

    /// Throws OpenQuarnException "[FrameFieldSmoother] ..." naming the first
    /// invalid field.
    void validate() const;

    /// "least_squares_conjugate_gradient" or
    /// "preconditioned_conjugate_gradient".
    static std::string method_name(Method method);
    /// "block_jacobi" or "aggregation_multigrid".
    static std::string preconditioner_name(Preconditioner preconditioner);
    /// "gradient_ascent" or "newton".
    static std::string projection_name(Projection projection);
};

}  // namespace quarn
