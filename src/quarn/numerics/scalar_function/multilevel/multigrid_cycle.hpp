// SPDX-License-Identifier: MIT
// The multigrid cycle over a hierarchy of levels: Chebyshev smoothing
// before and after the coarse correction, a dense LDL^T solve on the
// coarsest level, and a second coarse cycle (W-cycle) in 3D.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "quarn/numerics/scalar_function/multilevel/finest_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// Coarse cycles per level: a W-cycle in 3D, where the coarse levels cost
/// little beside the finest (an eighth each) and it halves the iterations;
/// a V-cycle in 2D, where a quarter each is too much for what it saves.
template <index_t dimension>
constexpr index_t cycles_per_level() {
    return dimension == 2 ? 1 : 2;
}

/// The preconditioner M ~ N^-1 of the finest level. The levels (finest
/// first, as build_coarse_levels leaves them) and the finest operator, if
/// any, must outlive the object and keep their operators.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API MultigridCycle {
public:
    /// finest: the products of the finest level without its stencil, or
    /// null when it keeps its stencil.
    MultigridCycle(std::vector<Level<dimension>>& levels,
                   const FinestOperator<dimension>* finest);
    /// finest_product: y = N x on the unpadded vertices of the finest level,
    /// whose stencil is not read.
    using Product = std::function<void(const double*, double*)>;
    MultigridCycle(std::vector<Level<dimension>>& levels,
                   Product finest_product);
    ~MultigridCycle();
    MultigridCycle(const MultigridCycle&) = delete;
    MultigridCycle& operator=(const MultigridCycle&) = delete;

    /// Estimates the smoother's bounds on every level and factorizes the
    /// coarsest one.
    void set_up();

    /// y = N x on the unpadded vertices of level l.
    void apply(std::size_t level, const double* x, double* y) const;

    /// x = M b on the finest level: one cycle from zero. With b_dot_x, also
    /// stores b^T x there (summed in the last pass over x).
    void cycle(const double* b, double* x, double* b_dot_x = nullptr);

    /// Unknowns of the coarsest level, after set_up.
    index_t nb_coarsest_unknowns() const;

private:
    struct Coarsest;

    void cycle(std::size_t level, const double* b, double* x, double* b_dot_x);
    void factorize_coarsest();
    void solve_coarsest(const double* b, double* x);

    std::vector<Level<dimension>>& levels_;
    const FinestOperator<dimension>* finest_;
    Product finest_product_;
    std::unique_ptr<Coarsest> coarsest_;
};

}  // namespace internal
}  // namespace quarn
