// SPDX-License-Identifier: MIT
// The LSCM least-squares problem through its normal equations. Written with
// one complex unknown z = U + i V per free vertex, triangle t's equation is
// sum_k w_k z_k = 0 with w_k = a_k + i b_k, so that the normal matrix
// M = A^H A is Hermitian, has the sparsity of the vertex graph and is
// positive definite on a connected surface with two pinned vertices; its
// real form is exactly A^T A of the two-argument call's system, and both
// have the same residual norms. Only the lower triangle is stored.
#include "lscm_normal_equations.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <vector>

#if defined(QUARN_HAS_CHOLMOD)
#include <Eigen/CholmodSupport>
#endif
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <absl/strings/str_format.h>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>

#include "lscm_system.hpp"

namespace quarn {
namespace internal {
namespace {

using Complex = std::complex<double>;
using SparseMatrix = Eigen::SparseMatrix<Complex, Eigen::ColMajor, int>;
using ComplexVector = Eigen::VectorXcd;
using Method = LSCMOptions::Method;

#if defined(QUARN_HAS_CHOLMOD)
// Supernodes turn the factorization into dense block products: about twice
// as fast as the simplicial one at 10^5 triangles, five times at 10^6.
using Factorization = Eigen::CholmodSupernodalLLT<SparseMatrix, Eigen::Lower>;
// The name is both logged and stored in the summary's factorization field.
constexpr char FACTORIZATION_NAME[] = "CHOLMOD supernodal LL^T";
#else
using Factorization =
    Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;
constexpr char FACTORIZATION_NAME[] = "Eigen simplicial LDL^T";
#endif

// The cap on Cholesky solves, counting the first solve and every refinement, used when
// max_iterations is 0.
constexpr index_t DEFAULT_MAX_SOLVES = 3;
// The two-argument call's cap: 10 iterations per real variable.
constexpr std::uint64_t MAX_ITERATIONS_PER_VARIABLE = 10;
// The chunk size handed to parallel_for_ranges, so each task covers ranges of about this many
// items.
constexpr size_t GRAIN = 1024;

void validate(const LSCMOptions& options) {
    // Rejects out-of-range enum values, such as one cast from an integer. The tolerance test is
    // negated so that NaN is also rejected.
    if (options.method != Method::sparse_cholesky &&
        options.method != Method::conjugate_gradient) {
        throw OpenQuarnException{
            "[compute_LSCM_parameterization] Unknown method ",
            static_cast<int>(options.method),
            ": use sparse_cholesky or conjugate_gradient"};
    }
    if (!(options.tolerance > 0. && options.tolerance < 1.)) {
        throw OpenQuarnException{
            "[compute_LSCM_parameterization] The tolerance must lie strictly "
            "between 0 and 1, got ",
            options.tolerance};
    }
}

/// Runs body(begin, end) over chunks of [0, size) on up to nb_threads
/// threads (0: as many as the shared pool has). The body must not throw.
template <typename Body>
void parallel_for_chunks(index_t nb_threads, size_t size, const Body& body) {
    run_with_threads(nb_threads,
                     [&] { parallel_for_ranges(0, size, GRAIN, body); });
}

const char* method_name(Method method) {
    return method == Method::sparse_cholesky ? "sparse Cholesky"
                                             : "conjugate gradient";
}

// compute runs a fixed order: projection, triangle weights, numbering, connectivity check
// (Cholesky only), assembly, solve, and writing the attribute. Each step reads the members filled
// by the earlier ones. Weights are dropped after assembly, and options and surface are held by
// reference for the object's lifetime.
class LSCMNormalEquations {
public:
    LSCMNormalEquations(const TriangulatedSurface<3>& surface,
                        absl::string_view attribute_name,
                        const LSCMOptions& options)
        : surface_(surface),
          options_(options),
          attribute_{find_or_create_lscm_attribute(surface, attribute_name)} {
        summary_.method = options.method;
    }

    LSCMSummary compute() {
        const Timer total;
        // Each vertex's projection, stored as x + i y, is the fixed value of the two pinned
        // vertices and of vertices on no triangle. It is also the starting guess of the conjugate
        // gradient.
        const auto axes = lscm_average_plane(surface_);
        values_.resize(surface_.nb_vertices());
        pinned_ = lscm_project_vertices(surface_, axes,
                                        [this](index_t v, double x, double y) {
                                            values_[v] = Complex{x, y};
                                        });
        Logger::log_trace("[LSCM] Assembling the normal equations");
        const Timer assembly;
        compute_triangle_weights();
        number_unknowns();
        if (options_.method == Method::sparse_cholesky) {
            // Only the factorization needs a positive definite matrix. The conjugate gradient runs
            // on any surface.
            check_connected();
        }
        assemble();
        summary_.assembly_seconds = assembly.seconds();
        // With no unknowns, no solve runs. Every vertex then has unknowns_ equal to NO_ID and
        // keeps its projection, so the empty solution_ is never read.
        if (summary_.nb_unknowns > 0) {
            if (options_.method == Method::sparse_cholesky) {
                solve_by_cholesky();
            } else {
                solve_by_conjugate_gradient();
            }
        }
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            const auto& z =
                unknowns_[v] == NO_ID
                    ? values_[v]
                    : solution_[static_cast<Eigen::Index>(unknowns_[v])];
            attribute_->set_value(v, Point<2>{{z.real(), z.imag()}});
        }
        summary_.total_seconds = total.seconds();
        Logger::log_debug(
            "[LSCM] Parameterization (", method_name(summary_.method), ", ",
            summary_.nb_iterations, " iterations, relative residual ",
            absl::StrFormat("%g", summary_.relative_residual),
            ") completed in ", total.duration());
        return summary_;
    }

private:
    // In parallel; a failing triangle is reported as the sequential loop
    // would report it: the first one in index order.
    void compute_triangle_weights() {
        const auto nb_triangles = surface_.nb_polygons();
        weights_.resize(nb_triangles);
        // NO_ID marks "no failure"; otherwise the variable holds the smallest failing triangle
        // index seen by any thread.
        std::atomic<index_t> first_failure{NO_ID};
        parallel_for_chunks(
            options_.nb_threads, nb_triangles,
            [this, &first_failure](size_t begin, size_t end) {
                // Leaving the chunk at its first failure loses nothing: later triangles in the
                // same chunk have larger indices.
                for (auto t = static_cast<index_t>(begin); t < end; ++t) {
                    try {
                        weights_[t] = lscm_triangle_weights(surface_, t);
                    } catch (const std::exception&) {
                        auto current = first_failure.load();
                        // Lowers the stored index only. On a failed exchange compare_exchange_weak
                        // reloads current, and the loop stops once current <= t or the store
                        // succeeds. If chunks fail at 5 and 2, in either order, the result is 2.
                        while (
                            t < current &&
                            !first_failure.compare_exchange_weak(current, t)) {
                        }
                        return;
                    }
                }
            });
        // The recomputation runs on the calling thread, so the triangle's exception leaves here
        // rather than from inside a body that must not throw.
        if (first_failure.load() != NO_ID) {
            // Throws the triangle's own error.
            lscm_triangle_weights(surface_, first_failure.load());
        }
    }

    /// One unknown per vertex of a triangle, pinned vertices excepted;
    /// vertices of no triangle keep their projection.
    void number_unknowns() {
        // Unknowns are numbered in vertex order. For 5 vertices on triangles with pins 0 and 3,
        // vertices 1, 2 and 4 get unknowns 0, 1 and 2.
        unknowns_.assign(surface_.nb_vertices(), NO_ID);
        is_used_.assign(surface_.nb_vertices(), false);
        for (const auto& weights : weights_) {
            for (const auto v : weights.vertices) {
                is_used_[v] = true;
            }
        }
        index_t nb_unknowns{0};
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            if (is_used_[v] && v != pinned_.first && v != pinned_.second) {
                unknowns_[v] = nb_unknowns++;
            }
        }
        summary_.nb_unknowns = nb_unknowns;
    }

    /// Without both pins on one connected piece, the normal matrix is
    /// singular: the pieces can still turn, scale and move freely.
    void check_connected() const {
        // A pinned vertex on no triangle would leave every piece free to move.
        for (const auto v : {pinned_.first, pinned_.second}) {
            if (!is_used_[v]) {
                throw OpenQuarnException{
                    "[compute_LSCM_parameterization] The pinned vertex ", v,
                    " lies on no triangle: the sparse_cholesky method needs "
                    "both pinned vertices on the triangles (the "
                    "conjugate_gradient method takes any surface)"};
            }
        }
        // A union-find over vertices with path halving. Each step of root points a vertex at its
        // grandparent.
        std::vector<index_t> parent(surface_.nb_vertices());
        std::iota(parent.begin(), parent.end(), index_t{0});
        const auto root = [&parent](index_t v) {
            while (parent[v] != v) {
                parent[v] = parent[parent[v]];
                v = parent[v];
            }
            return v;
        };
        // Joins the roots of each triangle's other two vertices under the root of its first
        // vertex.
        for (const auto& weights : weights_) {
            const auto r0 = root(weights.vertices[0]);
            for (const local_index_t k : {1, 2}) {
                const auto rk = root(weights.vertices[k]);
                if (rk != r0) {
                    parent[rk] = r0;
                }
            }
        }
        // Counts roots among used vertices only. Vertices on no triangle stay their own roots and
        // would otherwise count as pieces.
        index_t nb_pieces{0};
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            nb_pieces += is_used_[v] && parent[v] == v ? 1 : 0;
        }
        if (nb_pieces > 1) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The triangles form ",
                nb_pieces,
                " separate pieces: the sparse_cholesky method needs a "
                "connected surface (the conjugate_gradient method takes any "
                "surface)"};
        }
    }

    /// The lower triangle of M in compressed columns, and the right-hand
    /// side -A_f^H A_p z_p of the pinned vertices' known parameters.
    void assemble() {
        const auto n = summary_.nb_unknowns;
        // Rows below the diagonal of each column, duplicates included, with
        // the diagonal first.
        std::vector<index_t> counts(n + 1, 1);
        // Visits each ordered pair i > j of a triangle's free unknowns once per triangle, so an
        // edge shared by two triangles is visited twice. It runs once to count and once to fill.
        const auto for_each_lower_pair = [this](const auto& visit) {
            for (const auto& weights : weights_) {
                for (local_index_t k = 0; k < 3; ++k) {
                    const auto i = unknowns_[weights.vertices[k]];
                    if (i == NO_ID) {
                        continue;
                    }
                    for (local_index_t l = 0; l < 3; ++l) {
                        const auto j = unknowns_[weights.vertices[l]];
                        if (j != NO_ID && i > j) {
                            visit(i, j);
                        }
                    }
                }
            }
        };
        for_each_lower_pair([&counts](index_t, index_t j) { ++counts[j]; });
        // Prefix sums of the counts. One triangle over unknowns 0, 1 and 2 gives counts {3, 2, 1}
        // and starts {0, 3, 5, 6}.
        std::vector<std::uint64_t> starts(n + 1, 0);
        for (index_t j = 0; j < n; ++j) {
            starts[j + 1] = starts[j] + counts[j];
        }
        std::vector<index_t> rows(starts[n]);
        std::vector<std::uint64_t> cursor(starts.begin(), starts.end() - 1);
        // The diagonal is placed first, so every column holds its diagonal entry even when no pair
        // touches it.
        for (index_t j = 0; j < n; ++j) {
            rows[cursor[j]++] = j;
        }
        for_each_lower_pair(
            [&rows, &cursor](index_t i, index_t j) { rows[cursor[j]++] = i; });
        // Each thread sorts and deduplicates whole columns, and columns are disjoint slices of
        // rows. counts[j] becomes the distinct row count. All other rows exceed j, so the diagonal
        // stays first.
        parallel_for_chunks(
            options_.nb_threads, n, [&](size_t begin, size_t end) {
                for (auto j = begin; j < end; ++j) {
                    const auto first =
                        rows.begin() + static_cast<std::ptrdiff_t>(starts[j]);
                    const auto last =
                        rows.begin() +
                        static_cast<std::ptrdiff_t>(starts[j + 1]);
                    std::sort(first, last);
                    counts[j] =
                        static_cast<index_t>(std::unique(first, last) - first);
                }
            });
        std::uint64_t nb_nonzeros{0};
        for (index_t j = 0; j < n; ++j) {
            nb_nonzeros += counts[j];
        }
        // The matrix uses int indices, so the non-zero count must fit in an int.
        if (nb_nonzeros >
            static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The normal matrix would "
                "have ",
                nb_nonzeros,
                " non-zero entries, more than a 32-bit index "
                "holds"};
        }
        matrix_.resize(n, n);
        matrix_.resizeNonZeros(static_cast<Eigen::Index>(nb_nonzeros));
        auto* outer = matrix_.outerIndexPtr();
        auto* inner = matrix_.innerIndexPtr();
        auto* values = matrix_.valuePtr();
        outer[0] = 0;
        // Copies each column's distinct rows and builds outer as running sums of the distinct
        // counts.
        for (index_t j = 0; j < n; ++j) {
            const auto from =
                rows.begin() + static_cast<std::ptrdiff_t>(starts[j]);
            std::copy(from, from + counts[j], inner + outer[j]);
            outer[j + 1] = outer[j] + static_cast<int>(counts[j]);
        }
        std::fill(values, values + nb_nonzeros, Complex{0., 0.});
        // Frees the pattern buffers before the values are accumulated.
        rows = {};
        starts = {};
        cursor = {};

        rhs_ = ComplexVector::Zero(n);
        for (const auto& weights : weights_) {
            std::array<Complex, 3> w;
            for (local_index_t k = 0; k < 3; ++k) {
                w[k] = Complex{weights.a[k], weights.b[k]};
            }
            for (local_index_t k = 0; k < 3; ++k) {
                const auto i = unknowns_[weights.vertices[k]];
                if (i == NO_ID) {
                    continue;
                }
                for (local_index_t l = 0; l < 3; ++l) {
                    const auto vl = weights.vertices[l];
                    const auto j = unknowns_[vl];
                    // The conj(w_k) w_l term is this triangle's contribution to entry (i, j) of
                    // A^H A. When vertex l is pinned, the term moves to the right-hand side
                    // instead.
                    const auto product = std::conj(w[k]) * w[l];
                    if (j == NO_ID) {
                        // A vertex of a triangle without unknown is pinned.
                        rhs_[i] -= product * values_[vl];
                    } else if (i >= j) {
                        const auto* first = inner + outer[j];
                        const auto* last = inner + outer[j + 1];
                        // A binary search within the sorted, deduplicated rows of column j. The
                        // pair was registered in the pattern, so the entry is present.
                        const auto position =
                            std::lower_bound(first, last, static_cast<int>(i));
                        QUARN_ASSERT(position != last);
                        values[position - inner] += product;
                    }
                }
            }
        }
        // The weights are no longer needed once the matrix and the right-hand side are built.
        weights_ = {};
    }

    double relative_residual(const ComplexVector& z) const {
        const auto rhs_norm = rhs_.norm();
        // With a zero right-hand side the absolute norm of M z is returned, to avoid dividing by
        // zero.
        if (rhs_norm == 0.) {
            return (matrix_.selfadjointView<Eigen::Lower>() * z).norm();
        }
        return (rhs_ - matrix_.selfadjointView<Eigen::Lower>() * z).norm() /
               rhs_norm;
    }

#if defined(QUARN_HAS_CHOLMOD)
    void factorize(Factorization& cholesky) {
        // CHOLMOD would print its warnings (such as a matrix that is not
        // positive definite) on the console: they become exceptions here.
        cholesky.cholmod().print = 0;
        cholesky.analyzePattern(matrix_);
        cholesky.factorize(matrix_);
        if (cholesky.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The sparse Cholesky "
                "factorization failed: the normal matrix is not positive "
                "definite"};
        }
        // lnz is CHOLMOD's count of non-zeros in the factor L.
        summary_.nb_factor_nonzeros =
            static_cast<std::size_t>(cholesky.cholmod().lnz);
    }
#else
    void factorize(Factorization& cholesky) {
        cholesky.analyzePattern(matrix_);
        cholesky.factorize(matrix_);
        if (cholesky.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The sparse Cholesky "
                "factorization failed on a zero pivot"};
        }
        // The LDL^T factorization can succeed with non-positive pivots. Each pivot of D must
        // therefore be checked: a zero, negative or NaN pivot means the matrix is not positive
        // definite.
        const auto& d = cholesky.vectorD();
        for (Eigen::Index p = 0; p < d.size(); ++p) {
            if (!(d[p].real() > 0.) || !std::isfinite(d[p].real())) {
                throw OpenQuarnException{
                    "[compute_LSCM_parameterization] The sparse Cholesky "
                    "factorization failed: the normal matrix is not positive "
                    "definite (pivot ",
                    p, " is ", d[p].real(), ")"};
            }
        }
        summary_.nb_factor_nonzeros = static_cast<std::size_t>(
            cholesky.matrixL().nestedExpression().nonZeros());
    }
#endif

    void solve_by_cholesky() {
        const Timer factorization;
        summary_.factorization = FACTORIZATION_NAME;
        Factorization cholesky;
        factorize(cholesky);
        summary_.factorization_seconds = factorization.seconds();
        Logger::log_debug("[LSCM] ", FACTORIZATION_NAME,
                          " factorization succeeded in ",
                          factorization.duration(), ", ",
                          summary_.nb_factor_nonzeros, " non-zeros in L");

        const Timer solve;
        // With max_iterations set to 0, up to 3 solves run in all.
        const auto max_solves = options_.max_iterations == 0
                                    ? DEFAULT_MAX_SOLVES
                                    : options_.max_iterations;
        solution_ = cholesky.solve(rhs_);
        summary_.nb_iterations = 1;
        summary_.relative_residual = relative_residual(solution_);
        // Iterative refinement: each step solves for the correction from
        // the residual of the current solution.
        while (summary_.relative_residual > options_.tolerance &&
               summary_.nb_iterations < max_solves) {
            const ComplexVector residual =
                rhs_ - matrix_.selfadjointView<Eigen::Lower>() * solution_;
            solution_ += cholesky.solve(residual);
            ++summary_.nb_iterations;
            summary_.relative_residual = relative_residual(solution_);
        }
        summary_.solve_seconds = solve.seconds();
        // The comparison is negated so that a NaN residual also throws.
        if (!(summary_.relative_residual <= options_.tolerance)) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The sparse Cholesky solve "
                "reached a relative residual of ",
                summary_.relative_residual,
                " after ",
                summary_.nb_iterations,
                " solves, above the tolerance ",
                options_.tolerance};
        }
    }

    void solve_by_conjugate_gradient() {
        const Timer solve;
        const auto n = static_cast<Eigen::Index>(summary_.nb_unknowns);
        ComplexVector guess(n);
        // Pinned vertices and vertices on no triangle have no entry in the guess.
        for (index_t v = 0; v < surface_.nb_vertices(); ++v) {
            if (unknowns_[v] != NO_ID) {
                guess[static_cast<Eigen::Index>(unknowns_[v])] = values_[v];
            }
        }
        // The default cap allows 10 iterations for each of the two real variables (U and V) per
        // vertex. For example, 1000 vertices allow 20000 iterations.
        const auto max_iterations =
            options_.max_iterations == 0
                ? MAX_ITERATIONS_PER_VARIABLE * 2 * surface_.nb_vertices()
                : std::uint64_t{options_.max_iterations};
        Eigen::ConjugateGradient<SparseMatrix, Eigen::Lower,
                                 Eigen::DiagonalPreconditioner<Complex>>
            solver;
        solver.setTolerance(options_.tolerance);
        solver.setMaxIterations(static_cast<Eigen::Index>(max_iterations));
        // With Eigen::Lower the solver treats the stored lower triangle as the full self-adjoint
        // matrix, and the diagonal preconditioner scales by its inverse diagonal.
        solver.compute(matrix_);
        solution_ = solver.solveWithGuess(rhs_, guess);
        summary_.nb_iterations = static_cast<index_t>(solver.iterations());
        // The residual is recorded before info() is checked, so both the summary and the error
        // message carry it.
        summary_.relative_residual = relative_residual(solution_);
        summary_.solve_seconds = solve.seconds();
        if (solver.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[compute_LSCM_parameterization] The conjugate gradient "
                "reached a relative residual of ",
                summary_.relative_residual,
                " after ",
                summary_.nb_iterations,
                " iterations, above the tolerance ",
                options_.tolerance};
        }
    }

    const TriangulatedSurface<3>& surface_;
    // A reference: the options passed to the constructor must outlive the object.
    const LSCMOptions& options_;
    std::shared_ptr<VariableAttribute<Point<2>>> attribute_;
    // Overwritten by the projection step in compute().
    LSCMPinnedVertices pinned_{0, 0};
    /// Projections onto the average plane, as x + i y.
    std::vector<Complex> values_;
    std::vector<LSCMTriangleWeights> weights_;
    std::vector<bool> is_used_;
    std::vector<index_t> unknowns_;
    SparseMatrix matrix_;
    ComplexVector rhs_;
    ComplexVector solution_;
    LSCMSummary summary_;
};

}  // namespace

LSCMSummary solve_lscm_normal_equations(const TriangulatedSurface<3>& surface,
                                        absl::string_view attribute_name,
                                        const LSCMOptions& options) {
    // Validating before construction makes invalid options throw before the attribute is found or
    // created.
    validate(options);
    LSCMNormalEquations lscm{surface, attribute_name, options};
    return lscm.compute();
}

}  // namespace internal
}  // namespace quarn
