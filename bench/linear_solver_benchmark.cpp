// SPDX-License-Identifier: MIT
// LinearSolver against Eigen's least-squares conjugate gradient driven
// directly on the same coefficients, on finite-difference least-squares
// systems like those of the scalar-field library: second differences along
// each axis of a regular grid plus multilinear data rows at scattered points.
#include "quarn/numerics/core/linear_solver.hpp"

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>

#include "support/memory_tracker.hpp"

namespace quarn {
namespace {

// A least-squares system given as (row, variable, value) triplets, with one rhs entry per row;
// nb_rows equals rhs.size() once the system is built.
struct System {
    index_t nb_variables{0};
    index_t nb_rows{0};
    std::vector<LinearSolver::Coefficient> coefficients;
    std::vector<double> rhs;
};

// A grid of n^dimension vertices; one data point every 4 cells on average.
System make_system(int dimension, index_t n) {
    System system;
    // Any dimension other than 2 is treated as 3D.
    const index_t nb_vertices = dimension == 2 ? n * n : n * n * n;
    system.nb_variables = nb_vertices;
    const auto vertex = [&](index_t i, index_t j, index_t k) {
        // Linear index with i varying fastest: for n = 100, (3, 2, 0) maps to 3 + 100 * 2 = 203.
        return i + n * (j + n * k);
    };
    // In 2D only k = 0 is visited, and the loop over a < dimension never touches the z axis.
    const index_t nk = dimension == 2 ? 1 : n;
    const std::array<std::array<index_t, 3>, 3> axes{
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    index_t row{0};
    for (index_t k = 0; k < nk; ++k) {
        for (index_t j = 0; j < n; ++j) {
            for (index_t i = 0; i < n; ++i) {
                const std::array<index_t, 3> at{i, j, k};
                for (int a = 0; a < dimension; ++a) {
                    // A second difference needs a neighbour on both sides, so vertices on the two
                    // ends of axis a get no row there. With n = 100 in 2D that gives 2 * 100 * 98
                    // = 19,600 smoothing rows.
                    if (at[a] == 0 || at[a] + 1 == n) {
                        continue;
                    }
                    const auto& s = axes[a];
                    // The stencil 1, -2, 1 with a zero right-hand side makes each row penalise
                    // curvature along one axis.
                    system.coefficients.push_back(
                        {row, vertex(i - s[0], j - s[1], k - s[2]), 1.});
                    system.coefficients.push_back({row, vertex(i, j, k), -2.});
                    system.coefficients.push_back(
                        {row, vertex(i + s[0], j + s[1], k + s[2]), 1.});
                    system.rhs.push_back(0.);
                    ++row;
                }
            }
        }
    }
    std::mt19937 engine{42};
    // The upper bound n - 1 - 1e-9 keeps floor(x) at most n - 2, so the high corner cell + 1 is
    // still a grid vertex.
    std::uniform_real_distribution<double> coordinate{0., n - 1. - 1e-9};
    // At least one data row, so the smallest grids still have data to fit.
    const index_t nb_data = std::max<index_t>(1, nb_vertices / 4);
    for (index_t p = 0; p < nb_data; ++p, ++row) {
        std::array<double, 3> x{0., 0., 0.};
        for (int a = 0; a < dimension; ++a) {
            x[a] = coordinate(engine);
        }
        const std::array<index_t, 3> cell{static_cast<index_t>(x[0]),
                                          static_cast<index_t>(x[1]),
                                          static_cast<index_t>(x[2])};
        // Bit a of c selects the low or high side along axis a, giving 4 corners in 2D and 8 in
        // 3D; the weights are products of local and 1 - local and sum to 1. In 2D with local =
        // (0.25, 0.5), c = 1 (high x, low y) weighs 0.25 * 0.5 = 0.125.
        const index_t nb_corners = 1u << dimension;
        for (index_t c = 0; c < nb_corners; ++c) {
            double weight{1.};
            std::array<index_t, 3> corner{cell};
            for (int a = 0; a < dimension; ++a) {
                const double local = x[a] - cell[a];
                const bool high = (c >> a) & 1u;
                corner[a] += high ? 1 : 0;
                weight *= high ? local : 1. - local;
            }
            system.coefficients.push_back(
                {row, vertex(corner[0], corner[1], corner[2]), weight});
        }
        // A smooth target value at the data point; in 2D x[2] is 0, so the last term vanishes.
        system.rhs.push_back(std::sin(0.1 * x[0]) + std::cos(0.07 * x[1]) +
                             0.05 * x[2]);
    }
    system.nb_rows = row;
    return system;
}

// Keyed by (dimension, n) and shared by both benchmarks, so both solve identical coefficients;
// nb_variables == 0 marks an entry not yet built.
const System& cached_system(int dimension, index_t n) {
    static std::map<std::pair<int, index_t>, System> systems;
    auto& system = systems[{dimension, n}];
    if (system.nb_variables == 0) {
        system = make_system(dimension, n);
    }
    return system;
}

void report(benchmark::State& state,
            const System& system,
            index_t iterations,
            std::size_t peak) {
    const auto nnz = static_cast<double>(system.coefficients.size());
    state.counters["unknowns"] = system.nb_variables;
    state.counters["nnz"] = nnz;
    state.counters["iterations"] = iterations;
    // The peak heap growth of the last run, divided by the number of stored coefficients.
    state.counters["peak_bytes_per_nnz"] = static_cast<double>(peak) / nnz;
    // The iteration-invariant rate turns the solver's iteration count into iterations per second;
    // kInvert turns that into seconds per solver iteration.
    state.counters["s_per_iteration"] = benchmark::Counter(
        iterations, benchmark::Counter::kIsIterationInvariantRate |
                        benchmark::Counter::kInvert);
}

void BM_LinearSolver(benchmark::State& state) {
    // Only messages at warn level or above are emitted during the runs.
    Logger::set_level(Logger::Level::warn);
    const auto& system = cached_system(static_cast<int>(state.range(0)),
                                       static_cast<index_t>(state.range(1)));
    index_t iterations{0};
    std::size_t peak{0};
    for (auto _ : state) {
        // The peak is reset and the current heap is recorded first, so peak minus before is the
        // most extra heap this run held at any moment.
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        // Assembly from the triplets, the rhs and the solve are all inside the timed loop.
        LinearSolver solver{system.nb_variables};
        solver.create_system(system.nb_rows);
        for (const auto& coefficient : system.coefficients) {
            solver.add_coefficient(coefficient);
        }
        for (index_t r = 0; r < system.nb_rows; ++r) {
            solver.add_rhs(r, system.rhs[r]);
        }
        solver.solve();
        benchmark::DoNotOptimize(solver.variable(0));
        // With Iterations(1) there is a single pass per repetition, so these values describe that
        // solve.
        iterations = solver.nb_iterations();
        peak = bench::peak_heap_bytes() - before;
    }
    report(state, system, iterations, peak);
}

void BM_EigenDirect(benchmark::State& state) {
    using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
    const auto& system = cached_system(static_cast<int>(state.range(0)),
                                       static_cast<index_t>(state.range(1)));
    index_t iterations{0};
    std::size_t peak{0};
    for (auto _ : state) {
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        std::vector<Eigen::Triplet<double, int>> triplets;
        triplets.reserve(3 * static_cast<size_t>(system.nb_rows));
        for (const auto& c : system.coefficients) {
            triplets.emplace_back(static_cast<int>(c.row),
                                  static_cast<int>(c.variable), c.value);
        }
        // The matrix has nb_rows by nb_variables entries; setFromTriplets sums any duplicate (row,
        // variable) pairs.
        Matrix matrix{system.nb_rows, system.nb_variables};
        matrix.setFromTriplets(triplets.begin(), triplets.end());
        const Eigen::Map<const Eigen::VectorXd> rhs{
            system.rhs.data(), static_cast<Eigen::Index>(system.rhs.size())};
        // Least-squares CG minimises |Ax - b| through the normal equations, preconditioned by
        // their diagonal.
        Eigen::LeastSquaresConjugateGradient<
            Matrix, Eigen::LeastSquareDiagonalPreconditioner<double>>
            solver;
        solver.setTolerance(1e-6);
        // Relative tolerance 1e-6, with the iterations capped at ten times the number of unknowns.
        solver.setMaxIterations(10 * system.nb_variables);
        solver.compute(matrix);
        const Eigen::VectorXd guess =
            Eigen::VectorXd::Zero(system.nb_variables);
        // Starting from zero so both solvers begin from the same point.
        const Eigen::VectorXd x = solver.solveWithGuess(rhs, guess);
        benchmark::DoNotOptimize(x.data());
        iterations = static_cast<index_t>(solver.iterations());
        peak = bench::peak_heap_bytes() - before;
    }
    report(state, system, iterations, peak);
}

// {dimension, vertices per axis}: about 1e4, 1e5 and 1e6 unknowns.
void sizes(benchmark::internal::Benchmark* benchmark) {
    // 100^2 = 10^4, 316^2 = 99,856 and 1000^2 = 10^6 unknowns in 2D; 22^3 = 10,648, 46^3 = 97,336
    // and 100^3 = 10^6 in 3D.
    benchmark->Args({2, 100})->Args({2, 316})->Args({2, 1000});
    benchmark->Args({3, 22})->Args({3, 46})->Args({3, 100});
    // Each repetition times exactly one assembly and solve, and three repetitions give the
    // aggregate statistics.
    benchmark->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    benchmark->ReportAggregatesOnly(true);
}

BENCHMARK(BM_LinearSolver)->Apply(sizes);
BENCHMARK(BM_EigenDirect)->Apply(sizes);

}  // namespace
}  // namespace quarn

BENCHMARK_MAIN();
