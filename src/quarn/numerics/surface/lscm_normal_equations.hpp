// SPDX-License-Identifier: MIT
// The LSCM system solved through its normal equations, with one complex
// unknown per free vertex: by sparse Cholesky or by conjugate gradient.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/surface/lscm_parameterization.hpp>

namespace quarn {
namespace internal {

/// compute_LSCM_parameterization with options.
LSCMSummary solve_lscm_normal_equations(const TriangulatedSurface<3>& surface,
                                        absl::string_view attribute_name,
                                        const LSCMOptions& options);

}  // namespace internal
}  // namespace quarn
