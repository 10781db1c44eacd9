// SPDX-License-Identifier: MIT
// The smoother of the multigrid cycle: Chebyshev-accelerated Jacobi over
// the upper part of the spectrum of D^-1 N, whose bounds a short power
// iteration estimates per level.
#pragma once

#include <absl/functional/function_ref.h>

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// Chebyshev steps (products with N) before and after the coarse
/// correction, and the range of eigenvalues they damp, [upper / range,
/// upper]. Measured on the benchmarks: in 3D one step (damped Jacobi) over
/// [upper / 3, upper] costs least in all; in 2D, where a product with the
/// operator is cheap beside the vector updates, two steps over
/// [upper / 10, upper] save a fifth of the iterations.
template <index_t dimension>
constexpr index_t smoothing_degree() {
    return dimension == 2 ? 2 : 1;
}
template <index_t dimension>
constexpr double smoothing_range() {
    return dimension == 2 ? 10. : 3.;
}
inline constexpr index_t POWER_ITERATIONS{6};
/// upper is the power-iteration estimate of the largest eigenvalue times
/// this margin.
inline constexpr double UPPER_MARGIN{1.1};

/// The factor by which one smoothing shrinks, in the energy norm, an error
/// made of eigenvectors of D^-1 N with eigenvalues in [lower, upper]:
/// 1 / T_k(sigma), T_k the Chebyshev polynomial of the degree and
/// sigma = (upper + lower) / (upper - lower). 0.503 in 2D, 0.5 in 3D.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API double chebyshev_error_bound();

/// y = N x on the unpadded vertices of a level.
using LevelProduct = absl::FunctionRef<void(const double*, double*)>;

/// Sets level.lower and level.upper from a power iteration on D^-1 N.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void estimate_spectrum(
    Level<dimension>& level, LevelProduct product);

/// Chebyshev iteration of N x = b preconditioned by the diagonal,
/// smoothing_degree products with N, from x (from zero, x not read, when
/// is_zero); uses the level's r, d and q. With b_dot_x, also stores b^T x
/// there.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void smooth(Level<dimension>& level,
                                               LevelProduct product,
                                               const double* b,
                                               double* x,
                                               bool is_zero,
                                               double* b_dot_x = nullptr);

}  // namespace internal
}  // namespace quarn
