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
    // A rotation's block and a sign's block both give B^T B = I exactly
    // (cos sin - sin cos cancels, the two squares add in either order), so
    // every diagonal block is a multiple of the identity: kept as that
    // number. An unknown no row mentions gets a zero inverse and keeps its
    // starting value.
    scales_.resize(n);
    inverse_scales_.resize(n);
    for (std::size_t u = 0; u < n; ++u) {
        const auto& d = diagonal_[u];
        if (d[1] != 0. || d[2] != 0. || d[0] != d[3]) {
            throw OpenQuarnException{
                "[FrameFieldParameterization::compute_parameterization] The "
                "diagonal block of unknown ",
                u, " is not a multiple of the identity"};
        }
        scales_[u] = d[0];
        inverse_scales_[u] = d[0] > 0. ? 1. / d[0] : 0.;
    }
    diagonal_ = {};
    build_coarse_space();
}

namespace {

// The 2x2 block of multiplying by t = (real, imaginary), after conjugation
// if asked.
Block complex_block(const std::array<double, 2>& t, bool conjugate) {
    return conjugate ? Block{{t[0], t[1], t[1], -t[0]}}
                     : Block{{t[0], -t[1], t[1], t[0]}};
}

Block product(const Block& a, const Block& b) {
    return {{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
             a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]}};
}

// In-place lower Cholesky factor of the dense symmetric matrix (row-major,
// lower triangle read); false when a pivot is not clearly positive.
bool cholesky(std::vector<double>& a, std::size_t m) {
    double largest{0.};
    for (std::size_t i = 0; i < m; ++i) {
        largest = std::max(largest, a[i * m + i]);
    }
    for (std::size_t j = 0; j < m; ++j) {
        auto pivot = a[j * m + j];
        for (std::size_t k = 0; k < j; ++k) {
            pivot -= a[j * m + k] * a[j * m + k];
        }
        if (!(pivot > 1e-12 * largest)) {
            return false;
        }
        pivot = std::sqrt(pivot);
        a[j * m + j] = pivot;
        for (std::size_t i = j + 1; i < m; ++i) {
            auto value = a[i * m + j];
            for (std::size_t k = 0; k < j; ++k) {
                value -= a[i * m + k] * a[j * m + k];
            }
            a[i * m + j] = value / pivot;
        }
    }
    return true;
}

}  // namespace

// Aggregates grow breadth-first from the lowest unaggregated unknown up to
// the target size. A member reached from u through the block N_vu
// gets the transport -N_vu T_u, normalized: the rows say z_v = -N_vu z_u
// where the field is smooth, so P, whose column pair of an aggregate holds
// the members' transports, spans the errors that diagonal scaling damps
// slowest. The coarse matrix P^T N P is small and dense.
void ParameterizationNormalSystem::build_coarse_space() {
    const auto n = pair_of_unknown_.size();
    aggregate_of_.assign(n, NO_UNKNOWN);
    transports_.assign(n, {{1., 0.}});
    transport_conjugates_.assign(n, 0);
    nb_aggregates_ = 0;
    // The transport of v reached from u through entry i of row u.
    const auto carry = [this](index_t u, std::uint32_t i,
                              std::array<double, 2>& carried) {
        // Row u holds N_uv = w (on the conjugate or not); N_vu is its
        // transpose: conj(w) for a plain product, w itself for one on the
        // conjugate.
        const bool conjugate = (columns_[i] & CONJUGATE) != 0;
        const auto& w = blocks_[i];
        const std::array<double, 2> w_vu{{w[0], conjugate ? w[1] : -w[1]}};
        const auto& t = transports_[u];
        const std::array<double, 2> t_in{{t[0], conjugate ? -t[1] : t[1]}};
        carried = {{-(w_vu[0] * t_in[0] - w_vu[1] * t_in[1]),
                    -(w_vu[0] * t_in[1] + w_vu[1] * t_in[0])}};
        const auto length = std::hypot(carried[0], carried[1]);
        if (!(length > 0.)) {
            return false;
        }
        carried[0] /= length;
        carried[1] /= length;
        return true;
    };
    const auto target_size = std::max<std::size_t>(
        AGGREGATE_SIZE, (n + MAX_AGGREGATES - 1) / MAX_AGGREGATES);
    std::vector<index_t> queue;
    std::vector<index_t> sizes;
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (aggregate_of_[seed] != NO_UNKNOWN) {
            continue;
        }
        const auto aggregate = nb_aggregates_++;
        queue.assign(1, static_cast<index_t>(seed));
        aggregate_of_[seed] = aggregate;
        for (std::size_t head = 0;
             head < queue.size() && queue.size() < target_size; ++head) {
            const auto u = queue[head];
            for (auto i = row_offsets_[u];
                 i < row_offsets_[u + 1] && queue.size() < target_size; ++i) {
                const auto v = columns_[i] & ~CONJUGATE;
                std::array<double, 2> carried;
                if (aggregate_of_[v] != NO_UNKNOWN || !carry(u, i, carried)) {
                    continue;
                }
                aggregate_of_[v] = aggregate;
                transports_[v] = carried;
                transport_conjugates_[v] =
                    static_cast<char>((transport_conjugates_[u] != 0) !=
                                      ((columns_[i] & CONJUGATE) != 0));
                queue.push_back(v);
            }
        }
        sizes.push_back(static_cast<index_t>(queue.size()));
    }
    // Aggregates grown last fill the holes the others left and stay small:
    // their members join a neighbouring large aggregate, in sweeps over the
    // unknowns until none can move, and the aggregates are renumbered.
    const auto is_small = [&sizes, target_size](index_t aggregate) {
        return sizes[aggregate] < target_size / 4;
    };
    std::vector<char> is_moved(n, 0);
    for (bool has_moved = true; has_moved;) {
        has_moved = false;
        for (std::size_t v = 0; v < n; ++v) {
            if (!is_small(aggregate_of_[v]) || is_moved[v]) {
                continue;
            }
            for (auto i = row_offsets_[v]; i < row_offsets_[v + 1]; ++i) {
                const auto u = columns_[i] & ~CONJUGATE;
                if (is_small(aggregate_of_[u]) && !is_moved[u]) {
                    continue;
                }
                // Entry of row u for v: N_uv, found by its column.
                std::uint32_t j = row_offsets_[u];
                while (j < row_offsets_[u + 1] &&
                       (columns_[j] & ~CONJUGATE) != v) {
                    ++j;
                }
                std::array<double, 2> carried;
                if (j == row_offsets_[u + 1] || !carry(u, j, carried)) {
                    continue;
                }
                aggregate_of_[v] = aggregate_of_[u];
                transports_[v] = carried;
                transport_conjugates_[v] =
                    static_cast<char>((transport_conjugates_[u] != 0) !=
                                      ((columns_[j] & CONJUGATE) != 0));
                is_moved[v] = 1;
                has_moved = true;
                break;
            }
        }
    }
    std::vector<index_t> renumbered(nb_aggregates_, NO_UNKNOWN);
    nb_aggregates_ = 0;
    for (std::size_t u = 0; u < n; ++u) {
        auto& number = renumbered[aggregate_of_[u]];
        if (number == NO_UNKNOWN) {
            number = nb_aggregates_++;
        }
        aggregate_of_[u] = number;
    }

    if (nb_aggregates_ > 4 * MAX_AGGREGATES) {
        nb_aggregates_ = 0;
        return;
    }
    const std::size_t m = 2 * static_cast<std::size_t>(nb_aggregates_);
    coarse_factor_.assign(m * m, 0.);
    const auto add_block = [&](index_t a, index_t b, const Block& block) {
        for (std::size_t i = 0; i < 2; ++i) {
            for (std::size_t j = 0; j < 2; ++j) {
                coarse_factor_[(2 * a + i) * m + 2 * b + j] += block[2 * i + j];
            }
        }
    };
    for (std::size_t u = 0; u < n; ++u) {
        const auto t_u =
            complex_block(transports_[u], transport_conjugates_[u] != 0);
        const auto t_u_transposed = transposed(t_u);
        add_block(
            aggregate_of_[u], aggregate_of_[u],
            product(t_u_transposed,
                    product(Block{{scales_[u], 0., 0., scales_[u]}}, t_u)));
        for (auto i = row_offsets_[u]; i < row_offsets_[u + 1]; ++i) {
            const auto v = columns_[i] & ~CONJUGATE;
            const auto n_uv =
                complex_block(blocks_[i], (columns_[i] & CONJUGATE) != 0);
            const auto t_v =
                complex_block(transports_[v], transport_conjugates_[v] != 0);
            add_block(aggregate_of_[u], aggregate_of_[v],
                      product(t_u_transposed, product(n_uv, t_v)));
        }
    }
    if (m == 0 || !cholesky(coarse_factor_, m)) {
        nb_aggregates_ = 0;
        coarse_factor_ = {};
    }
}

double ParameterizationNormalSystem::coarse_solve(
    const std::vector<double>& r, std::vector<double>& c) const {
    const std::size_t m = 2 * static_cast<std::size_t>(nb_aggregates_);
    std::vector<double> restricted(m, 0.);
    for (std::size_t u = 0; u < pair_of_unknown_.size(); ++u) {
        const auto t =
            complex_block(transports_[u], transport_conjugates_[u] != 0);
        const auto a = 2 * static_cast<std::size_t>(aggregate_of_[u]);
        restricted[a] += t[0] * r[2 * u] + t[2] * r[2 * u + 1];
        restricted[a + 1] += t[1] * r[2 * u] + t[3] * r[2 * u + 1];
    }
    c.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        auto value = restricted[i];
        for (std::size_t k = 0; k < i; ++k) {
            value -= coarse_factor_[i * m + k] * c[k];
        }
        c[i] = value / coarse_factor_[i * m + i];
    }
    // L^T c = y by columns of L^T, that is rows of L.
    for (std::size_t i = m; i-- > 0;) {
        c[i] /= coarse_factor_[i * m + i];
        for (std::size_t k = 0; k < i; ++k) {
            c[k] -= coarse_factor_[i * m + k] * c[i];
        }
    }
    double dot{0.};
    for (std::size_t i = 0; i < m; ++i) {
        dot += restricted[i] * c[i];
    }
    return dot;
}

double ParameterizationNormalSystem::multiply(const std::vector<double>& x,
                                              std::vector<double>& y) const {
    return chunked_sums(pair_of_unknown_.size(), [&](std::size_t first,
                                                     std::size_t last) {
        double dot{0.};
        for (auto u = first; u < last; ++u) {
            const auto d = scales_[u];
            const auto x0 = x[2 * u];
            const auto x1 = x[2 * u + 1];
            auto y0 = d * x0;
            auto y1 = d * x1;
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
        std::vector<double> p(2 * n);
        std::vector<double> q(2 * n);
        std::vector<double> coarse;
        multiply(x, q);
        // The preconditioned residual z = D^-1 r + P c is never stored: the
        // passes that need it rebuild it, and r . z = r . D^-1 r + (P^T r)
        // . c comes from the sums.
        const auto diagonal_part = [this, &r](std::size_t u) {
            const auto m = inverse_scales_[u];
            return std::array<double, 2>{{m * r[2 * u], m * r[2 * u + 1]}};
        };
        const auto coarse_part = [this, &coarse](std::size_t u) {
            if (nb_aggregates_ == 0) {
                return std::array<double, 2>{{0., 0.}};
            }
            const auto t =
                complex_block(transports_[u], transport_conjugates_[u] != 0);
            const auto a = 2 * static_cast<std::size_t>(aggregate_of_[u]);
            return std::array<double, 2>{
                {t[0] * coarse[a] + t[1] * coarse[a + 1],
                 t[2] * coarse[a] + t[3] * coarse[a + 1]}};
        };
        const auto coarse_dot = [&]() {
            return nb_aggregates_ == 0 ? 0. : coarse_solve(r, coarse);
        };
        // p = z + beta p.
        const auto update_direction = [&](double beta) {
            parallel_for_ranges(
                0, (n + CHUNK - 1) / CHUNK, 1,
                [&](std::size_t first_chunk, std::size_t last_chunk) {
                    const auto last = std::min(n, last_chunk * CHUNK);
                    for (auto u = first_chunk * CHUNK; u < last; ++u) {
                        const auto d = diagonal_part(u);
                        const auto c = coarse_part(u);
                        for (std::size_t k = 0; k < 2; ++k) {
                            p[2 * u + k] = d[k] + c[k] + beta * p[2 * u + k];
                        }
                    }
                });
        };
        // r = c - N x; sums r . r and r . D^-1 r.
        auto sums = chunked_sums(n, [&](std::size_t first, std::size_t last) {
            Sums partial{{0., 0.}};
            for (auto u = first; u < last; ++u) {
                for (auto i = 2 * u; i < 2 * u + 2; ++i) {
                    r[i] = rhs_[i] - q[i];
                    partial[0] += r[i] * r[i];
                }
                const auto d = diagonal_part(u);
                partial[1] += r[2 * u] * d[0] + r[2 * u + 1] * d[1];
            }
            return partial;
        });
        auto residual_norm2 = sums[0];
        double rz{0.};
        if (residual_norm2 >= threshold) {
            rz = sums[1] + coarse_dot();
            update_direction(0.);
        }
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
                        partial[0] += r[i] * r[i];
                    }
                    const auto d = diagonal_part(u);
                    partial[1] += r[2 * u] * d[0] + r[2 * u + 1] * d[1];
                }
                return partial;
            });
            ++result.nb_iterations;
            residual_norm2 = sums[0];
            if (residual_norm2 < threshold) {
                break;
            }
            const auto new_rz = sums[1] + coarse_dot();
            const auto beta = new_rz / rz;
            rz = new_rz;
            update_direction(beta);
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
