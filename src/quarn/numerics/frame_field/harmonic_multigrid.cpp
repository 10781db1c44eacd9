// SPDX-License-Identifier: MIT
// Smoothed-aggregation multigrid for the smoother's nine-coefficient normal
// equations K = L (x) I9 + sum of w^2 (I - a a^T - b b^T) at aligned
// vertices.
//
// The prolongators act on the nine coefficients alike: P = P_s (x) I9, P_s
// a scalar matrix smoothed from aggregates of the edge graph with the
// scalar part of the operator (the graph Laplacian on the finest level).
// The coarse operators are the Galerkin products P^T A P, stored as 9x9
// blocks on the pattern of the scalar products P_s^T S P_s; the alignment
// blocks make them more than a scalar times I9 near the boundary. Each
// level smooths with a Chebyshev polynomial of its block-Jacobi
// preconditioned operator, the same before and after the coarse
// correction, so the V-cycle is a symmetric positive definite
// preconditioner. The coarsest level is solved by a dense LDL^T.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <quarn/basic/parallel.hpp>
#include <quarn/numerics/frame_field/internal/harmonic_system.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr index_t NB = NB_HARMONIC_COEFFICIENTS;
constexpr index_t BLOCK = NB * NB;
using Sparse = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
using Matrix9 = Eigen::Matrix<double, 9, 9, Eigen::RowMajor>;
using Vector = std::vector<double>;

// Levels stop coarsening at this many nodes, or when a level does not
// shrink by at least this factor.
constexpr index_t COARSEST_NODES = 120;
constexpr double MIN_COARSENING = 1.5;
constexpr index_t MAX_LEVELS = 12;
// Chebyshev smoothing: degree, and the part of the spectrum of D^-1 A it
// damps, [largest / RANGE, STRETCH largest].
constexpr int CHEBYSHEV_DEGREE = 2;
constexpr double CHEBYSHEV_RANGE = 30.;
constexpr double CHEBYSHEV_STRETCH = 1.1;
constexpr int POWER_ITERATIONS = 12;
// Fixed chunks of vector loops.
constexpr std::size_t CHUNK = 1024;

template <typename Body>
void for_each_entry(std::size_t size, const Body& body) {
    parallel_for_ranges(0, size, CHUNK,
                        [&](std::size_t first, std::size_t last) {
                            for (auto i = first; i < last; ++i) {
                                body(i);
                            }
                        });
}

double dot(const Vector& a, const Vector& b) {
    return parallel_sum(a.size(), CHUNK,
                        [&](std::size_t first, std::size_t last) {
                            double sum{0.};
                            for (auto i = first; i < last; ++i) {
                                sum += a[i] * b[i];
                            }
                            return sum;
                        });
}

// A start vector for power iterations that does not depend on threads:
// a hash of the index, in [0.5, 1.5).
Vector start_vector(std::size_t size) {
    Vector x(size);
    for (std::size_t i = 0; i < size; ++i) {
        auto h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
        x[i] = 0.5 + static_cast<double>(h % 1000003) / 1000003.;
    }
    return x;
}

/// Greedy aggregation of the graph of the matrix's off-diagonal pattern:
/// first every node whose neighbours are all free starts an aggregate of
/// itself and them, then the nodes left join the aggregate of a neighbour
/// taken in the first pass, and the rest group with their free neighbours.
/// Returns the aggregate of every node and sets nb_aggregates.
std::vector<index_t> aggregate(const Sparse& matrix, index_t& nb_aggregates) {
    const auto n = static_cast<index_t>(matrix.rows());
    std::vector<index_t> owner(n, NO_ID);
    nb_aggregates = 0;
    for (index_t i = 0; i < n; ++i) {
        bool free = owner[i] == NO_ID;
        for (Sparse::InnerIterator it{matrix, static_cast<Eigen::Index>(i)};
             it && free; ++it) {
            free = owner[it.col()] == NO_ID;
        }
        if (!free) {
            continue;
        }
        owner[i] = nb_aggregates;
        for (Sparse::InnerIterator it{matrix, static_cast<Eigen::Index>(i)}; it;
             ++it) {
            owner[it.col()] = nb_aggregates;
        }
        ++nb_aggregates;
    }
    auto first_pass = owner;
    for (index_t i = 0; i < n; ++i) {
        if (owner[i] != NO_ID) {
            continue;
        }
        for (Sparse::InnerIterator it{matrix, static_cast<Eigen::Index>(i)}; it;
             ++it) {
            if (first_pass[it.col()] != NO_ID) {
                owner[i] = first_pass[it.col()];
                break;
            }
        }
    }
    for (index_t i = 0; i < n; ++i) {
        if (owner[i] != NO_ID) {
            continue;
        }
        owner[i] = nb_aggregates;
        for (Sparse::InnerIterator it{matrix, static_cast<Eigen::Index>(i)}; it;
             ++it) {
            if (owner[it.col()] == NO_ID) {
                owner[it.col()] = nb_aggregates;
            }
        }
        ++nb_aggregates;
    }
    return owner;
}

/// The largest eigenvalue of D^-1 S, D the diagonal of the scalar matrix S,
/// by power iterations.
double scalar_spectral_radius(const Sparse& matrix, const Vector& inverse) {
    const auto n = static_cast<std::size_t>(matrix.rows());
    auto x = start_vector(n);
    Vector y(n);
    double estimate{1.};
    for (int step = 0; step < POWER_ITERATIONS; ++step) {
        parallel_for(0, static_cast<index_t>(n), [&](index_t i) {
            double sum{0.};
            for (Sparse::InnerIterator it{matrix, static_cast<Eigen::Index>(i)};
                 it; ++it) {
                sum += it.value() * x[it.col()];
            }
            y[i] = inverse[i] * sum;
        });
        const auto norm = std::sqrt(dot(y, y));
        if (norm == 0.) {
            return 1.;
        }
        estimate = norm / std::sqrt(dot(x, x));
        for_each_entry(n, [&](std::size_t i) { x[i] = y[i] / norm; });
    }
    return estimate;
}

/// The smoothed prolongator (I - omega D^-1 S) T, T the aggregates'
/// indicator, omega = 4 / (3 rho(D^-1 S)).
Sparse smoothed_prolongator(const Sparse& scalar,
                            const std::vector<index_t>& owner,
                            index_t nb_aggregates) {
    const auto n = static_cast<index_t>(scalar.rows());
    Vector inverse(n, 1.);
    for (index_t i = 0; i < n; ++i) {
        const auto diagonal = scalar.coeff(i, i);
        inverse[i] = diagonal > 0. ? 1. / diagonal : 1.;
    }
    const auto omega = 4. / (3. * scalar_spectral_radius(scalar, inverse));
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(static_cast<std::size_t>(scalar.nonZeros()) + n);
    for (index_t i = 0; i < n; ++i) {
        triplets.emplace_back(i, owner[i], 1.);
        for (Sparse::InnerIterator it{scalar, static_cast<Eigen::Index>(i)}; it;
             ++it) {
            triplets.emplace_back(i, owner[it.col()],
                                  -omega * inverse[i] * it.value());
        }
    }
    Sparse prolongator{n, nb_aggregates};
    prolongator.setFromTriplets(triplets.begin(), triplets.end());
    prolongator.makeCompressed();
    return prolongator;
}

/// One level's operator and smoother: y = A x and z = D^-1 r on vectors of
/// nine coefficients per node.
class LevelOperator {
public:
    virtual ~LevelOperator() = default;
    virtual std::size_t size() const = 0;
    virtual void multiply(const Vector& x, Vector& y) const = 0;
    virtual void inverse_diagonal(const Vector& r, Vector& z) const = 0;
};

/// The finest level: K without its matrix.
class FineOperator final : public LevelOperator {
public:
    explicit FineOperator(const HarmonicSystem& system)
        : system_{system}, jacobi_{make_block_jacobi(system)} {}
    std::size_t size() const override {
        return static_cast<std::size_t>(NB) * system_.nb_vertices();
    }
    void multiply(const Vector& x, Vector& y) const override {
        system_.multiply(x, y);
    }
    void inverse_diagonal(const Vector& r, Vector& z) const override {
        jacobi_->apply(r, z);
    }

private:
    const HarmonicSystem& system_;
    std::unique_ptr<HarmonicPreconditioner> jacobi_;
};

/// A coarse level: 9x9 blocks on the pattern of the scalar matrix, in its
/// storage order, and the inverses of the diagonal blocks.
class BlockOperator final : public LevelOperator {
public:
    BlockOperator(Sparse pattern, Vector blocks)
        : pattern_{std::move(pattern)}, blocks_{std::move(blocks)} {
        const auto n = static_cast<index_t>(pattern_.rows());
        inverses_.resize(static_cast<std::size_t>(BLOCK) * n);
        parallel_for(0, n, [&](index_t i) {
            const auto position = find(i, i);
            const Eigen::Map<const Matrix9> block{
                &blocks_[static_cast<std::size_t>(BLOCK) * position]};
            // A node whose block vanishes (no coupling at all) is left
            // alone by the smoother.
            Matrix9 inverse = Matrix9::Zero();
            if (block.trace() > 0.) {
                Eigen::LDLT<Matrix9> factorization{block};
                inverse = factorization.solve(Matrix9::Identity());
            }
            Eigen::Map<Matrix9>{
                &inverses_[static_cast<std::size_t>(BLOCK) * i]} = inverse;
        });
    }

    std::size_t size() const override {
        return static_cast<std::size_t>(NB) * pattern_.rows();
    }
    index_t nb_nodes() const { return static_cast<index_t>(pattern_.rows()); }
    const Sparse& pattern() const { return pattern_; }
    const Vector& blocks() const { return blocks_; }

    /// The storage position of block (i, j), which must exist.
    index_t find(index_t i, index_t j) const {
        const auto* indices = pattern_.innerIndexPtr();
        const auto first = pattern_.outerIndexPtr()[i];
        const auto last = pattern_.outerIndexPtr()[i + 1];
        for (auto k = first; k < last; ++k) {
            if (static_cast<index_t>(indices[k]) == j) {
                return static_cast<index_t>(k);
            }
        }
        return NO_ID;
    }

    void multiply(const Vector& x, Vector& y) const override {
        parallel_for(0, nb_nodes(), [&](index_t i) {
            double sum[NB] = {};
            const auto* indices = pattern_.innerIndexPtr();
            for (auto k = pattern_.outerIndexPtr()[i];
                 k < pattern_.outerIndexPtr()[i + 1]; ++k) {
                const auto* block = &blocks_[static_cast<std::size_t>(BLOCK) *
                                             static_cast<std::size_t>(k)];
                const auto* xj = &x[static_cast<std::size_t>(NB) *
                                    static_cast<std::size_t>(indices[k])];
                for (index_t r = 0; r < NB; ++r) {
                    double value{0.};
                    for (index_t c = 0; c < NB; ++c) {
                        value += block[NB * r + c] * xj[c];
                    }
                    sum[r] += value;
                }
            }
            for (index_t r = 0; r < NB; ++r) {
                y[static_cast<std::size_t>(NB) * i + r] = sum[r];
            }
        });
    }

    void inverse_diagonal(const Vector& r, Vector& z) const override {
        parallel_for(0, nb_nodes(), [&](index_t i) {
            const auto* inverse =
                &inverses_[static_cast<std::size_t>(BLOCK) * i];
            const auto* ri = &r[static_cast<std::size_t>(NB) * i];
            auto* zi = &z[static_cast<std::size_t>(NB) * i];
            for (index_t row = 0; row < NB; ++row) {
                double value{0.};
                for (index_t c = 0; c < NB; ++c) {
                    value += inverse[NB * row + c] * ri[c];
                }
                zi[row] = value;
            }
        });
    }

    /// The dense matrix, for the coarsest level.
    Eigen::MatrixXd dense() const {
        const auto n = static_cast<Eigen::Index>(size());
        Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(n, n);
        for (index_t i = 0; i < nb_nodes(); ++i) {
            for (auto k = pattern_.outerIndexPtr()[i];
                 k < pattern_.outerIndexPtr()[i + 1]; ++k) {
                const auto j = pattern_.innerIndexPtr()[k];
                matrix.block(NB * i, NB * j, NB, NB) =
                    Eigen::Map<const Matrix9>{
                        &blocks_[static_cast<std::size_t>(BLOCK) *
                                 static_cast<std::size_t>(k)]};
            }
        }
        return matrix;
    }

private:
    Sparse pattern_;
    Vector blocks_;
    Vector inverses_;
};

/// The largest eigenvalue of D^-1 A (D the block diagonal), by power
/// iterations in the A-inner product's stand-in, the plain norm.
double block_spectral_radius(const LevelOperator& level) {
    const auto n = level.size();
    auto x = start_vector(n);
    Vector ax(n);
    Vector y(n);
    double estimate{1.};
    for (int step = 0; step < POWER_ITERATIONS; ++step) {
        level.multiply(x, ax);
        level.inverse_diagonal(ax, y);
        const auto norm = std::sqrt(dot(y, y));
        if (norm == 0.) {
            return 1.;
        }
        estimate = norm / std::sqrt(dot(x, x));
        for_each_entry(n, [&](std::size_t i) { x[i] = y[i] / norm; });
    }
    return estimate;
}

/// The coarse operator P^T A P of a level of 9x9 blocks, P = P_s (x) I9;
/// its pattern is that of P_s^T S P_s, S the level's pattern.
Vector galerkin_blocks(const BlockOperator& fine,
                       const Sparse& prolongator,
                       const Sparse& coarse_pattern) {
    const Sparse restriction = prolongator.transpose();
    const auto nb_coarse = static_cast<index_t>(coarse_pattern.rows());
    Vector blocks(static_cast<std::size_t>(BLOCK) * coarse_pattern.nonZeros(),
                  0.);
    // Row I of the result from the fine rows i that restrict into I: each
    // coarse row is summed by one task in a fixed order.
    parallel_for(0, nb_coarse, [&](index_t coarse_row) {
        const auto first = coarse_pattern.outerIndexPtr()[coarse_row];
        const auto last = coarse_pattern.outerIndexPtr()[coarse_row + 1];
        const auto* columns = coarse_pattern.innerIndexPtr();
        auto position = [&](index_t column) {
            for (auto k = first; k < last; ++k) {
                if (static_cast<index_t>(columns[k]) == column) {
                    return static_cast<std::size_t>(k);
                }
            }
            return static_cast<std::size_t>(first);
        };
        for (Sparse::InnerIterator r{restriction, coarse_row}; r; ++r) {
            const auto i = static_cast<index_t>(r.col());
            const auto p_i = r.value();
            const auto& pattern = fine.pattern();
            for (auto k = pattern.outerIndexPtr()[i];
                 k < pattern.outerIndexPtr()[i + 1]; ++k) {
                const auto j = pattern.innerIndexPtr()[k];
                const auto* block =
                    &fine.blocks()[static_cast<std::size_t>(BLOCK) *
                                   static_cast<std::size_t>(k)];
                for (Sparse::InnerIterator p{prolongator, j}; p; ++p) {
                    const auto weight = p_i * p.value();
                    auto* target =
                        &blocks[BLOCK *
                                position(static_cast<index_t>(p.col()))];
                    for (index_t e = 0; e < BLOCK; ++e) {
                        target[e] += weight * block[e];
                    }
                }
            }
        }
    });
    return blocks;
}

/// The first coarse operator, P^T K P = (P_s^T L P_s) (x) I9 plus, for
/// every aligned vertex v, w^2 p_v p_v^T (x) (I - a a^T - b b^T), p_v the
/// row of P_s at v.
Vector first_galerkin_blocks(const HarmonicSystem& system,
                             const Sparse& prolongator,
                             const Sparse& coarse_pattern) {
    const Sparse restriction = prolongator.transpose();
    const auto nb_coarse = static_cast<index_t>(coarse_pattern.rows());
    Vector blocks(static_cast<std::size_t>(BLOCK) * coarse_pattern.nonZeros(),
                  0.);
    parallel_for(0, nb_coarse, [&](index_t coarse_row) {
        const auto first = coarse_pattern.outerIndexPtr()[coarse_row];
        const auto last = coarse_pattern.outerIndexPtr()[coarse_row + 1];
        const auto* columns = coarse_pattern.innerIndexPtr();
        auto position = [&](index_t column) {
            for (auto k = first; k < last; ++k) {
                if (static_cast<index_t>(columns[k]) == column) {
                    return static_cast<std::size_t>(k);
                }
            }
            return static_cast<std::size_t>(first);
        };
        for (auto k = first; k < last; ++k) {
            const auto value = coarse_pattern.valuePtr()[k];
            auto* target = &blocks[static_cast<std::size_t>(BLOCK) *
                                   static_cast<std::size_t>(k)];
            for (index_t d = 0; d < NB; ++d) {
                target[NB * d + d] = value;
            }
        }
        for (Sparse::InnerIterator r{restriction, coarse_row}; r; ++r) {
            const auto v = static_cast<index_t>(r.col());
            for (index_t b = 0; b < system.nb_alignment_blocks(v); ++b) {
                const auto& alignment = system.alignment_block(v, b);
                Matrix9 penalty = Matrix9::Identity();
                for (index_t x = 0; x < NB; ++x) {
                    for (index_t y = 0; y < NB; ++y) {
                        penalty(x, y) -= alignment.a[x] * alignment.a[y] +
                                         alignment.b[x] * alignment.b[y];
                    }
                }
                penalty *= alignment.weight2 * r.value();
                for (Sparse::InnerIterator p{prolongator, v}; p; ++p) {
                    Eigen::Map<Matrix9>{
                        &blocks[BLOCK *
                                position(static_cast<index_t>(p.col()))]} +=
                        p.value() * penalty;
                }
            }
        }
    });
    return blocks;
}

Sparse graph_laplacian(const HarmonicSystem& system) {
    const auto n = system.nb_vertices();
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(system.neighbors().size() + n);
    for (index_t v = 0; v < n; ++v) {
        triplets.emplace_back(v, v,
                              static_cast<double>(system.nb_neighbors(v)));
        for (auto i = system.neighbor_offsets()[v];
             i < system.neighbor_offsets()[v + 1]; ++i) {
            triplets.emplace_back(v, system.neighbors()[i], -1.);
        }
    }
    Sparse laplacian{n, n};
    laplacian.setFromTriplets(triplets.begin(), triplets.end());
    laplacian.makeCompressed();
    return laplacian;
}

Sparse galerkin_pattern(const Sparse& scalar, const Sparse& prolongator) {
    const Sparse restriction = prolongator.transpose();
    Sparse product = restriction * scalar;
    Sparse coarse = product * prolongator;
    coarse.makeCompressed();
    return coarse;
}

class Multigrid final : public HarmonicPreconditioner {
public:
    explicit Multigrid(const HarmonicSystem& system) {
        levels_.push_back(std::make_unique<FineOperator>(system));
        auto scalar = graph_laplacian(system);
        for (index_t level = 0; level + 1 < MAX_LEVELS; ++level) {
            const auto n = static_cast<index_t>(scalar.rows());
            if (n <= COARSEST_NODES) {
                break;
            }
            index_t nb_aggregates{0};
            const auto owner = aggregate(scalar, nb_aggregates);
            if (nb_aggregates * MIN_COARSENING > n || nb_aggregates == 0) {
                break;
            }
            auto prolongator =
                smoothed_prolongator(scalar, owner, nb_aggregates);
            auto coarse = galerkin_pattern(scalar, prolongator);
            auto blocks =
                level == 0
                    ? first_galerkin_blocks(system, prolongator, coarse)
                    : galerkin_blocks(
                          static_cast<const BlockOperator&>(*levels_.back()),
                          prolongator, coarse);
            prolongators_.push_back(prolongator);
            restrictions_.emplace_back(prolongator.transpose());
            levels_.push_back(
                std::make_unique<BlockOperator>(coarse, std::move(blocks)));
            scalar = std::move(coarse);
        }
        for (const auto& level : levels_) {
            radii_.push_back(block_spectral_radius(*level));
        }
        if (levels_.size() > 1) {
            const auto& coarsest =
                static_cast<const BlockOperator&>(*levels_.back());
            coarsest_.compute(coarsest.dense());
        }
        work_.resize(levels_.size());
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            const auto size = levels_[l]->size();
            work_[l].x.assign(size, 0.);
            work_[l].b.assign(size, 0.);
            work_[l].r.assign(size, 0.);
            work_[l].d.assign(size, 0.);
            work_[l].z.assign(size, 0.);
        }
    }

    void apply(const Vector& r, Vector& z) const override {
        work_[0].b = r;
        cycle(0);
        z = work_[0].x;
    }

    index_t nb_levels() const { return static_cast<index_t>(levels_.size()); }

private:
    struct Work {
        Vector x;
        Vector b;
        Vector r;
        Vector d;
        Vector z;
    };

    // x += p(D^-1 A) D^-1 (b - A x), the Chebyshev polynomial of the
    // level's degree on [largest / RANGE, STRETCH largest].
    void smooth(std::size_t l) const {
        const auto& level = *levels_[l];
        auto& w = work_[l];
        const auto n = level.size();
        const auto upper = CHEBYSHEV_STRETCH * radii_[l];
        const auto lower = radii_[l] / CHEBYSHEV_RANGE;
        const auto theta = 0.5 * (upper + lower);
        const auto delta = 0.5 * (upper - lower);
        const auto sigma = theta / delta;
        auto rho = 1. / sigma;
        level.multiply(w.x, w.r);
        for_each_entry(n, [&](std::size_t i) { w.r[i] = w.b[i] - w.r[i]; });
        level.inverse_diagonal(w.r, w.z);
        for_each_entry(n, [&](std::size_t i) { w.d[i] = w.z[i] / theta; });
        for (int step = 0; step < CHEBYSHEV_DEGREE; ++step) {
            for_each_entry(n, [&](std::size_t i) { w.x[i] += w.d[i]; });
            if (step + 1 == CHEBYSHEV_DEGREE) {
                break;
            }
            level.multiply(w.d, w.z);
            for_each_entry(n, [&](std::size_t i) { w.r[i] -= w.z[i]; });
            level.inverse_diagonal(w.r, w.z);
            const auto rho_next = 1. / (2. * sigma - rho);
            const auto keep = rho_next * rho;
            const auto add = 2. * rho_next / delta;
            for_each_entry(n, [&](std::size_t i) {
                w.d[i] = keep * w.d[i] + add * w.z[i];
            });
            rho = rho_next;
        }
    }

    void cycle(std::size_t l) const {
        auto& w = work_[l];
        if (l + 1 == levels_.size()) {
            if (l == 0) {
                levels_[0]->inverse_diagonal(w.b, w.x);
                return;
            }
            const Eigen::Map<const Eigen::VectorXd> b{
                w.b.data(), static_cast<Eigen::Index>(w.b.size())};
            Eigen::Map<Eigen::VectorXd>{w.x.data(),
                                        static_cast<Eigen::Index>(w.x.size())} =
                coarsest_.solve(b);
            return;
        }
        std::fill(w.x.begin(), w.x.end(), 0.);
        smooth(l);
        // Residual, restricted to the next level.
        levels_[l]->multiply(w.x, w.r);
        const auto n = levels_[l]->size();
        for_each_entry(n, [&](std::size_t i) { w.r[i] = w.b[i] - w.r[i]; });
        auto& coarse = work_[l + 1];
        const auto& restriction = restrictions_[l];
        parallel_for(
            0, static_cast<index_t>(restriction.rows()), [&](index_t c) {
                double sum[NB] = {};
                for (Sparse::InnerIterator it{restriction, c}; it; ++it) {
                    const auto* ri = &w.r[static_cast<std::size_t>(NB) *
                                          static_cast<std::size_t>(it.col())];
                    for (index_t k = 0; k < NB; ++k) {
                        sum[k] += it.value() * ri[k];
                    }
                }
                for (index_t k = 0; k < NB; ++k) {
                    coarse.b[static_cast<std::size_t>(NB) * c + k] = sum[k];
                }
            });
        cycle(l + 1);
        const auto& prolongator = prolongators_[l];
        parallel_for(
            0, static_cast<index_t>(prolongator.rows()), [&](index_t i) {
                auto* xi = &w.x[static_cast<std::size_t>(NB) * i];
                for (Sparse::InnerIterator it{prolongator, i}; it; ++it) {
                    const auto* xc =
                        &coarse.x[static_cast<std::size_t>(NB) *
                                  static_cast<std::size_t>(it.col())];
                    for (index_t k = 0; k < NB; ++k) {
                        xi[k] += it.value() * xc[k];
                    }
                }
            });
        smooth(l);
    }

    std::vector<std::unique_ptr<LevelOperator>> levels_;
    std::vector<Sparse> prolongators_;
    std::vector<Sparse> restrictions_;
    std::vector<double> radii_;
    Eigen::LDLT<Eigen::MatrixXd> coarsest_;
    mutable std::vector<Work> work_;
};

}  // namespace

std::unique_ptr<HarmonicPreconditioner> make_harmonic_multigrid(
    const HarmonicSystem& system) {
    return std::make_unique<Multigrid>(system);
}

}  // namespace internal
}  // namespace quarn
