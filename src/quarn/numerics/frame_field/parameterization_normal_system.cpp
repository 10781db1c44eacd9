// SPDX-License-Identifier: MIT
// Block assembly of the parameterization's normal equations and their
// conjugate gradient, parallel over fixed chunks of block rows.
#include "quarn/numerics/frame_field/internal/parameterization_normal_system.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>

namespace quarn {
namespace internal {
namespace {

// Block rows per chunk: the unit of work of the parallel loops and of the
// partial sums, fixed so that sums are added in the same order on any
// number of threads.
constexpr std::size_t CHUNK = 1024;

using Sums = std::array<double, 2>;

// body(first, last) on the fixed chunks [k CHUNK, (k + 1) CHUNK) of [0, n),
// possibly at once; the two partial sums it returns are added in chunk order.
template <typename Body>
Sums chunked_sums(std::size_t n, const Body& body) {
    const auto nb_chunks = (n + CHUNK - 1) / CHUNK;
    std::vector<Sums> partial(nb_chunks, Sums{{0., 0.}});
    parallel_for_ranges(
        0, nb_chunks, 1, [&](std::size_t first, std::size_t last) {
            for (auto c = first; c < last; ++c) {
                partial[c] = body(c * CHUNK, std::min(n, (c + 1) * CHUNK));
            }
        });
    Sums total{{0., 0.}};
    for (const auto& sums : partial) {
        total[0] += sums[0];
        total[1] += sums[1];
    }
    return total;
}

// Blocks are row-major: {m00, m01, m10, m11}.
using Block = std::array<double, 4>;

// a^T b for the 2x2 blocks of two unknowns over the same two rows.
Block transpose_product(const Block& a, const Block& b) {
    return {{a[0] * b[0] + a[2] * b[2], a[0] * b[1] + a[2] * b[3],
             a[1] * b[0] + a[3] * b[2], a[1] * b[1] + a[3] * b[3]}};
}

Block transposed(const Block& a) { return {{a[0], a[2], a[1], a[3]}}; }

// The column bit of a complex block that acts on the conjugate.
constexpr index_t CONJUGATE = index_t{1} << 31;

// Whether the block multiplies by a + ib, [[a, -b], [b, a]], or by a + ib
// after conjugation, [[a, b], [b, -a]]; exact comparisons, since the rows
// of a block built from a rotation and a sign give exactly these forms.
bool is_complex(const Block& m) { return m[0] == m[3] && m[1] == -m[2]; }
bool is_conjugate_complex(const Block& m) {
    return m[0] == -m[3] && m[1] == m[2];
}

void add_to(Block& sum, const Block& term) {
    for (std::size_t i = 0; i < 4; ++i) {
        sum[i] += term[i];
    }
}

// A singular diagonal block (an unknown no row mentions) gets a zero
// inverse, so that its unknown keeps its starting value.
Block inverse(const Block& a) {
    const auto determinant = a[0] * a[3] - a[1] * a[2];
    const auto scale =
        std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(a[3]);
    if (!(std::fabs(determinant) > 1e-14 * scale * scale)) {
        return {{0., 0., 0., 0.}};
    }
    return {{a[3] / determinant, -a[1] / determinant, -a[2] / determinant,
             a[0] / determinant}};
}

}  // namespace

ParameterizationNormalSystem::ParameterizationNormalSystem(
    const std::vector<char>& locked, const std::vector<double>& values)
    : values_{values}, unknown_of_pair_(locked.size() / 2, NO_UNKNOWN) {
    for (index_t pair = 0; pair < unknown_of_pair_.size(); ++pair) {
        if (!locked[2 * pair]) {
            unknown_of_pair_[pair] =
                static_cast<index_t>(pair_of_unknown_.size());
            pair_of_unknown_.push_back(pair);
        }
    }
    diagonal_.assign(pair_of_unknown_.size(), Block{});
    rhs_.assign(2 * pair_of_unknown_.size(), 0.);
}

void ParameterizationNormalSystem::add(index_t row,
                                       index_t variable,
                                       double value) {
    const auto row_pair = row / 2;
    if (row_pair != current_row_pair_) {
        flush_pair();
        current_row_pair_ = row_pair;
    }
    const auto pair = variable / 2;
    std::size_t slot{0};
    if (current_pairs_[0] == NO_UNKNOWN || current_pairs_[0] == pair) {
        current_pairs_[0] = pair;
    } else if (current_pairs_[1] == NO_UNKNOWN || current_pairs_[1] == pair) {
        current_pairs_[1] = pair;
        slot = 1;
    } else {
        throw OpenQuarnException{
            "[FrameFieldParameterization::compute_parameterization] Rows ",
            2 * row_pair, " and ", 2 * row_pair + 1,
            " touch more than two complex unknowns"};
    }
    current_blocks_[slot][2 * (row % 2) + variable % 2] += value;
}

// The row pair's share of N and c: B_i^T B_j for its two unknowns i, j, and
// for a locked one the product with its locked values moved to the right.
void ParameterizationNormalSystem::flush_pair() {
    const auto p0 = current_pairs_[0];
    const auto p1 = current_pairs_[1];
    if (p0 != NO_UNKNOWN) {
        const auto& b0 = current_blocks_[0];
        const auto& b1 = current_blocks_[1];
        const auto u0 = unknown_of_pair_[p0];
        const auto u1 = p1 == NO_UNKNOWN ? NO_UNKNOWN : unknown_of_pair_[p1];
        if (u0 != NO_UNKNOWN) {
            add_to(diagonal_[u0], transpose_product(b0, b0));
        }
        if (p1 != NO_UNKNOWN) {
            if (u1 != NO_UNKNOWN) {
                add_to(diagonal_[u1], transpose_product(b1, b1));
            }
            const auto coupling = transpose_product(b0, b1);
            if (u0 != NO_UNKNOWN && u1 != NO_UNKNOWN) {
                couplings_.push_back({u0, u1, coupling});
            } else if (u0 != NO_UNKNOWN) {
                const auto x0 = values_[2 * p1];
                const auto x1 = values_[2 * p1 + 1];
                rhs_[2 * u0] -= coupling[0] * x0 + coupling[1] * x1;
                rhs_[2 * u0 + 1] -= coupling[2] * x0 + coupling[3] * x1;
            } else if (u1 != NO_UNKNOWN) {
                const auto x0 = values_[2 * p0];
                const auto x1 = values_[2 * p0 + 1];
                rhs_[2 * u1] -= coupling[0] * x0 + coupling[2] * x1;
                rhs_[2 * u1 + 1] -= coupling[1] * x0 + coupling[3] * x1;
            }
        }
    }
    current_pairs_ = {{NO_UNKNOWN, NO_UNKNOWN}};
    current_blocks_ = {};
}

// Each coupling lands in both block rows (transposed in the second), in the
// order the row pairs came, so the layout is the same on every run.
void ParameterizationNormalSystem::finish() {
    flush_pair();
    const auto n = pair_of_unknown_.size();
    row_offsets_.assign(n + 1, 0);
    for (const auto& coupling : couplings_) {
        ++row_offsets_[coupling.a + 1];
        ++row_offsets_[coupling.b + 1];
    }
    for (std::size_t u = 0; u < n; ++u) {
        row_offsets_[u + 1] += row_offsets_[u];
    }
    if (n >= CONJUGATE) {
        throw OpenQuarnException{
            "[FrameFieldParameterization::compute_parameterization] Too many "
            "unknowns for the normal equations: ",
            n};
    }
    columns_.resize(row_offsets_[n]);
    blocks_.resize(row_offsets_[n]);
    // Stores block m at position i as (m00, m10), marking the column when
    // the block acts on the conjugate.
    std::vector<std::uint32_t> next(row_offsets_.begin(),
                                    row_offsets_.end() - 1);
    const auto store = [&](index_t row, index_t column, const Block& m) {
        const auto i = next[row]++;
        if (is_complex(m)) {
            columns_[i] = column;
        } else if (is_conjugate_complex(m)) {
            columns_[i] = column | CONJUGATE;
        } else {
            throw OpenQuarnException{
                "[FrameFieldParameterization::compute_parameterization] The "
                "coupling of unknowns ",
                row, " and ", column,
                " is not a complex number of either one or its conjugate"};
        }
        blocks_[i] = {{m[0], m[2]}};
    };
    for (const auto& coupling : couplings_) {
        store(coupling.a, coupling.b, coupling.block);
        store(coupling.b, coupling.a, transposed(coupling.block));
    }
    couplings_ = {};
    inverse_diagonal_.resize(n);
    for (std::size_t u = 0; u < n; ++u) {
        inverse_diagonal_[u] = inverse(diagonal_[u]);
    }
}

double ParameterizationNormalSystem::multiply(const std::vector<double>& x,
                                              std::vector<double>& y) const {
    return chunked_sums(pair_of_unknown_.size(), [&](std::size_t first,
                                                     std::size_t last) {
        double dot{0.};
        for (auto u = first; u < last; ++u) {
            const auto& d = diagonal_[u];
            const auto x0 = x[2 * u];
            const auto x1 = x[2 * u + 1];
            auto y0 = d[0] * x0 + d[1] * x1;
            auto y1 = d[2] * x0 + d[3] * x1;
            for (auto i = row_offsets_[u]; i < row_offsets_[u + 1]; ++i) {
                // (a + ib) (xr + i t xi), t = -1 for the conjugate: a
                // sign instead of a branch.
                const auto& m = blocks_[i];
                const auto column = columns_[i];
                const auto c =
                    2 * static_cast<std::size_t>(column & ~CONJUGATE);
                const auto sign = 1. - static_cast<double>(column >> 31) * 2.;
                const auto xr = x[c];
                const auto xi = sign * x[c + 1];
                y0 += m[0] * xr - m[1] * xi;
                y1 += m[1] * xr + m[0] * xi;
            }
            y[2 * u] = y0;
            y[2 * u + 1] = y1;
            dot += x0 * y0 + x1 * y1;
        }
        return Sums{{dot, 0.}};
    })[0];
}

ParameterizationNormalSystem::Result ParameterizationNormalSystem::solve(
    double tolerance, index_t max_iterations) {
    const auto n = pair_of_unknown_.size();
    Result result;
    std::vector<double> x(2 * n);
    for (std::size_t u = 0; u < n; ++u) {
        x[2 * u] = values_[2 * pair_of_unknown_[u]];
        x[2 * u + 1] = values_[2 * pair_of_unknown_[u] + 1];
    }
    const auto rhs_norm2 =
        chunked_sums(n, [&](std::size_t first, std::size_t last) {
            double sum{0.};
            for (auto i = 2 * first; i < 2 * last; ++i) {
                sum += rhs_[i] * rhs_[i];
            }
            return Sums{{sum, 0.}};
        })[0];
    if (rhs_norm2 == 0.) {
        // The minimizer is x = 0, whatever the start.
        std::fill(x.begin(), x.end(), 0.);
        result.has_converged = true;
    } else {
        const auto threshold = tolerance * tolerance * rhs_norm2;
        std::vector<double> r(2 * n);
        std::vector<double> z(2 * n);
        std::vector<double> p(2 * n);
        std::vector<double> q(2 * n);
        multiply(x, q);
        // r = c - N x, z = M r, p = z; sums r . r and r . z.
        const auto apply_preconditioner = [this, &r, &z](std::size_t u) {
            const auto& m = inverse_diagonal_[u];
            z[2 * u] = m[0] * r[2 * u] + m[1] * r[2 * u + 1];
            z[2 * u + 1] = m[2] * r[2 * u] + m[3] * r[2 * u + 1];
        };
        auto sums = chunked_sums(n, [&](std::size_t first, std::size_t last) {
            Sums partial{{0., 0.}};
            for (auto u = first; u < last; ++u) {
                for (auto i = 2 * u; i < 2 * u + 2; ++i) {
                    r[i] = rhs_[i] - q[i];
                }
                apply_preconditioner(u);
                for (auto i = 2 * u; i < 2 * u + 2; ++i) {
                    p[i] = z[i];
                    partial[0] += r[i] * r[i];
                    partial[1] += r[i] * z[i];
                }
            }
            return partial;
        });
        auto residual_norm2 = sums[0];
        auto rz = sums[1];
        while (residual_norm2 >= threshold &&
               result.nb_iterations < max_iterations) {
            const auto pq = multiply(p, q);
            if (!(pq > 0.)) {
                // N is positive semi-definite: p is in its null space and the
                // iterations cannot go further.
                break;
            }
            const auto alpha = rz / pq;
            sums = chunked_sums(n, [&](std::size_t first, std::size_t last) {
                Sums partial{{0., 0.}};
                for (auto u = first; u < last; ++u) {
                    for (auto i = 2 * u; i < 2 * u + 2; ++i) {
                        x[i] += alpha * p[i];
                        r[i] -= alpha * q[i];
                    }
                    apply_preconditioner(u);
                    for (auto i = 2 * u; i < 2 * u + 2; ++i) {
                        partial[0] += r[i] * r[i];
                        partial[1] += r[i] * z[i];
                    }
                }
                return partial;
            });
            ++result.nb_iterations;
            residual_norm2 = sums[0];
            const auto beta = sums[1] / rz;
            rz = sums[1];
            if (residual_norm2 < threshold) {
                break;
            }
            parallel_for_ranges(
                0, (n + CHUNK - 1) / CHUNK, 1,
                [&](std::size_t first_chunk, std::size_t last_chunk) {
                    const auto last = std::min(2 * n, 2 * last_chunk * CHUNK);
                    for (auto i = 2 * first_chunk * CHUNK; i < last; ++i) {
                        p[i] = z[i] + beta * p[i];
                    }
                });
        }
        result.has_converged = residual_norm2 < threshold;
        result.relative_residual = std::sqrt(residual_norm2 / rhs_norm2);
    }
    for (std::size_t u = 0; u < n; ++u) {
        values_[2 * pair_of_unknown_[u]] = x[2 * u];
        values_[2 * pair_of_unknown_[u] + 1] = x[2 * u + 1];
    }
    return result;
}

}  // namespace internal
}  // namespace quarn
