// SPDX-License-Identifier: MIT
// An aggregation multigrid for the smoother's normal equations in the nine
// coefficients: its levels and its V-cycle.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <quarn/numerics/frame_field/internal/harmonic_system.hpp>

namespace quarn {
namespace internal {

/// Levels built by aggregating neighbouring vertices, then neighbouring
/// aggregates, until a few dozen are left. Every coarse node carries nine
/// coefficients. The first coarse level takes from a vertex only what the
/// vertex's alignment leaves free (the projector on its two free directions
/// at a vertex with one alignment, nothing at a vertex with several), so the
/// heavy penalties stay out of the coarse operators. Coarse operators are
/// Galerkin products, smoothed by damped block Jacobi; the coarsest level is
/// factorized. One V-cycle is a symmetric positive definite preconditioner,
/// the same on any number of threads.
class QUARN_NUMERICS_FRAME_FIELD_API HarmonicMultigrid {
public:
    HarmonicMultigrid(const HarmonicSystem& system,
                      const HarmonicBlockJacobi& smoother);
    ~HarmonicMultigrid();
    HarmonicMultigrid(const HarmonicMultigrid&) = delete;
    HarmonicMultigrid& operator=(const HarmonicMultigrid&) = delete;

    /// z = M^-1 r by one V-cycle from zero, nine coefficients per vertex in
    /// the system's order. Not to be called from two threads at once (the
    /// levels keep their work vectors).
    void apply(const std::vector<double>& r, std::vector<double>& z) const;

    /// Levels below the system's own, and their nodes.
    index_t nb_coarse_levels() const;
    index_t nb_nodes(index_t coarse_level) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace internal
}  // namespace quarn
