// SPDX-License-Identifier: MIT
// Aggregation multigrid of the smoother's normal equations: greedy
// aggregates of the edge graph, Galerkin coarse operators whose 9x9 blocks
// are mostly multiples of the identity, damped block-Jacobi smoothing and a
// factorized coarsest level.
#include "quarn/numerics/frame_field/internal/harmonic_multigrid.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <quarn/basic/parallel.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr index_t NB = NB_HARMONIC_COEFFICIENTS;
constexpr index_t BLOCK_SIZE = NB * NB;
// The damping of the block-Jacobi sweeps: below 1 / (largest eigenvalue of
// D^-1 A), which is at most 2 on a graph Laplacian.
constexpr double DAMPING = 0.6;
// Sweeps before and after the coarse correction on the coarse levels (one on
// the system's own level): they are small, and a second sweep there saves
// more iterations than it costs.
constexpr index_t COARSE_SWEEPS = 2;
// Levels stop once they have so few nodes, and are factorized.
constexpr index_t COARSEST_NODES = 64;
// A level that does not shrink at least this much ends the hierarchy.
constexpr double MIN_COARSENING = 1.5;
// The coarsest level is factorized only up to this many nodes; a hierarchy
// that stops shrinking above it smooths its last level instead.
constexpr index_t MAX_FACTORIZED_NODES = 400;
// Relative size below which a pivot of a factorization counts as zero: a
// coarse node whose vertices all lie on lines or corners, or whose free
// directions coincide, leaves some of its nine coefficients without energy.
constexpr double ZERO_PIVOT = 1e-10;

using Block = std::array<double, BLOCK_SIZE>;
using MatrixX = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;
using VectorX = Eigen::Matrix<double, Eigen::Dynamic, 1>;

/// What a fine vertex gives to its coarse node: all nine coefficients, its
/// two free directions, or nothing.
enum struct Contribution : char { whole, free_directions, none };

/// The pseudo-inverse of a symmetric positive semi-definite matrix through a
/// pivoted LDL^T whose tiny pivots are taken as zero.
class SemiDefiniteSolver {
public:
    void factorize(const MatrixX& matrix) {
        ldlt_.compute(matrix);
        const auto& d = ldlt_.vectorD();
        const auto largest = d.size() == 0 ? 0. : d.cwiseAbs().maxCoeff();
        threshold_ = ZERO_PIVOT * largest;
    }
    void solve(VectorX& x) const {
        x = ldlt_.transpositionsP() * x;
        ldlt_.matrixL().solveInPlace(x);
        const auto& d = ldlt_.vectorD();
        for (Eigen::Index i = 0; i < x.size(); ++i) {
            x(i) = std::fabs(d(i)) > threshold_ ? x(i) / d(i) : 0.;
        }
        ldlt_.matrixU().solveInPlace(x);
        x = ldlt_.transpositionsP().transpose() * x;
    }

private:
    Eigen::LDLT<MatrixX> ldlt_;
    double threshold_{0.};
};

/// One block of a coarse operator: scalar I + the dense part, if any.
struct Entry {
    index_t column{0};
    double scalar{0.};
    index_t dense{NO_ID};
};

/// A coarse operator, rows of 9x9 blocks; dense parts are stored row-major.
struct BlockMatrix {
    index_t nb_nodes{0};
    std::vector<index_t> offsets{0};
    std::vector<Entry> entries;
    std::vector<Block> dense;
    /// Pseudo-inverse of each diagonal block, row-major.
    std::vector<Block> inverse_diagonal;

    /// yI = (A x)_I.
    void multiply_row(index_t row, const double* x, double* y) const {
        std::fill_n(y, NB, 0.);
        for (auto i = offsets[row]; i < offsets[row + 1]; ++i) {
            const auto& entry = entries[i];
            const auto* xj = x + NB * entry.column;
            for (index_t k = 0; k < NB; ++k) {
                y[k] += entry.scalar * xj[k];
            }
            if (entry.dense != NO_ID) {
                const auto& block = dense[entry.dense];
                for (index_t k = 0; k < NB; ++k) {
                    double sum{0.};
                    for (index_t l = 0; l < NB; ++l) {
                        sum += block[NB * k + l] * xj[l];
                    }
                    y[k] += sum;
                }
            }
        }
    }
};

/// A row under construction: its blocks by column, in order of first use.
class RowAccumulator {
public:
    void clear() {
        columns_.clear();
        scalars_.clear();
        has_dense_.clear();
    }
    void add_scalar(index_t column, double value) {
        scalars_[slot(column)] += value;
    }
    /// The dense part of the column's block, zero when first asked for.
    Block& dense(index_t column) {
        const auto i = slot(column);
        if (has_dense_[i] == 0) {
            has_dense_[i] = 1;
            dense_[i].fill(0.);
        }
        return dense_[i];
    }
    void add_dense(index_t column, const Block& value) {
        auto& block = dense(column);
        for (index_t k = 0; k < BLOCK_SIZE; ++k) {
            block[k] += value[k];
        }
    }
    std::size_t size() const { return columns_.size(); }
    index_t column(std::size_t i) const { return columns_[i]; }
    double scalar(std::size_t i) const { return scalars_[i]; }
    /// The dense part of the i-th block, or null.
    const Block* dense_of(std::size_t i) const {
        return has_dense_[i] != 0 ? &dense_[i] : nullptr;
    }

private:
    /// The slot of the column, made if new.
    std::size_t slot(index_t column) {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i] == column) {
                return i;
            }
        }
        columns_.push_back(column);
        scalars_.push_back(0.);
        has_dense_.push_back(0);
        if (dense_.size() < columns_.size()) {
            dense_.emplace_back();
        }
        return columns_.size() - 1;
    }

    std::vector<index_t> columns_;
    std::vector<double> scalars_;
    // Kept across rows (only has_dense_ is cleared) so that a row does not
    // allocate its blocks again.
    std::vector<Block> dense_;
    std::vector<char> has_dense_;
};

/// Greedy aggregates of a graph, in node order: a node whose neighbours are
/// all free takes them all; a node left over joins the first aggregate of its
/// neighbours; a node without neighbours stays alone.
index_t aggregate(index_t nb_nodes,
                  const std::vector<index_t>& offsets,
                  const std::vector<index_t>& neighbors,
                  std::vector<index_t>& aggregate_of) {
    aggregate_of.assign(nb_nodes, NO_ID);
    index_t nb_aggregates{0};
    for (index_t i = 0; i < nb_nodes; ++i) {
        if (aggregate_of[i] != NO_ID || offsets[i] == offsets[i + 1]) {
            continue;
        }
        const auto all_free = std::all_of(
            neighbors.begin() + offsets[i], neighbors.begin() + offsets[i + 1],
            [&](index_t j) { return aggregate_of[j] == NO_ID; });
        if (!all_free) {
            continue;
        }
        aggregate_of[i] = nb_aggregates;
        for (auto k = offsets[i]; k < offsets[i + 1]; ++k) {
            aggregate_of[neighbors[k]] = nb_aggregates;
        }
        ++nb_aggregates;
    }
    const auto first_pass = aggregate_of;
    for (index_t i = 0; i < nb_nodes; ++i) {
        if (aggregate_of[i] != NO_ID) {
            continue;
        }
        for (auto k = offsets[i]; k < offsets[i + 1]; ++k) {
            if (first_pass[neighbors[k]] != NO_ID) {
                aggregate_of[i] = first_pass[neighbors[k]];
                break;
            }
        }
        if (aggregate_of[i] == NO_ID) {
            aggregate_of[i] = nb_aggregates++;
        }
    }
    return nb_aggregates;
}

/// The members of each aggregate, in node order.
void members_of(const std::vector<index_t>& aggregate_of,
                index_t nb_aggregates,
                std::vector<index_t>& offsets,
                std::vector<index_t>& members) {
    offsets.assign(nb_aggregates + 1, 0);
    for (const auto a : aggregate_of) {
        ++offsets[a + 1];
    }
    for (index_t a = 0; a < nb_aggregates; ++a) {
        offsets[a + 1] += offsets[a];
    }
    members.resize(aggregate_of.size());
    auto cursor = offsets;
    for (index_t i = 0; i < aggregate_of.size(); ++i) {
        members[cursor[aggregate_of[i]]++] = i;
    }
}

/// Builds the matrix from rows made by make_row(row, accumulator), in
/// parallel over fixed groups of rows, and the pseudo-inverses of its
/// diagonal blocks.
template <typename MakeRow>
BlockMatrix build_matrix(index_t nb_nodes, const MakeRow& make_row) {
    constexpr index_t ROWS_PER_GROUP = 256;
    const auto nb_groups = (nb_nodes + ROWS_PER_GROUP - 1) / ROWS_PER_GROUP;
    std::vector<BlockMatrix> groups(nb_groups);
    parallel_for(0, nb_groups, [&](index_t group) {
        auto& part = groups[group];
        RowAccumulator row;
        const auto first = group * ROWS_PER_GROUP;
        const auto last = std::min(nb_nodes, first + ROWS_PER_GROUP);
        for (auto i = first; i < last; ++i) {
            row.clear();
            make_row(i, row);
            for (std::size_t k = 0; k < row.size(); ++k) {
                Entry entry{row.column(k), row.scalar(k), NO_ID};
                if (const auto* dense = row.dense_of(k)) {
                    entry.dense = static_cast<index_t>(part.dense.size());
                    part.dense.push_back(*dense);
                }
                part.entries.push_back(entry);
            }
            part.offsets.push_back(static_cast<index_t>(part.entries.size()));
        }
    });
    BlockMatrix matrix;
    matrix.nb_nodes = nb_nodes;
    for (auto& part : groups) {
        const auto entry_shift = static_cast<index_t>(matrix.entries.size());
        const auto dense_shift = static_cast<index_t>(matrix.dense.size());
        for (std::size_t r = 1; r < part.offsets.size(); ++r) {
            matrix.offsets.push_back(entry_shift + part.offsets[r]);
        }
        for (auto entry : part.entries) {
            if (entry.dense != NO_ID) {
                entry.dense += dense_shift;
            }
            matrix.entries.push_back(entry);
        }
        matrix.dense.insert(matrix.dense.end(), part.dense.begin(),
                            part.dense.end());
        part = BlockMatrix{};
    }
    matrix.inverse_diagonal.resize(nb_nodes);
    parallel_for(0, nb_nodes, [&](index_t i) {
        MatrixX block = MatrixX::Zero(NB, NB);
        for (auto k = matrix.offsets[i]; k < matrix.offsets[i + 1]; ++k) {
            const auto& entry = matrix.entries[k];
            if (entry.column != i) {
                continue;
            }
            block.diagonal().array() += entry.scalar;
            if (entry.dense != NO_ID) {
                const auto& dense = matrix.dense[entry.dense];
                for (index_t r = 0; r < NB; ++r) {
                    for (index_t c = 0; c < NB; ++c) {
                        block(r, c) += dense[NB * r + c];
                    }
                }
            }
        }
        SemiDefiniteSolver solver;
        solver.factorize(block);
        auto& inverse = matrix.inverse_diagonal[i];
        for (index_t c = 0; c < NB; ++c) {
            VectorX column = VectorX::Zero(NB);
            column(c) = 1.;
            solver.solve(column);
            for (index_t r = 0; r < NB; ++r) {
                inverse[NB * r + c] = column(r);
            }
        }
    });
    return matrix;
}

/// A level below the system: its operator, the finer nodes of each of its
/// nodes, and its work vectors.
struct CoarseLevel {
    BlockMatrix matrix;
    std::vector<index_t> member_offsets;
    std::vector<index_t> members;
    /// The node of each finer node.
    std::vector<index_t> aggregate_of;
    std::vector<double> r;
    std::vector<double> z;
    std::vector<double> t;
};

}  // namespace

class HarmonicMultigrid::Impl {
public:
    Impl(const HarmonicSystem& system, const HarmonicBlockJacobi& smoother)
        : system_{system}, smoother_{smoother} {
        const auto n = system.nb_vertices();
        contributions_.resize(n);
        for (index_t v = 0; v < n; ++v) {
            const auto nb_blocks = system.nb_alignment_blocks(v);
            contributions_[v] = nb_blocks == 0   ? Contribution::whole
                                : nb_blocks == 1 ? Contribution::free_directions
                                                 : Contribution::none;
        }
        fine_t_.resize(std::size_t{NB} * n);
        std::vector<index_t> aggregate_of;
        const auto nb_aggregates = aggregate(n, system.neighbor_offsets(),
                                             system.neighbors(), aggregate_of);
        if (nb_aggregates == 0 || nb_aggregates * MIN_COARSENING > n) {
            return;
        }
        add_level(std::move(aggregate_of), nb_aggregates);
        levels_.back().matrix =
            build_matrix(nb_aggregates, [&](index_t node, RowAccumulator& row) {
                first_coarse_row(node, row);
            });
        while (levels_.back().matrix.nb_nodes > COARSEST_NODES) {
            if (!coarsen_last_level()) {
                break;
            }
        }
        factorize_coarsest();
    }

    void apply(const std::vector<double>& r, std::vector<double>& z) const {
        const auto n = system_.nb_vertices();
        z.resize(std::size_t{NB} * n);
        if (levels_.empty()) {
            parallel_for(0, n, [&](index_t v) {
                smoother_.apply(v, &r[NB * v], &z[NB * v]);
            });
            return;
        }
        // Pre-smoothing from zero, then the residual.
        parallel_for(0, n, [&](index_t v) {
            smoother_.apply(v, &r[NB * v], &z[NB * v]);
            for (index_t k = 0; k < NB; ++k) {
                z[NB * v + k] *= DAMPING;
            }
        });
        fine_residual(r, z);
        auto& first = levels_.front();
        parallel_for(0, first.matrix.nb_nodes, [&](index_t node) {
            auto* rc = &first.r[NB * node];
            std::fill_n(rc, NB, 0.);
            for (auto i = first.member_offsets[node];
                 i < first.member_offsets[node + 1]; ++i) {
                const auto v = first.members[i];
                add_contribution(v, &fine_t_[NB * v], rc);
            }
        });
        cycle(0);
        parallel_for(0, n, [&](index_t v) {
            add_contribution(v, &first.z[NB * first.aggregate_of[v]],
                             &z[NB * v]);
        });
        // Post-smoothing.
        fine_residual(r, z);
        parallel_for(0, n, [&](index_t v) {
            double correction[NB];
            smoother_.apply(v, &fine_t_[NB * v], correction);
            for (index_t k = 0; k < NB; ++k) {
                z[NB * v + k] += DAMPING * correction[k];
            }
        });
    }

    index_t nb_coarse_levels() const {
        return static_cast<index_t>(levels_.size());
    }
    index_t nb_nodes(index_t level) const {
        return levels_.at(level).matrix.nb_nodes;
    }

private:
    /// y += P_v x: what vertex v gives to (or takes from) its coarse node.
    void add_contribution(index_t v, const double* x, double* y) const {
        switch (contributions_[v]) {
            case Contribution::whole:
                for (index_t k = 0; k < NB; ++k) {
                    y[k] += x[k];
                }
                return;
            case Contribution::free_directions: {
                const auto& block = system_.alignment_block(v, 0);
                double along_a{0.};
                double along_b{0.};
                for (index_t k = 0; k < NB; ++k) {
                    along_a += block.a[k] * x[k];
                    along_b += block.b[k] * x[k];
                }
                for (index_t k = 0; k < NB; ++k) {
                    y[k] += along_a * block.a[k] + along_b * block.b[k];
                }
                return;
            }
            case Contribution::none:
                return;
        }
    }

    /// fine_t_ = r - K z.
    void fine_residual(const std::vector<double>& r,
                       const std::vector<double>& z) const {
        parallel_for(0, system_.nb_vertices(), [&](index_t v) {
            system_.multiply_vertex(v, z.data(), &fine_t_[NB * v]);
            for (index_t k = 0; k < NB; ++k) {
                fine_t_[NB * v + k] = r[NB * v + k] - fine_t_[NB * v + k];
            }
        });
    }

    /// The row of the first coarse operator, P^T K P, at a node: K's
    /// off-diagonal blocks are -I per edge and its diagonal blocks deg I
    /// plus a penalty that the free directions do not see, so the row sums
    /// deg_v P_v over the node's vertices and -P_v P_u over their edges.
    void first_coarse_row(index_t node, RowAccumulator& row) const {
        const auto& level = levels_.front();
        const auto& offsets = system_.neighbor_offsets();
        const auto& neighbors = system_.neighbors();
        for (auto m = level.member_offsets[node];
             m < level.member_offsets[node + 1]; ++m) {
            const auto v = level.members[m];
            if (contributions_[v] == Contribution::none) {
                continue;
            }
            const auto degree =
                static_cast<double>(offsets[v + 1] - offsets[v]);
            add_product(row, node, v, v, degree, true);
            for (auto i = offsets[v]; i < offsets[v + 1]; ++i) {
                const auto u = neighbors[i];
                if (contributions_[u] != Contribution::none) {
                    add_product(row, level.aggregate_of[u], v, u, -1., false);
                }
            }
        }
    }

    /// Adds factor P_v P_u to the block of the column (P_v P_v = P_v when
    /// same_vertex).
    void add_product(RowAccumulator& row,
                     index_t column,
                     index_t v,
                     index_t u,
                     double factor,
                     bool same_vertex) const {
        const auto v_whole = contributions_[v] == Contribution::whole;
        const auto u_whole = contributions_[u] == Contribution::whole;
        if (v_whole && u_whole) {
            row.add_scalar(column, factor);
            return;
        }
        auto& block = row.dense(column);
        const auto add_outer = [&block](double scale, const Harmonic& left,
                                        const Harmonic& right) {
            for (index_t r = 0; r < NB; ++r) {
                for (index_t c = 0; c < NB; ++c) {
                    block[NB * r + c] += scale * left[r] * right[c];
                }
            }
        };
        if (same_vertex || v_whole || u_whole) {
            const auto& free = system_.alignment_block(v_whole ? u : v, 0);
            add_outer(factor, free.a, free.a);
            add_outer(factor, free.b, free.b);
            return;
        }
        // (a a^T + b b^T)(a' a'^T + b' b'^T) = [a b] G [a' b']^T, G the 2x2
        // dot products: the rows of G [a' b']^T first, then the outer sums.
        const auto& left = system_.alignment_block(v, 0);
        const auto& right = system_.alignment_block(u, 0);
        const auto dot = [](const Harmonic& x, const Harmonic& y) {
            double sum{0.};
            for (index_t k = 0; k < NB; ++k) {
                sum += x[k] * y[k];
            }
            return sum;
        };
        const auto aa = factor * dot(left.a, right.a);
        const auto ab = factor * dot(left.a, right.b);
        const auto ba = factor * dot(left.b, right.a);
        const auto bb = factor * dot(left.b, right.b);
        Harmonic along_a;
        Harmonic along_b;
        for (index_t c = 0; c < NB; ++c) {
            along_a[c] = aa * right.a[c] + ab * right.b[c];
            along_b[c] = ba * right.a[c] + bb * right.b[c];
        }
        for (index_t r = 0; r < NB; ++r) {
            for (index_t c = 0; c < NB; ++c) {
                block[NB * r + c] +=
                    left.a[r] * along_a[c] + left.b[r] * along_b[c];
            }
        }
    }

    void add_level(std::vector<index_t> aggregate_of, index_t nb_aggregates) {
        levels_.emplace_back();
        auto& level = levels_.back();
        members_of(aggregate_of, nb_aggregates, level.member_offsets,
                   level.members);
        level.aggregate_of = std::move(aggregate_of);
        level.r.resize(std::size_t{NB} * nb_aggregates);
        level.z.resize(std::size_t{NB} * nb_aggregates);
        level.t.resize(std::size_t{NB} * nb_aggregates);
    }

    /// Aggregates the last level's nodes into a new level whose blocks sum
    /// the blocks between their members; false if it would not shrink.
    bool coarsen_last_level() {
        const auto& fine = levels_.back().matrix;
        std::vector<index_t> offsets{0};
        std::vector<index_t> neighbors;
        for (index_t i = 0; i < fine.nb_nodes; ++i) {
            for (auto k = fine.offsets[i]; k < fine.offsets[i + 1]; ++k) {
                if (fine.entries[k].column != i) {
                    neighbors.push_back(fine.entries[k].column);
                }
            }
            offsets.push_back(static_cast<index_t>(neighbors.size()));
        }
        std::vector<index_t> aggregate_of;
        const auto nb_aggregates =
            aggregate(fine.nb_nodes, offsets, neighbors, aggregate_of);
        if (nb_aggregates * MIN_COARSENING > fine.nb_nodes) {
            return false;
        }
        add_level(std::move(aggregate_of), nb_aggregates);
        const auto& finer = levels_[levels_.size() - 2].matrix;
        auto& level = levels_.back();
        level.matrix = build_matrix(
            nb_aggregates, [&finer, &level](index_t node, RowAccumulator& row) {
                for (auto m = level.member_offsets[node];
                     m < level.member_offsets[node + 1]; ++m) {
                    const auto i = level.members[m];
                    for (auto k = finer.offsets[i]; k < finer.offsets[i + 1];
                         ++k) {
                        const auto& entry = finer.entries[k];
                        const auto column = level.aggregate_of[entry.column];
                        row.add_scalar(column, entry.scalar);
                        if (entry.dense != NO_ID) {
                            row.add_dense(column, finer.dense[entry.dense]);
                        }
                    }
                }
            });
        return true;
    }

    void factorize_coarsest() {
        const auto& matrix = levels_.back().matrix;
        if (matrix.nb_nodes > MAX_FACTORIZED_NODES) {
            return;
        }
        coarsest_is_factorized_ = true;
        const auto size = static_cast<Eigen::Index>(NB) * matrix.nb_nodes;
        MatrixX dense = MatrixX::Zero(size, size);
        for (index_t i = 0; i < matrix.nb_nodes; ++i) {
            for (auto k = matrix.offsets[i]; k < matrix.offsets[i + 1]; ++k) {
                const auto& entry = matrix.entries[k];
                for (index_t r = 0; r < NB; ++r) {
                    dense(NB * i + r, NB * entry.column + r) += entry.scalar;
                    if (entry.dense == NO_ID) {
                        continue;
                    }
                    for (index_t c = 0; c < NB; ++c) {
                        dense(NB * i + r, NB * entry.column + c) +=
                            matrix.dense[entry.dense][NB * r + c];
                    }
                }
            }
        }
        coarsest_.factorize(dense);
    }

    /// One V-cycle on coarse level l: z from r.
    void cycle(std::size_t l) const {
        auto& level = levels_[l];
        const auto& matrix = level.matrix;
        if (l + 1 == levels_.size() && coarsest_is_factorized_) {
            VectorX x = Eigen::Map<const VectorX>(
                level.r.data(), static_cast<Eigen::Index>(level.r.size()));
            coarsest_.solve(x);
            std::copy(x.data(), x.data() + x.size(), level.z.begin());
            return;
        }
        const auto smooth = [&](const std::vector<double>& residual, bool add) {
            parallel_for(0, matrix.nb_nodes, [&](index_t i) {
                const auto& inverse = matrix.inverse_diagonal[i];
                for (index_t k = 0; k < NB; ++k) {
                    double sum{0.};
                    for (index_t c = 0; c < NB; ++c) {
                        sum += inverse[NB * k + c] * residual[NB * i + c];
                    }
                    level.z[NB * i + k] =
                        (add ? level.z[NB * i + k] : 0.) + DAMPING * sum;
                }
            });
        };
        const auto residual = [&]() {
            parallel_for(0, matrix.nb_nodes, [&](index_t i) {
                matrix.multiply_row(i, level.z.data(), &level.t[NB * i]);
                for (index_t k = 0; k < NB; ++k) {
                    level.t[NB * i + k] =
                        level.r[NB * i + k] - level.t[NB * i + k];
                }
            });
        };
        smooth(level.r, false);
        residual();
        for (index_t sweep = 1; sweep < COARSE_SWEEPS; ++sweep) {
            smooth(level.t, true);
            residual();
        }
        if (l + 1 == levels_.size()) {
            smooth(level.t, true);
            return;
        }
        auto& coarse = levels_[l + 1];
        parallel_for(0, coarse.matrix.nb_nodes, [&](index_t node) {
            auto* rc = &coarse.r[NB * node];
            std::fill_n(rc, NB, 0.);
            for (auto m = coarse.member_offsets[node];
                 m < coarse.member_offsets[node + 1]; ++m) {
                const auto* ti = &level.t[NB * coarse.members[m]];
                for (index_t k = 0; k < NB; ++k) {
                    rc[k] += ti[k];
                }
            }
        });
        cycle(l + 1);
        parallel_for(0, matrix.nb_nodes, [&](index_t i) {
            const auto* zc = &coarse.z[NB * coarse.aggregate_of[i]];
            for (index_t k = 0; k < NB; ++k) {
                level.z[NB * i + k] += zc[k];
            }
        });
        for (index_t sweep = 0; sweep < COARSE_SWEEPS; ++sweep) {
            residual();
            smooth(level.t, true);
        }
    }

    const HarmonicSystem& system_;
    const HarmonicBlockJacobi& smoother_;
    std::vector<Contribution> contributions_;
    mutable std::vector<double> fine_t_;
    mutable std::vector<CoarseLevel> levels_;
    SemiDefiniteSolver coarsest_;
    bool coarsest_is_factorized_{false};
};

HarmonicMultigrid::HarmonicMultigrid(const HarmonicSystem& system,
                                     const HarmonicBlockJacobi& smoother)
    : impl_{std::make_unique<Impl>(system, smoother)} {}

HarmonicMultigrid::~HarmonicMultigrid() = default;

void HarmonicMultigrid::apply(const std::vector<double>& r,
                              std::vector<double>& z) const {
    impl_->apply(r, z);
}

index_t HarmonicMultigrid::nb_coarse_levels() const {
    return impl_->nb_coarse_levels();
}

index_t HarmonicMultigrid::nb_nodes(index_t coarse_level) const {
    return impl_->nb_nodes(coarse_level);
}

}  // namespace internal
}  // namespace quarn
