// SPDX-License-Identifier: MIT
// Normal equations of the smoother in the nine coefficients and their
// block-Jacobi preconditioned conjugate gradient.
#include "quarn/numerics/frame_field/internal/harmonic_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/internal/harmonic_multigrid.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr index_t NB = NB_HARMONIC_COEFFICIENTS;
// Used in place of max_iterations when the caller passes 0.
constexpr index_t DEFAULT_MAX_ITERATIONS = 1000;
// Vertices per chunk of the fused passes: the partial sums of a chunk are
// added in chunk order whatever the number of threads.
constexpr index_t VERTEX_CHUNK = 128;

using Matrix9 = Eigen::Matrix<double, 9, 9>;

/// Runs body(first, last) on the fixed vertex chunks, in parallel, and adds
/// the N sums each returns in chunk order.
template <std::size_t N, typename Body>
std::array<double, N> chunked_sums(index_t nb_vertices, const Body& body) {
    // Ceiling division: 300 vertices give 3 chunks, the last covering vertices 256 to 299. With no
    // vertices there are no chunks and every sum stays 0.
    const auto nb_chunks = (nb_vertices + VERTEX_CHUNK - 1) / VERTEX_CHUNK;
    std::vector<std::array<double, N>> partial(nb_chunks);
    parallel_for(0, nb_chunks, [&](index_t chunk) {
        const auto first = chunk * VERTEX_CHUNK;
        // Each chunk writes only its own slot of partial, so the threads need no locking; the
        // serial loop below then adds the slots in chunk order.
        partial[chunk] =
            body(first, std::min(nb_vertices, first + VERTEX_CHUNK));
    });
    std::array<double, N> sums{};
    for (const auto& values : partial) {
        for (std::size_t i = 0; i < N; ++i) {
            sums[i] += values[i];
        }
    }
    return sums;
}

}  // namespace

// Builds the inverse of each vertex's 9×9 diagonal block of the system matrix, the same block that
// multiply_vertex applies to a vertex's own coefficients.
HarmonicBlockJacobi::HarmonicBlockJacobi(const HarmonicSystem& system)
    : system_{system} {
    const auto n = system.nb_vertices();
    inverse_degree_.resize(n);
    dense_slot_.assign(n, NO_ID);
    for (index_t v = 0; v < n; ++v) {
        // Clamped to 1 so a vertex without edges still gets a finite inverse degree.
        const auto degree =
            std::max<double>(1., static_cast<double>(system.nb_neighbors(v)));
        inverse_degree_[v] = 1. / degree;
        // Vertices with zero or one alignment block keep dense_slot_ at NO_ID; apply inverts their
        // block in closed form instead of storing a dense inverse.
        if (system.nb_alignment_blocks(v) < 2) {
            continue;
        }
        // Matches multiply_vertex: degree on the diagonal, plus weight2·(I − aaᵀ − bbᵀ) for each
        // alignment block.
        Matrix9 block = degree * Matrix9::Identity();
        for (index_t i = 0; i < system.nb_alignment_blocks(v); ++i) {
            const auto& alignment = system.alignment_block(v, i);
            const Eigen::Map<const Eigen::Matrix<double, 9, 1>> a{
                alignment.a.data()};
            const Eigen::Map<const Eigen::Matrix<double, 9, 1>> b{
                alignment.b.data()};
            block +=
                alignment.weight2 *
                (Matrix9::Identity() - a * a.transpose() - b * b.transpose());
        }
        // dense_slot_ maps a vertex to its entry in dense_, so dense inverses are stored only for
        // vertices with several blocks.
        dense_slot_[v] = static_cast<index_t>(dense_.size());
        dense_.emplace_back();
        // Cholesky assumes the block is symmetric positive definite. Eigen's default column-major
        // layout puts entry (i, j) at index 9·j + i, which apply reads back.
        Eigen::Map<Matrix9>{dense_.back().data()} =
            block.llt().solve(Matrix9::Identity());
    }
}

void HarmonicBlockJacobi::apply(index_t v, const double* rv, double* zv) const {
    // Dense case: zv = inverse · rv, read column-major.
    if (dense_slot_[v] != NO_ID) {
        const auto& inverse = dense_[dense_slot_[v]];
        for (index_t i = 0; i < NB; ++i) {
            double sum{0.};
            for (index_t j = 0; j < NB; ++j) {
                sum += inverse[NB * j + i] * rv[j];
            }
            zv[i] = sum;
        }
        return;
    }
    const auto inside = inverse_degree_[v];
    // With no alignment the block is degree·I, so its inverse is a scaling.
    if (system_.nb_alignment_blocks(v) == 0) {
        for (index_t k = 0; k < NB; ++k) {
            zv[k] = inside * rv[k];
        }
        return;
    }
    // One block: if a and b are orthonormal, with P = aaᵀ + bbᵀ the inverse of degree·I + w²(I −
    // P) is penalized·I + (inside − penalized)·P. Example: degree 4 and weight2 12 give inside
    // 0.25, penalized 1/16 = 0.0625 and free 0.1875.
    const auto& block = system_.alignment_block(v, 0);
    const auto penalized = 1. / (1. / inside + block.weight2);
    double along_a{0.};
    double along_b{0.};
    for (index_t k = 0; k < NB; ++k) {
        along_a += block.a[k] * rv[k];
        along_b += block.b[k] * rv[k];
    }
    const auto free = inside - penalized;
    for (index_t k = 0; k < NB; ++k) {
        zv[k] = penalized * rv[k] +
                free * (along_a * block.a[k] + along_b * block.b[k]);
    }
}

HarmonicSystem::HarmonicSystem(const TetrahedralSolid<3>& solid,
                               const std::vector<Alignment>& alignments)
    : nb_vertices_{solid.nb_vertices()} {
    // Adjacency of the edges, by counting sort on the vertices.
    neighbor_offsets_.assign(nb_vertices_ + 1, 0);
    // Counts each vertex's edges into slot v + 1. For edges (0,1) and (1,2) the counts are
    // [0,1,2,1], and the prefix sum below turns them into the offsets [0,1,3,4].
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        ++neighbor_offsets_[vertices[0] + 1];
        ++neighbor_offsets_[vertices[1] + 1];
    }
    for (index_t v = 0; v < nb_vertices_; ++v) {
        neighbor_offsets_[v + 1] += neighbor_offsets_[v];
    }
    neighbors_.resize(neighbor_offsets_.back());
    // Copy of the row starts, used as write cursors, so neighbor_offsets_ keeps the row
    // boundaries.
    auto next = neighbor_offsets_;
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        neighbors_[next[vertices[0]]++] = vertices[1];
        neighbors_[next[vertices[1]]++] = vertices[0];
    }

    // Breadth-first order of the edge graph from the lowest unvisited
    // vertex: neighbours get close numbers, so the products read the
    // coefficients of a vertex's neighbours from nearby memory whatever
    // order the mesher gave the vertices.
    order_.reserve(nb_vertices_);
    // rank maps an input vertex to its new number, and order_ maps a new number back to the input
    // vertex. NO_ID marks vertices not yet reached.
    std::vector<index_t> rank(nb_vertices_, NO_ID);
    for (index_t start = 0; start < nb_vertices_; ++start) {
        if (rank[start] != NO_ID) {
            continue;
        }
        rank[start] = static_cast<index_t>(order_.size());
        order_.push_back(start);
        // order_ serves as the breadth-first queue: head starts at this component's first entry
        // and stops once no new vertex is added, then the outer loop starts the next component.
        for (auto head = static_cast<std::size_t>(rank[start]);
             head < order_.size(); ++head) {
            const auto v = order_[head];
            for (auto i = neighbor_offsets_[v]; i < neighbor_offsets_[v + 1];
                 ++i) {
                const auto u = neighbors_[i];
                if (rank[u] == NO_ID) {
                    rank[u] = static_cast<index_t>(order_.size());
                    order_.push_back(u);
                }
            }
        }
    }
    // Rebuilds the adjacency in the new numbering: row i belongs to input vertex order_[i], and
    // its neighbour ids are passed through rank.
    std::vector<index_t> offsets(nb_vertices_ + 1, 0);
    std::vector<index_t> renumbered;
    renumbered.reserve(neighbors_.size());
    for (index_t i = 0; i < nb_vertices_; ++i) {
        const auto v = order_[i];
        for (auto k = neighbor_offsets_[v]; k < neighbor_offsets_[v + 1]; ++k) {
            renumbered.push_back(rank[neighbors_[k]]);
        }
        // Sorts only row i, which starts at offsets[i], so each row lists its neighbours in
        // ascending new numbers.
        std::sort(renumbered.begin() + offsets[i], renumbered.end());
        offsets[i + 1] = static_cast<index_t>(renumbered.size());
    }
    neighbor_offsets_ = std::move(offsets);
    neighbors_ = std::move(renumbered);

    // The alignments' projections and right-hand sides, grouped by vertex.
    // Alignments of one vertex along the same direction (a second smoothing
    // adds them again) add up to one block of the summed weight.
    rhs_.assign(static_cast<std::size_t>(NB) * nb_vertices_, 0.);
    std::vector<std::vector<std::pair<Vector<3>, AlignmentBlock>>> by_vertex(
        nb_vertices_);
    const auto zonal = reference_zonal_weight();
    for (const auto& alignment : alignments) {
        // Each alignment adds omega² · zonal · c to its vertex's right-hand side, even when its
        // block is merged with an earlier one below.
        const auto omega = ALIGNMENT_WEIGHT_FACTOR * alignment.weight;
        const auto angles = direction_angles(alignment.direction);
        const auto c = rotate(angles, unit_harmonic(4));
        for (index_t k = 0; k < NB; ++k) {
            // rhs_ and by_vertex are indexed by the new number, so every later product and solve
            // works in the system's order.
            rhs_[NB * rank[alignment.vertex] + k] +=
                omega * omega * zonal * c[k];
        }
        auto& blocks = by_vertex[rank[alignment.vertex]];
        const auto same =
            std::find_if(blocks.begin(), blocks.end(), [&](const auto& entry) {
                // Directions are compared for exact equality; directions that are close but not
                // equal get separate blocks.
                return entry.first == alignment.direction;
            });
        if (same != blocks.end()) {
            same->second.weight2 += omega * omega;
            continue;
        }
        AlignmentBlock block;
        block.weight2 = omega * omega;
        block.a = rotate(angles, unit_harmonic(0));
        block.b = rotate(angles, unit_harmonic(8));
        blocks.emplace_back(alignment.direction, block);
    }
    // Flattens the per-vertex lists into blocks_, with block_offsets_ marking each vertex's range
    // in the same style as the adjacency.
    block_offsets_.assign(nb_vertices_ + 1, 0);
    for (index_t v = 0; v < nb_vertices_; ++v) {
        block_offsets_[v + 1] =
            block_offsets_[v] + static_cast<index_t>(by_vertex[v].size());
        for (const auto& entry : by_vertex[v]) {
            blocks_.push_back(entry.second);
        }
    }
}

// Computes row v of K·x: the graph Laplacian on each of the nine coefficients, degree·x_v minus
// the sum of the neighbours, plus each block's weight2 times x_v with its a and b components
// removed. x is indexed in the system's order.
void HarmonicSystem::multiply_vertex(index_t v,
                                     const double* x,
                                     double* yv) const {
    const auto* xv = &x[NB * v];
    const auto degree = static_cast<double>(nb_neighbors(v));
    for (index_t k = 0; k < NB; ++k) {
        yv[k] = degree * xv[k];
    }
    for (auto i = neighbor_offsets_[v]; i < neighbor_offsets_[v + 1]; ++i) {
        const auto* xu = &x[NB * neighbors_[i]];
        for (index_t k = 0; k < NB; ++k) {
            yv[k] -= xu[k];
        }
    }
    // along_a and along_b are the components of x_v along a and b, which the penalty leaves
    // unchanged.
    for (auto i = block_offsets_[v]; i < block_offsets_[v + 1]; ++i) {
        const auto& block = blocks_[i];
        double along_a{0.};
        double along_b{0.};
        for (index_t k = 0; k < NB; ++k) {
            along_a += block.a[k] * xv[k];
            along_b += block.b[k] * xv[k];
        }
        for (index_t k = 0; k < NB; ++k) {
            yv[k] += block.weight2 *
                     (xv[k] - along_a * block.a[k] - along_b * block.b[k]);
        }
    }
}

void HarmonicSystem::multiply(const std::vector<double>& x,
                              std::vector<double>& y) const {
    // Each vertex writes only its own nine entries of y. y must already hold 9·n entries, because
    // it is not resized here.
    parallel_for(0, nb_vertices_,
                 [&](index_t v) { multiply_vertex(v, x.data(), &y[NB * v]); });
}

namespace {
void solve_in_order(const HarmonicSystem& system,
                    double tolerance,
                    index_t max_iterations,
                    HarmonicPreconditioner preconditioner,
                    std::vector<double>& x,
                    HarmonicSolveResult& result);
}  // namespace

// x is both the starting guess and the result, in the caller's vertex order. It is permuted into
// the system's order for the solve and permuted back afterwards.
HarmonicSolveResult solve_harmonic_system(
    const HarmonicSystem& system,
    double tolerance,
    index_t max_iterations,
    std::vector<double>& x,
    HarmonicPreconditioner preconditioner) {
    HarmonicSolveResult result;
    const auto n = system.nb_vertices();
    const auto size = static_cast<std::size_t>(NB) * n;
    // Grows or shrinks x to 9·n. Added entries start at 0, while existing entries are kept as the
    // starting guess.
    x.resize(size, 0.);
    const auto& order = system.order();
    std::vector<double> solution(size);
    parallel_for(0, n, [&](index_t i) {
        // Entry i of solution holds the coefficients of input vertex order[i].
        std::copy_n(&x[NB * order[i]], NB, &solution[NB * i]);
    });
    solve_in_order(system, tolerance, max_iterations, preconditioner, solution,
                   result);
    parallel_for(0, n, [&](index_t i) {
        std::copy_n(&solution[NB * i], NB, &x[NB * order[i]]);
    });
    return result;
}

namespace {

// The solve in the system's vertex order: three passes over the vertices
// per iteration, p from z, q = K p with p.q, then x, r and z = B^-1 r with
// r.r and r.z. The multigrid's V-cycle runs between the update of r and the
// sum r.z.
void solve_in_order(const HarmonicSystem& system,
                    double tolerance,
                    index_t max_iterations,
                    HarmonicPreconditioner preconditioner_kind,
                    std::vector<double>& x,
                    HarmonicSolveResult& result) {
    const auto n = system.nb_vertices();
    const auto size = static_cast<std::size_t>(NB) * n;
    const auto& f = system.rhs();
    const auto f_norm2 = chunked_sums<1>(n, [&](index_t first, index_t last) {
        double sum{0.};
        for (auto i = NB * first; i < NB * last; ++i) {
            sum += f[i] * f[i];
        }
        return std::array<double, 1>{sum};
    })[0];
    // A zero right-hand side has the solution zero. The loop is skipped and the iteration count
    // and timings keep their defaults.
    if (f_norm2 == 0.) {
        x.assign(size, 0.);
        result.is_converged = true;
        return;
    }
    const auto cap =
        max_iterations == 0 ? DEFAULT_MAX_ITERATIONS : max_iterations;

    Timer step;
    // The block-Jacobi preconditioner is always built, because the multigrid is constructed from
    // it.
    const HarmonicBlockJacobi preconditioner{system};
    std::unique_ptr<HarmonicMultigrid> multigrid;
    if (preconditioner_kind == HarmonicPreconditioner::aggregation_multigrid) {
        multigrid = std::make_unique<HarmonicMultigrid>(system, preconditioner);
    }
    result.setup_seconds = step.seconds();
    step.reset();

    std::vector<double> r(size);
    std::vector<double> z(size);
    std::vector<double> p(size);
    std::vector<double> q(size);
    // Sums of r.r and r.z after r and z of the chunk's vertices are set.
    auto residual_sums = [&](index_t first, index_t last) {
        std::array<double, 2> sums{};
        for (auto v = first; v < last; ++v) {
            if (!multigrid) {
                preconditioner.apply(v, &r[NB * v], &z[NB * v]);
            }
            for (auto i = NB * v; i < NB * (v + 1); ++i) {
                sums[0] += r[i] * r[i];
                sums[1] += r[i] * z[i];
            }
        }
        return sums;
    };
    // With the multigrid, z = M^-1 r and r.z once r is complete.
    auto apply_multigrid = [&](std::array<double, 2>& sums) {
        if (!multigrid) {
            return;
        }
        multigrid->apply(r, z);
        // The V-cycle needs all of r, so r·z needs this extra pass after it.
        sums[1] = chunked_sums<1>(n, [&](index_t first, index_t last) {
            double sum{0.};
            for (auto i = NB * first; i < NB * last; ++i) {
                sum += r[i] * z[i];
            }
            return std::array<double, 1>{sum};
        })[0];
    };
    // Initial residual r = f − K·x, computed in the same pass as r.r and r.z.
    auto sums = chunked_sums<2>(n, [&](index_t first, index_t last) {
        for (auto v = first; v < last; ++v) {
            system.multiply_vertex(v, x.data(), &r[NB * v]);
            for (auto i = NB * v; i < NB * (v + 1); ++i) {
                r[i] = f[i] - r[i];
            }
        }
        return residual_sums(first, last);
    });
    apply_multigrid(sums);
    // Squared form of the test |r| ≤ tolerance·|f|, so no square root is needed in the loop.
    const auto threshold = tolerance * tolerance * f_norm2;
    auto r_norm2 = sums[0];
    auto rz = sums[1];
    index_t iteration{0};
    // A starting guess that already meets the tolerance ends with 0 iterations. p is only needed
    // when the loop runs.
    if (r_norm2 <= threshold) {
        result.is_converged = true;
    } else {
        p = z;
    }
    while (!result.is_converged && iteration < cap) {
        const auto pq = chunked_sums<1>(n, [&](index_t first, index_t last) {
            double sum{0.};
            for (auto v = first; v < last; ++v) {
                system.multiply_vertex(v, p.data(), &q[NB * v]);
                for (auto i = NB * v; i < NB * (v + 1); ++i) {
                    sum += p[i] * q[i];
                }
            }
            return std::array<double, 1>{sum};
        })[0];
        // Step length of the preconditioned conjugate gradient. pq is positive when K is positive
        // definite.
        const auto alpha = rz / pq;
        sums = chunked_sums<2>(n, [&](index_t first, index_t last) {
            for (auto i = NB * first; i < NB * last; ++i) {
                x[i] += alpha * p[i];
                r[i] -= alpha * q[i];
            }
            return residual_sums(first, last);
        });
        ++iteration;
        r_norm2 = sums[0];
        // The test comes before apply_multigrid, so the last iteration skips one V-cycle.
        if (r_norm2 <= threshold) {
            result.is_converged = true;
            break;
        }
        apply_multigrid(sums);
        // Ratio of the new r·z to the previous one. rz is updated after it because beta needs the
        // old value.
        const auto beta = sums[1] / rz;
        rz = sums[1];
        parallel_for(
            0, (n + VERTEX_CHUNK - 1) / VERTEX_CHUNK, [&](index_t chunk) {
                const auto first = NB * chunk * VERTEX_CHUNK;
                // The last chunk may be partial, as in chunked_sums.
                const auto last = NB * std::min(n, (chunk + 1) * VERTEX_CHUNK);
                for (auto i = first; i < last; ++i) {
                    p[i] = z[i] + beta * p[i];
                }
            });
    }
    result.nb_iterations = iteration;
    // Example: r_norm2 = 1e-12 and f_norm2 = 1 give a relative residual of 1e-6.
    result.relative_residual = std::sqrt(r_norm2 / f_norm2);
    result.iterations_seconds = step.seconds();
}

}  // namespace

}  // namespace internal
}  // namespace quarn
