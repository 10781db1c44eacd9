// SPDX-License-Identifier: MIT
// Cost of a scalar-field computation on 2D and 3D grids with data points on
// two synthetic folded horizons: construction (node numbering and system
// set-up), assembly and solve, peak heap per unknown, and the misfit reached.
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

#include "support/memory_tracker.hpp"
#include "support/misfit.hpp"

namespace quarn {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr const char* FIELD = "benchmark_field";

// Points on the horizons at a third and two thirds of the grid height (the
// last axis), folded along the other axes with a wavelength of about the
// grid width; unit cells. Values 0 and 1, light noise across the horizons.
template <index_t dimension>
DataPointsManager<dimension> horizon_points(index_t nb_cells,
                                            index_t nb_points) {
    DataPointsManager<dimension> data;
    std::mt19937 engine{12345};
    std::uniform_real_distribution<double> along{0., double(nb_cells)};
    std::normal_distribution<double> noise{0., 0.1};
    const double n = nb_cells;
    for (index_t p = 0; p < nb_points; ++p) {
        const int id = p % 2;
        Point<dimension> point;
        double fold{1.};
        for (local_index_t axis = 0; axis < dimension - 1; ++axis) {
            const double x = along(engine);
            point.set_value(axis, x);
            fold *= std::sin(2. * PI * x / (1.2 * n) + 0.5 * axis + 0.3 * id);
        }
        const double height =
            n * (id == 0 ? 1. / 3. : 2. / 3.) + n / 16. * fold;
        point.set_value(dimension - 1, height + noise(engine));
        data.add_data_point(point, id, 1.);
    }
    return data;
}

template <index_t dimension>
void BM_ScalarField(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto nb_cells = static_cast<index_t>(state.range(0));
    const auto data = horizon_points<dimension>(
        nb_cells, static_cast<index_t>(state.range(1)));
    std::array<index_t, dimension> cells;
    cells.fill(nb_cells);
    std::array<double, dimension> lengths;
    lengths.fill(1.);

    double construction{0.};
    FDMCurvatureMinimizationSummary summary;
    double peak_per_unknown{0.};
    examples::Misfit misfit;
    index_t nb_unknowns{0};
    for (auto _ : state) {
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        const Timer construction_timer;
        ComputationGrid<dimension> grid{Point<dimension>{}, cells, lengths};
        FDMCurvatureMinimization<dimension> minimization{grid, data};
        construction = construction_timer.seconds();
        minimization.compute_scalar_function(FIELD);
        summary = minimization.summary();
        nb_unknowns = summary.nb_variables;
        peak_per_unknown =
            static_cast<double>(bench::peak_heap_bytes() - before) /
            nb_unknowns;
        state.PauseTiming();
        misfit = examples::data_misfit(grid, data);
        state.ResumeTiming();
    }
    const double total =
        construction + summary.assembly_seconds + summary.solve_seconds;
    state.counters["unknowns"] = nb_unknowns;
    state.counters["construction_s"] = construction;
    state.counters["assembly_s"] = summary.assembly_seconds;
    state.counters["solve_s"] = summary.solve_seconds;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["estimated_error"] = summary.estimated_error;
    state.counters["assembly_share"] = summary.assembly_seconds / total;
    state.counters["peak_bytes_per_unknown"] = peak_per_unknown;
    state.counters["rms_misfit"] = misfit.rms;
}

// {cells per axis, data points}.
BENCHMARK_TEMPLATE(BM_ScalarField, 2)
    ->Args({128, 1000})
    ->Args({256, 3000})
    ->Args({512, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(BM_ScalarField, 3)
    ->Args({32, 1000})
    ->Args({64, 4000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The 96^3 grid (900 000 unknowns) solves in several minutes: run it
    // with QUARN_LARGE_BENCHMARKS=1.
    const char* large = std::getenv("QUARN_LARGE_BENCHMARKS");
    if (large != nullptr && std::string{large} == "1") {
        benchmark::RegisterBenchmark("BM_ScalarField<3>",
                                     quarn::BM_ScalarField<3>)
            ->Args({96, 10000})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
