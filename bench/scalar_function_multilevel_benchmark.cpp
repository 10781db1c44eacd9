// SPDX-License-Identifier: MIT
// The two solve methods of a scalar field side by side: the LinearSolver
// path and the multilevel path on the same 3D horizons in the unit cube
// (time, iterations, peak heap, misfit at the data, error against the true
// field between the horizons), and the multilevel path on a 500 x 500 grid
// of the unit square.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

#include "support/horizons.hpp"
#include "support/memory_tracker.hpp"
#include "support/misfit.hpp"

namespace quarn {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr const char* FIELD = "benchmark_field";
using Options = FDMCurvatureMinimizationOptions;

using bench::horizon_points;
using bench::rms_error_between_horizons;

Options options_of(int method, double tolerance) {
    Options options;
    if (method != 0) {
        options.method = Options::Method::multilevel;
        options.tolerance = tolerance;
    }
    return options;
}

// Arguments: cells per axis, method (0 LinearSolver, 1 multilevel, 2
// multilevel to 1e-10, the converged reference).
void BM_Horizons3D(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto n = static_cast<index_t>(state.range(0));
    const auto method = static_cast<int>(state.range(1));
    const auto data = horizon_points();
    const double length = 1. / n;
    FDMCurvatureMinimizationSummary summary;
    double seconds{0.};
    double peak{0.};
    double misfit{0.};
    double error{0.};
    for (auto _ : state) {
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        const Timer timer;
        ComputationGrid3D grid{Point3D{}, {n, n, n}, {length, length, length}};
        FDMCurvatureMinimization3D minimization{
            grid, data,
            options_of(method, method == 2 ? 1e-10 : Options{}.tolerance)};
        minimization.compute_scalar_function(FIELD);
        seconds = timer.seconds();
        summary = minimization.summary();
        peak = static_cast<double>(bench::peak_heap_bytes() - before);
        state.PauseTiming();
        misfit = examples::data_misfit(grid, data).rms;
        error = rms_error_between_horizons(grid);
        state.ResumeTiming();
    }
    state.counters["unknowns"] = summary.nb_variables;
    state.counters["seconds"] = seconds;
    state.counters["grid_s"] = seconds - summary.total_seconds;
    state.counters["us_per_unknown"] = 1e6 * seconds / summary.nb_variables;
    state.counters["assembly_s"] = summary.assembly_seconds;
    state.counters["solve_s"] = summary.solve_seconds;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["levels"] = summary.nb_levels;
    state.counters["setup_s"] = summary.setup_seconds;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["rms_misfit"] = misfit;
    state.counters["rms_error"] = error;
}

// The horizons of BM_Horizons3D on 40^3 cells, multilevel, with the
// curvature weight scaled by state.range(0) / 4: how the smoothing strength
// trades the misfit at the data against the error between them.
void BM_SmoothingStrength(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto data = horizon_points();
    auto options = options_of(1, Options{}.tolerance);
    options.smoothing_strength = static_cast<double>(state.range(0)) / 4.;
    double misfit{0.};
    double error{0.};
    for (auto _ : state) {
        ComputationGrid3D grid{Point3D{}, {40, 40, 40}, {0.025, 0.025, 0.025}};
        FDMCurvatureMinimization3D minimization{grid, data, options};
        minimization.compute_scalar_function(FIELD);
        misfit = examples::data_misfit(grid, data).rms;
        error = rms_error_between_horizons(grid);
    }
    state.counters["strength"] = options.smoothing_strength;
    state.counters["rms_misfit"] = misfit;
    state.counters["rms_error"] = error;
}

// Multilevel, 500 x 500 cells on the unit square, 2000 points of
// sin(2 pi x) cos(2 pi y): the grid that bench/gmt_surface_comparison.sh
// also grids with GMT surface.
void BM_Square2D(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto n = static_cast<index_t>(state.range(0));
    DataPointsManager2D data;
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (int p = 0; p < 2000; ++p) {
        const double x = unit(engine);
        const double y = unit(engine);
        data.add_data_point(Point2D{{x, y}},
                            std::sin(2. * PI * x) * std::cos(2. * PI * y), 1.);
    }
    FDMCurvatureMinimizationSummary summary;
    double seconds{0.};
    double misfit{0.};
    for (auto _ : state) {
        const Timer timer;
        ComputationGrid2D grid{Point2D{}, {n, n}, {1. / n, 1. / n}};
        FDMCurvatureMinimization2D minimization{
            grid, data,
            options_of(static_cast<int>(state.range(1)), Options{}.tolerance)};
        minimization.compute_scalar_function(FIELD);
        seconds = timer.seconds();
        summary = minimization.summary();
        state.PauseTiming();
        misfit = examples::data_misfit(grid, data).rms;
        state.ResumeTiming();
    }
    state.counters["seconds"] = seconds;
    state.counters["grid_s"] = seconds - summary.total_seconds;
    state.counters["assembly_s"] = summary.assembly_seconds;
    state.counters["setup_s"] = summary.setup_seconds;
    state.counters["solve_s"] = summary.solve_seconds;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["levels"] = summary.nb_levels;
    state.counters["rms_misfit"] = misfit;
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* large = std::getenv("QUARN_LARGE_BENCHMARKS");
    const bool is_large = large != nullptr && std::string{large} == "1";
    const auto add = [](const char* name, auto function, int64_t n,
                        int64_t method) {
        benchmark::RegisterBenchmark(name, function)
            ->Args({n, method})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    };
    // The LinearSolver path takes minutes from 80 cells per axis on: it
    // runs there only with QUARN_LARGE_BENCHMARKS=1.
    for (const int64_t n : {20, 40, 80, 128}) {
        if (n == 128 && !is_large) {
            continue;
        }
        if (n <= 40 || is_large) {
            add("BM_Horizons3D/least_squares_cg", quarn::BM_Horizons3D, n, 0);
        }
        add("BM_Horizons3D/multilevel", quarn::BM_Horizons3D, n, 1);
        add("BM_Horizons3D/multilevel_1e-10", quarn::BM_Horizons3D, n, 2);
    }
    add("BM_Square2D/multilevel", quarn::BM_Square2D, 500, 1);
    for (const int64_t quarters : {1, 2, 4, 8, 16, 32}) {
        benchmark::RegisterBenchmark("BM_SmoothingStrength",
                                     quarn::BM_SmoothingStrength)
            ->Arg(quarters)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    if (is_large) {
        add("BM_Square2D/least_squares_cg", quarn::BM_Square2D, 500, 0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
