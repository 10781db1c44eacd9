// SPDX-License-Identifier: MIT
// The normal equations of the parameterization's rows, assembled once as 2x2
// blocks over the complex unknowns, and their preconditioned conjugate
// gradient.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <quarn/basic/common.hpp>

namespace quarn {
namespace internal {

/// N x = c over the free complex unknowns (a variable pair 2n, 2n + 1 that
/// is locked or free as a whole), N = A_f^T A_f and c = -A_f^T A_l x_l, A
/// the rows given in pairs (2p, 2p + 1) that each touch at most two complex
/// unknowns. Every block row of N is a diagonal 2x2 block plus one 2x2
/// block per neighbour, the layout a matrix-free product would walk anyway.
/// The rows' blocks (a rotation, and a sign on the imaginary part) make every
/// neighbour block the product with a complex number, of the unknown or of
/// its conjugate: it is stored as that number, half the bytes of a block.
class ParameterizationNormalSystem {
public:
    /// locked and values: one entry per variable (the values of the locked
    /// ones are the locked values); both members of a pair share the flag.
    ParameterizationNormalSystem(const std::vector<char>& locked,
                                 const std::vector<double>& values);

    /// Adds one coefficient of the rows; rows come in increasing pairs (all
    /// coefficients of rows 2p and 2p + 1 before those of a later pair).
    /// Throws OpenQuarnException when a pair touches a third unknown.
    void add(index_t row, index_t variable, double value);
    /// Ends the assembly: builds the block rows. Call once, after the last
    /// add. Throws OpenQuarnException for a neighbour block that is not the
    /// product with a complex number, or a diagonal block that is not a
    /// multiple of the identity.
    void finish();

    struct Result {
        index_t nb_iterations{0};
        /// |c - N x| / |c| when the iterations stopped (0 for c = 0).
        double relative_residual{0.};
        bool has_converged{false};
    };

    /// Conjugate gradient on N x = c from the free variables' values given
    /// at construction, until |c - N x| < tolerance |c| or max_iterations,
    /// preconditioned by the inverses of the diagonal blocks plus an exact
    /// solve on a coarse space: one complex unknown per aggregate of about
    /// AGGREGATE_SIZE or more neighbouring unknowns, carried to its members
    /// along the couplings (the smooth errors the diagonal leaves behind).
    /// Sums run over fixed chunks of block rows added in chunk order, so
    /// the iterates do not depend on the number of threads. c = 0 gives
    /// x = 0 after no iteration. The solution lands in values().
    Result solve(double tolerance, index_t max_iterations);

    /// Every variable: the locked values and the free ones' current values.
    const std::vector<double>& values() const { return values_; }

    index_t nb_unknowns() const {
        return static_cast<index_t>(unknown_of_pair_.size());
    }

    /// Unknowns per aggregate of the coarse space, at least (more on large
    /// systems, so that there are about MAX_AGGREGATES of them).
    static constexpr index_t AGGREGATE_SIZE = 256;
    /// Above four times as many aggregates (a system in many small pieces),
    /// the dense coarse factor would cost too much and is not built.
    static constexpr index_t MAX_AGGREGATES = 256;

    /// Aggregates of the coarse space (0 when the coarse matrix was not
    /// positive definite and only the diagonal blocks precondition).
    index_t nb_aggregates() const { return nb_aggregates_; }

private:
    using Block = std::array<double, 4>;
    static constexpr index_t NO_UNKNOWN = static_cast<index_t>(-1);

    void flush_pair();
    /// y = N x, and returns x . y.
    double multiply(const std::vector<double>& x, std::vector<double>& y) const;
    /// Aggregates, their transports and the Cholesky factor of P^T N P.
    void build_coarse_space();
    /// The coarse correction's two halves: c = (P^T N P)^-1 P^T r, and
    /// returns (P^T r) . c.
    double coarse_solve(const std::vector<double>& r,
                        std::vector<double>& c) const;

    std::vector<double> values_;
    /// Per variable pair, its free unknown or NO_UNKNOWN when locked.
    std::vector<index_t> unknown_of_pair_;
    /// Per free unknown, its variable pair.
    std::vector<index_t> pair_of_unknown_;

    // The row pair being read: up to two variable pairs and the block of
    // each (rows of the pair by the pair's real and imaginary variables).
    index_t current_row_pair_{NO_UNKNOWN};
    std::array<index_t, 2> current_pairs_{{NO_UNKNOWN, NO_UNKNOWN}};
    std::array<Block, 2> current_blocks_{};

    // Off-diagonal couplings collected during the assembly: block (b) of
    // row unknown a and column unknown b, once per row pair.
    struct Coupling {
        index_t a;
        index_t b;
        Block block;
    };
    std::vector<Coupling> couplings_;

    /// Diagonal blocks while assembling; then the number times the identity
    /// each one is, and its inverse.
    std::vector<Block> diagonal_;
    std::vector<double> scales_;
    std::vector<double> inverse_scales_;
    std::vector<double> rhs_;
    std::vector<std::uint32_t> row_offsets_;
    std::vector<index_t> columns_;
    /// Neighbour blocks as complex numbers (real, imaginary part); the top
    /// bit of the column says whether the block acts on the conjugate.
    std::vector<std::array<double, 2>> blocks_;

    // Coarse space: per unknown its aggregate and the unit complex number
    // (and conjugation) that carries the aggregate's value to it; the dense
    // lower Cholesky factor of the coarse matrix, row-major.
    index_t nb_aggregates_{0};
    std::vector<index_t> aggregate_of_;
    std::vector<std::array<double, 2>> transports_;
    std::vector<char> transport_conjugates_;
    std::vector<double> coarse_factor_;
};

}  // namespace internal
}  // namespace quarn
