// SPDX-License-Identifier: MIT
// Normal equations of the smoother in the nine coefficients and their
// preconditioned conjugate gradient.
#include "quarn/numerics/frame_field/internal/harmonic_system.hpp"

#include <cmath>
#include <memory>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>

namespace quarn {
namespace internal {
namespace {

constexpr index_t NB = NB_HARMONIC_COEFFICIENTS;
constexpr index_t DEFAULT_MAX_ITERATIONS = 1000;
// Fixed chunks of the dot products: their partial sums are added in chunk
// order whatever the number of threads.
constexpr std::size_t SUM_CHUNK = 1024;
// Added to the scalar matrix's diagonal, relative to its largest entry, so
// that a part of the solid without alignment (where L alone is singular)
// still factorizes; it only changes the preconditioner.
constexpr double PRECONDITIONER_SHIFT = 1e-10;

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    return parallel_sum(a.size(), SUM_CHUNK,
                        [&](std::size_t first, std::size_t last) {
                            double sum{0.};
                            for (auto i = first; i < last; ++i) {
                                sum += a[i] * b[i];
                            }
                            return sum;
                        });
}

template <typename Body>
void for_each_entry(std::size_t size, const Body& body) {
    parallel_for_ranges(0, size, SUM_CHUNK,
                        [&](std::size_t first, std::size_t last) {
                            for (auto i = first; i < last; ++i) {
                                body(i);
                            }
                        });
}

/// Applies the inverse of the scalar matrix to each of the nine
/// coefficients; the nine solves are independent.
class ScalarPreconditioner {
public:
    virtual ~ScalarPreconditioner() = default;
    virtual Eigen::VectorXd solve(const Eigen::VectorXd& rhs) const = 0;

    void apply(index_t nb_vertices,
               const std::vector<double>& r,
               std::vector<double>& z) const {
        parallel_for(0, NB, [&](index_t k) {
            Eigen::VectorXd column(nb_vertices);
            for (index_t v = 0; v < nb_vertices; ++v) {
                column[v] = r[NB * v + k];
            }
            const Eigen::VectorXd solution = solve(column);
            for (index_t v = 0; v < nb_vertices; ++v) {
                z[NB * v + k] = solution[v];
            }
        });
    }
};

template <typename Factorization>
class FactorizedPreconditioner final : public ScalarPreconditioner {
public:
    explicit FactorizedPreconditioner(const SparseMatrix& matrix) {
        factorization_.compute(matrix);
        if (factorization_.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[FrameFieldSmoother::smooth_frame_field] The preconditioner "
                "could not factorize the scalar matrix"};
        }
    }
    Eigen::VectorXd solve(const Eigen::VectorXd& rhs) const override {
        return factorization_.solve(rhs);
    }

private:
    Factorization factorization_;
};

SparseMatrix scalar_matrix(const HarmonicSystem& system) {
    const auto n = system.nb_vertices();
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(system.neighbors().size() + n);
    double largest{0.};
    for (index_t v = 0; v < n; ++v) {
        largest = std::max(largest,
                           system.nb_neighbors(v) + system.alignment_weight(v));
    }
    const auto shift = PRECONDITIONER_SHIFT * std::max(largest, 1.);
    for (index_t v = 0; v < n; ++v) {
        const auto iv = static_cast<int>(v);
        triplets.emplace_back(
            iv, iv,
            system.nb_neighbors(v) + system.alignment_weight(v) + shift);
        for (auto i = system.neighbor_offsets()[v];
             i < system.neighbor_offsets()[v + 1]; ++i) {
            triplets.emplace_back(iv, static_cast<int>(system.neighbors()[i]),
                                  -1.);
        }
    }
    SparseMatrix matrix{static_cast<Eigen::Index>(n),
                        static_cast<Eigen::Index>(n)};
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    return matrix;
}

std::unique_ptr<ScalarPreconditioner> make_preconditioner(
    const HarmonicSystem& system,
    FrameFieldSmootherOptions::Preconditioner preconditioner) {
    const auto matrix = scalar_matrix(system);
    if (preconditioner ==
        FrameFieldSmootherOptions::Preconditioner::incomplete_cholesky) {
        return std::make_unique<
            FactorizedPreconditioner<Eigen::IncompleteCholesky<
                double, Eigen::Lower, Eigen::AMDOrdering<int>>>>(matrix);
    }
    return std::make_unique<FactorizedPreconditioner<Eigen::SimplicialLLT<
        SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>>>(matrix);
}

}  // namespace

HarmonicSystem::HarmonicSystem(const TetrahedralSolid<3>& solid,
                               const std::vector<Alignment>& alignments)
    : nb_vertices_{solid.nb_vertices()} {
    // Adjacency of the edges, by counting sort on the vertices.
    neighbor_offsets_.assign(nb_vertices_ + 1, 0);
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        ++neighbor_offsets_[vertices[0] + 1];
        ++neighbor_offsets_[vertices[1] + 1];
    }
    for (index_t v = 0; v < nb_vertices_; ++v) {
        neighbor_offsets_[v + 1] += neighbor_offsets_[v];
    }
    neighbors_.resize(neighbor_offsets_.back());
    auto next = neighbor_offsets_;
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        neighbors_[next[vertices[0]]++] = vertices[1];
        neighbors_[next[vertices[1]]++] = vertices[0];
    }

    // The alignments' projections and right-hand sides, grouped by vertex.
    block_offsets_.assign(nb_vertices_ + 1, 0);
    for (const auto& alignment : alignments) {
        ++block_offsets_[alignment.vertex + 1];
    }
    for (index_t v = 0; v < nb_vertices_; ++v) {
        block_offsets_[v + 1] += block_offsets_[v];
    }
    blocks_.resize(alignments.size());
    rhs_.assign(static_cast<std::size_t>(NB) * nb_vertices_, 0.);
    next = block_offsets_;
    const auto zonal = reference_zonal_weight();
    for (const auto& alignment : alignments) {
        const auto omega = ALIGNMENT_WEIGHT_FACTOR * alignment.weight;
        const auto angles = direction_angles(alignment.direction);
        auto& block = blocks_[next[alignment.vertex]++];
        block.weight2 = omega * omega;
        block.a = rotate(angles, unit_harmonic(0));
        block.b = rotate(angles, unit_harmonic(8));
        const auto c = rotate(angles, unit_harmonic(4));
        for (index_t k = 0; k < NB; ++k) {
            rhs_[NB * alignment.vertex + k] += block.weight2 * zonal * c[k];
        }
    }
}

double HarmonicSystem::alignment_weight(index_t v) const {
    double sum{0.};
    for (auto i = block_offsets_[v]; i < block_offsets_[v + 1]; ++i) {
        sum += blocks_[i].weight2;
    }
    return sum;
}

void HarmonicSystem::multiply(const std::vector<double>& x,
                              std::vector<double>& y) const {
    parallel_for(0, nb_vertices_, [&](index_t v) {
        const auto* xv = &x[NB * v];
        auto* yv = &y[NB * v];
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
    });
}

HarmonicSolveResult solve_harmonic_system(
    const HarmonicSystem& system,
    FrameFieldSmootherOptions::Preconditioner preconditioner,
    double tolerance,
    index_t max_iterations,
    std::vector<double>& x) {
    HarmonicSolveResult result;
    const auto n = system.nb_vertices();
    const auto size = static_cast<std::size_t>(NB) * n;
    x.resize(size, 0.);
    const auto& f = system.rhs();
    const auto f_norm2 = dot(f, f);
    if (f_norm2 == 0.) {
        x.assign(size, 0.);
        result.is_converged = true;
        return result;
    }
    const auto cap =
        max_iterations == 0 ? DEFAULT_MAX_ITERATIONS : max_iterations;

    Timer step;
    const auto factor = make_preconditioner(system, preconditioner);
    result.setup_seconds = step.seconds();
    step.reset();

    std::vector<double> r(size);
    std::vector<double> z(size);
    std::vector<double> p(size);
    std::vector<double> q(size);
    system.multiply(x, q);
    for_each_entry(size, [&](std::size_t i) { r[i] = f[i] - q[i]; });
    auto r_norm2 = dot(r, r);
    const auto threshold = tolerance * tolerance * f_norm2;
    if (r_norm2 <= threshold) {
        result.relative_residual = std::sqrt(r_norm2 / f_norm2);
        result.is_converged = true;
        result.iterations_seconds = step.seconds();
        return result;
    }
    factor->apply(n, r, z);
    p = z;
    auto rz = dot(r, z);
    index_t iteration{0};
    while (iteration < cap) {
        system.multiply(p, q);
        const auto alpha = rz / dot(p, q);
        for_each_entry(size, [&](std::size_t i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        });
        ++iteration;
        r_norm2 = dot(r, r);
        if (r_norm2 <= threshold) {
            result.is_converged = true;
            break;
        }
        factor->apply(n, r, z);
        const auto rz_next = dot(r, z);
        const auto beta = rz_next / rz;
        rz = rz_next;
        for_each_entry(size, [&](std::size_t i) { p[i] = z[i] + beta * p[i]; });
    }
    result.nb_iterations = iteration;
    result.relative_residual = std::sqrt(r_norm2 / f_norm2);
    result.iterations_seconds = step.seconds();
    return result;
}

}  // namespace internal
}  // namespace quarn
