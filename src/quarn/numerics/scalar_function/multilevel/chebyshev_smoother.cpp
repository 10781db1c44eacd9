// SPDX-License-Identifier: MIT
// Chebyshev smoothing with its passes over the vectors fused: from zero, x
// is only written (and the residual is b itself until the first product),
// and the last two steps go into x at once, x += d + (a d + c D^-1 (r -
// N d)); the last pass may also sum b^T x for conjugate gradient.
#include "quarn/numerics/scalar_function/multilevel/chebyshev_smoother.hpp"

#include <cmath>
#include <utility>
#include <vector>

namespace quarn {
namespace internal {

template <index_t dimension>
double chebyshev_error_bound() {
    const double range = smoothing_range<dimension>();
    const double sigma = (range + 1.) / (range - 1.);
    // T_k(sigma) by its recurrence.
    double previous{1.};
    double current{sigma};
    for (index_t k = 1; k < smoothing_degree<dimension>(); ++k) {
        const double next = 2. * sigma * current - previous;
        previous = current;
        current = next;
    }
    return 1. / current;
}

template <index_t dimension>
void estimate_spectrum(Level<dimension>& level, LevelProduct product) {
    std::vector<double> v(level.nb_values(), 0.);
    std::vector<double> w(level.nb_values(), 0.);
    level.for_each_value([&](std::size_t s, const auto& vertex) {
        if (level.inverse_diagonal[s] > 0.) {
            // Close to the checkerboard, where the largest eigenvalues of
            // such operators lie, with every frequency present.
            index_t parity{0};
            for (index_t axis = 0; axis < dimension; ++axis) {
                parity += vertex[axis];
            }
            v[s] = (parity % 2 == 0 ? 1. : -1.) +
                   0.25 * std::sin(static_cast<double>(s) * 0.7071);
        }
    });
    double estimate{1.};
    double norm_v = std::sqrt(fixed_order_sum(
        level.nb_values(), [&](std::size_t i) { return v[i] * v[i]; }));
    for (index_t iteration = 0; iteration < POWER_ITERATIONS; ++iteration) {
        product(v.data(), w.data());
        // w = D^-1 N v and its norm in one pass (zero on the padding, where
        // the inverse diagonal is zero).
        const double norm_w =
            std::sqrt(fixed_order_sum(level.nb_values(), [&](std::size_t i) {
                w[i] *= level.inverse_diagonal[i];
                return w[i] * w[i];
            }));
        if (norm_w == 0. || norm_v == 0.) {
            break;
        }
        estimate = norm_w / norm_v;
        // The next vector is w itself, unscaled: a handful of products with
        // D^-1 N, whose norm is a few units, cannot overflow.
        std::swap(v, w);
        norm_v = norm_w;
    }
    level.upper = UPPER_MARGIN * estimate;
    level.lower = level.upper / smoothing_range<dimension>();
}

template <index_t dimension>
void smooth(Level<dimension>& level,
            LevelProduct product,
            const double* b,
            double* x,
            bool is_zero,
            double* b_dot_x) {
    constexpr index_t degree = smoothing_degree<dimension>();
    double* r = level.r.data();
    double* d = level.d.data();
    double* q = level.q.data();
    const double* inverse = level.inverse_diagonal.data();
    const double theta = 0.5 * (level.upper + level.lower);
    const double delta = 0.5 * (level.upper - level.lower);
    const double sigma = theta / delta;
    double rho = 1. / sigma;
    // The residual before the next product: b from zero, else r.
    const double* residual = r;
    if (is_zero) {
        if (degree == 1) {
            level.for_each_value([&](std::size_t s, const auto&) {
                x[s] = inverse[s] * b[s] / theta;
            });
            if (b_dot_x != nullptr) {
                *b_dot_x = level.sum_over_values(
                    [&](std::size_t s) { return b[s] * x[s]; });
            }
            return;
        }
        level.for_each_value([&](std::size_t s, const auto&) {
            d[s] = inverse[s] * b[s] / theta;
        });
        residual = b;
    } else {
        product(x, q);
        level.for_each_value([&](std::size_t s, const auto&) {
            r[s] = b[s] - q[s];
            d[s] = inverse[s] * r[s] / theta;
        });
    }
    // The last pass over x also sums b . x when it is asked for.
    const auto last_pass = [&](const auto& add) {
        if (b_dot_x != nullptr) {
            *b_dot_x = level.sum_over_values(add);
        } else {
            level.for_each_value([&](std::size_t s, const auto&) { add(s); });
        }
    };
    // x is still zero while is_first.
    bool is_first{is_zero};
    for (index_t k = 0; k < degree; ++k) {
        if (k + 1 == degree) {
            const auto add = [&](std::size_t s) {
                x[s] += d[s];
                return b[s] * x[s];
            };
            last_pass(add);
            break;
        }
        product(d, q);
        const double next = 1. / (2. * sigma - rho);
        const double a = next * rho;
        const double c = 2. * next / delta;
        rho = next;
        if (k + 2 == degree) {
            const auto add = [&](std::size_t s) {
                const double step =
                    d[s] + a * d[s] + c * inverse[s] * (residual[s] - q[s]);
                x[s] = is_first ? step : x[s] + step;
                return b[s] * x[s];
            };
            last_pass(add);
            break;
        }
        level.for_each_value([&](std::size_t s, const auto&) {
            x[s] = is_first ? d[s] : x[s] + d[s];
            r[s] = residual[s] - q[s];
            d[s] = a * d[s] + c * inverse[s] * r[s];
        });
        residual = r;
        is_first = false;
    }
}

#define QUARN_INSTANTIATE_SMOOTHER(D)                                   \
    template QUARN_NUMERICS_SCALAR_FUNCTION_API double                  \
    chebyshev_error_bound<D>();                                         \
    template QUARN_NUMERICS_SCALAR_FUNCTION_API void estimate_spectrum( \
        Level<D>&, LevelProduct);                                       \
    template QUARN_NUMERICS_SCALAR_FUNCTION_API void smooth(            \
        Level<D>&, LevelProduct, const double*, double*, bool, double*);
QUARN_INSTANTIATE_SMOOTHER(2)
QUARN_INSTANTIATE_SMOOTHER(3)
#undef QUARN_INSTANTIATE_SMOOTHER

}  // namespace internal
}  // namespace quarn
