// SPDX-License-Identifier: MIT
// The smoother's normal equations in the nine coefficients alone, with the
// auxiliary unknowns of each alignment eliminated, and their preconditioned
// conjugate-gradient solve.
#pragma once

#include <array>
#include <vector>

#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {
namespace internal {

struct Alignment;

// Minimizing the tall system over the two auxiliary unknowns of an
// alignment leaves the projection I - a a^T - b b^T of its rows, since
// R(n) e4 is orthogonal to a and b.

/// K x = f, K = L (x) I9 + sum over alignments of w^2 (I - a a^T - b b^T),
/// L the edge graph's Laplacian, w = 100 weight, a = R(n) e0, b = R(n) e8,
/// f = sum of w^2 sqrt(7/12) R(n) e4. Vertices are numbered in breadth-first
/// order (order()) for locality; rhs(), the products and the accessors use
/// it, nine coefficients per vertex.
class QUARN_NUMERICS_FRAME_FIELD_API HarmonicSystem {
public:
    HarmonicSystem(const TetrahedralSolid<3>& solid,
                   const std::vector<Alignment>& alignments);

    index_t nb_vertices() const { return nb_vertices_; }
    /// The solid's vertex of each vertex of the system's numbering.
    const std::vector<index_t>& order() const { return order_; }
    const std::vector<double>& rhs() const { return rhs_; }

    /// y = K x, in parallel over vertices.
    void multiply(const std::vector<double>& x, std::vector<double>& y) const;
    /// The nine entries of K x at v, into yv.
    void multiply_vertex(index_t v, const double* x, double* yv) const;

    /// The neighbours of v in the graph of the solid's edges.
    index_t nb_neighbors(index_t v) const {
        return neighbor_offsets_[v + 1] - neighbor_offsets_[v];
    }
    const std::vector<index_t>& neighbor_offsets() const {
        return neighbor_offsets_;
    }
    const std::vector<index_t>& neighbors() const { return neighbors_; }

    /// The penalty w^2 (I - a a^T - b b^T) of one alignment.
    struct AlignmentBlock {
        double weight2{0.};
        Harmonic a;
        Harmonic b;
    };
    /// The alignment blocks of v, in alignment order.
    index_t nb_alignment_blocks(index_t v) const {
        return block_offsets_[v + 1] - block_offsets_[v];
    }
    const AlignmentBlock& alignment_block(index_t v, index_t i) const {
        return blocks_[block_offsets_[v] + i];
    }

private:
    index_t nb_vertices_{0};
    std::vector<index_t> order_;
    std::vector<index_t> neighbor_offsets_;
    std::vector<index_t> neighbors_;
    std::vector<index_t> block_offsets_;
    std::vector<AlignmentBlock> blocks_;
    std::vector<double> rhs_;
};

/// The exact inverse of each vertex's 9x9 diagonal block of K: deg I inside;
/// with one alignment deg I + w^2 (I - P), P = a a^T + b b^T the projector on
/// the two free directions, whose inverse is I / (deg + w^2) + (1 / deg -
/// 1 / (deg + w^2)) P; a vertex with several alignments keeps the inverse of
/// its block as a dense matrix. A vertex without edges takes deg = 1, so
/// that the block stays invertible.
class QUARN_NUMERICS_FRAME_FIELD_API HarmonicBlockJacobi {
public:
    explicit HarmonicBlockJacobi(const HarmonicSystem& system);

    /// z = B^-1 r for the nine coefficients of v.
    void apply(index_t v, const double* rv, double* zv) const;

private:
    const HarmonicSystem& system_;
    std::vector<double> inverse_degree_;
    std::vector<index_t> dense_slot_;
    std::vector<std::array<double, 81>> dense_;
};

/// How solve_harmonic_system preconditions its conjugate gradient.
enum struct HarmonicPreconditioner : char {
    /// HarmonicBlockJacobi, applied vertex by vertex in the fused passes.
    block_jacobi,
    /// One V-cycle of HarmonicMultigrid per iteration.
    aggregation_multigrid
};

struct HarmonicSolveResult {
    index_t nb_iterations{0};
    /// |f - K x| / |f| when the solve stopped.
    double relative_residual{0.};
    bool is_converged{false};
    /// Seconds of the preconditioner's set-up and of the iterations.
    double setup_seconds{0.};
    double iterations_seconds{0.};
};

/// Preconditioned conjugate gradient from x (nine coefficients per solid
/// vertex, in the solid's order; resized if needed) until |f - K x| <=
/// tolerance |f| or max_iterations (0 for 1000). The same x on any number of
/// threads; an all-zero right-hand side gives x = 0.
QUARN_NUMERICS_FRAME_FIELD_API HarmonicSolveResult
solve_harmonic_system(const HarmonicSystem& system,
                      double tolerance,
                      index_t max_iterations,
                      std::vector<double>& x,
                      HarmonicPreconditioner preconditioner =
                          HarmonicPreconditioner::block_jacobi);

}  // namespace internal
}  // namespace quarn
