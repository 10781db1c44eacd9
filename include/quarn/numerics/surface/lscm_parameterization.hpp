// SPDX-License-Identifier: MIT
// Least-squares conformal parameterization (LSCM) of a triangulated 3D
// surface: a 2D position per vertex, stored in a vertex attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/surface/numerics_surface_export.hpp>

namespace quarn {

/// Writes the least-squares conformal map of the surface into the Point<2>
/// vertex attribute attribute_name (found or created). Throws
/// OpenQuarnException when the normals cancel out ("[LSCM::average_plane]
/// All triangles are degenerated"), for a triangle with a zero-length edge
/// from its first corner, or when the solver fails.
QUARN_NUMERICS_SURFACE_API void compute_LSCM_parameterization(
    const TriangulatedSurface<3>& surface, absl::string_view attribute_name);

/// How the overload taking options solves the LSCM system. Both methods
/// solve the same least-squares problem as the two-argument call (same
/// equations, same two pinned vertices) through its normal equations, written
/// with one complex unknown per vertex.
struct LSCMOptions {
    enum struct Method : std::uint8_t {
        /// Sparse Cholesky factorization with a fill-reducing ordering
        /// (SuiteSparse CHOLMOD's supernodal one when the library was built
        /// with it, else Eigen's simplicial LDL^T under approximate minimum
        /// degree), then iterative refinement until the tolerance is met.
        /// Much faster from about 10^4 triangles on; needs a connected
        /// surface.
        sparse_cholesky = 0,
        /// Conjugate gradient with a diagonal preconditioner, started from
        /// the projection onto the average plane, like the two-argument
        /// call. Little memory; any surface.
        conjugate_gradient = 1
    };

    Method method{Method::sparse_cholesky};
    /// Relative residual of the normal equations to reach,
    /// |A^T (b - A x)| / |A^T b|, in (0, 1). The two-argument call uses 1e-6.
    double tolerance{1e-6};
    /// conjugate_gradient: iteration cap, 0 for 10 x the number of real
    /// variables (two per vertex), the two-argument call's cap.
    /// sparse_cholesky: cap on the solves with the factor (the first solve
    /// and the refinement steps), 0 for 3.
    index_t max_iterations{0};
    /// Threads for the assembly: 0 for every thread of the shared pool, 1 to
    /// stay on the calling thread. The solves run on the calling thread, and
    /// so does the factorization, except for the parts that CHOLMOD runs on
    /// its own OpenMP threads (OMP_NUM_THREADS sets how many).
    index_t nb_threads{0};
};

/// What a compute_LSCM_parameterization call with options did.
struct LSCMSummary {
    LSCMOptions::Method method{LSCMOptions::Method::sparse_cholesky};
    /// Complex unknowns: the vertices of triangles, less the two pinned ones.
    index_t nb_unknowns{0};
    /// Conjugate-gradient iterations, or solves with the factor.
    index_t nb_iterations{0};
    /// Relative residual of the normal equations reached.
    double relative_residual{0.};
    /// The factorization used: "CHOLMOD supernodal LL^T" when the library
    /// was built with SuiteSparse CHOLMOD, "Eigen simplicial LDL^T"
    /// otherwise; empty for conjugate_gradient.
    std::string factorization;
    /// Non-zero entries of the factor L (0 for conjugate_gradient).
    std::size_t nb_factor_nonzeros{0};
    /// Wall-clock seconds: building the normal equations, ordering and
    /// factorizing (0 for conjugate_gradient), solving, and the whole call.
    double assembly_seconds{0.};
    double factorization_seconds{0.};
    double solve_seconds{0.};
    double total_seconds{0.};
};

/// The same parameterization as the two-argument call, solved as the options
/// say; writes the same attribute and returns what the solve did. Vertices
/// of no triangle keep their projection onto the average plane, as they do
/// with the two-argument call. Throws OpenQuarnException on invalid options
/// ("[compute_LSCM_parameterization] ..."), on the two-argument call's
/// errors, when sparse_cholesky meets a surface made of several pieces or a
/// failed factorization, and when the tolerance is not met within
/// max_iterations. Attribute values are written only after a successful
/// solve.
QUARN_NUMERICS_SURFACE_API LSCMSummary
compute_LSCM_parameterization(const TriangulatedSurface<3>& surface,
                              absl::string_view attribute_name,
                              const LSCMOptions& options);

}  // namespace quarn
