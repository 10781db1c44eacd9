// SPDX-License-Identifier: MIT
// Preconditioned conjugate gradient on the normal equations N x = c, with
// its stopping test on sqrt(r^T M r) relative to sqrt(c^T M c).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <quarn/basic/common.hpp>

#include "quarn/numerics/scalar_function/multilevel/grid_loops.hpp"

namespace quarn {
namespace internal {

struct ConjugateGradientResult {
    bool converged{false};
    index_t nb_iterations{0};
    /// sqrt(r^T M r) / sqrt(c^T M c) at the start and at the end.
    double initial_error{0.};
    double final_error{0.};
};

/// The work vectors of conjugate gradient, kept for their size.
struct ConjugateGradientVectors {
    std::vector<double> r, z, p, q;

    std::size_t nb_bytes() const {
        return sizeof(double) *
               (r.capacity() + z.capacity() + p.capacity() + q.capacity());
    }
};

/// Iterates from x until sqrt(r^T M r) <= tolerance sqrt(c^T M c) or
/// max_iterations. Problem provides size(), is_unknown(i) (false: the value
/// is held as it is, its right-hand side zeroed), apply(x, y) (y = N x)
/// and precondition(r, z) (z = M r, returns r^T z). Loops over the vectors
/// run in parallel; sums are taken in a fixed order.
template <typename Problem>
ConjugateGradientResult solve_by_conjugate_gradient(
    Problem& problem,
    double tolerance,
    index_t max_iterations,
    std::vector<double>& x,
    std::vector<double>& rhs,
    ConjugateGradientVectors& vectors) {
    ConjugateGradientResult result;
    const auto size = problem.size();
    auto& r = vectors.r;
    auto& z = vectors.z;
    auto& p = vectors.p;
    auto& q = vectors.q;
    r.assign(size, 0.);
    z.assign(size, 0.);
    p.assign(size, 0.);
    q.assign(size, 0.);
    for_each_index(size, [&](std::size_t i) {
        if (!problem.is_unknown(i)) {
            rhs[i] = 0.;
        }
    });
    // Reference: sqrt(c^T M c).
    const double reference =
        std::sqrt(std::fabs(problem.precondition(rhs.data(), z.data())));
    if (reference == 0.) {
        // A zero right-hand side: the solution is zero.
        for_each_index(size, [&](std::size_t i) {
            if (problem.is_unknown(i)) {
                x[i] = 0.;
            }
        });
        result.converged = true;
        return result;
    }
    // Values that are not solved for are kept aside.
    std::vector<double> held(size, 0.);
    for_each_index(size, [&](std::size_t i) {
        if (!problem.is_unknown(i)) {
            held[i] = x[i];
            x[i] = 0.;
        }
    });
    const bool starts_from_zero = fixed_order_sum(size, [&](std::size_t i) {
                                      return std::fabs(x[i]);
                                  }) == 0.;
    double rz = reference * reference;
    if (starts_from_zero) {
        // r = c, whose cycle is the reference's.
        r = rhs;
    } else {
        problem.apply(x.data(), q.data());
        for_each_index(size, [&](std::size_t i) {
            r[i] = problem.is_unknown(i) ? rhs[i] - q[i] : 0.;
        });
        rz = problem.precondition(r.data(), z.data());
    }
    result.initial_error = std::sqrt(std::fabs(rz)) / reference;
    result.final_error = result.initial_error;
    p = z;
    while (result.final_error > tolerance &&
           result.nb_iterations < max_iterations) {
        problem.apply(p.data(), q.data());
        const double curvature =
            fixed_order_sum(size, [&](std::size_t i) { return p[i] * q[i]; });
        if (!(curvature > 0.)) {
            break;
        }
        const double alpha = rz / curvature;
        for_each_index(size, [&](std::size_t i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        });
        const double next = problem.precondition(r.data(), z.data());
        ++result.nb_iterations;
        result.final_error = std::sqrt(std::fabs(next)) / reference;
        const double beta = next / rz;
        rz = next;
        for_each_index(size, [&](std::size_t i) { p[i] = z[i] + beta * p[i]; });
    }
    result.converged = result.final_error <= tolerance;
    for_each_index(size, [&](std::size_t i) {
        if (!problem.is_unknown(i)) {
            x[i] = held[i];
        }
    });
    return result;
}

}  // namespace internal
}  // namespace quarn
