// SPDX-License-Identifier: MIT
// Frame-field construction on a cube of unit cubes, and the parallel metric
// transform on one and on two threads (compare.py prints the ratio: below 1
// is the speed-up of the second thread).
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include <quarn/basic/parallel.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>

#include "frame_field/helpers.hpp"

namespace {

using quarn::index_t;

/// A field on the cube of n^3 unit cubes, built once per size.
quarn::FrameField& cube_field(index_t n) {
    static std::map<index_t, std::unique_ptr<quarn::test::TestModel>> models;
    static std::map<index_t, std::unique_ptr<quarn::FrameField>> fields;
    auto& field = fields[n];
    if (!field) {
        models[n] = std::make_unique<quarn::test::TestModel>(
            quarn::test::cube_grid_model(n));
        field = std::make_unique<quarn::FrameField>(models[n]->brep);
    }
    return *field;
}

void BM_FrameFieldConstruction(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = quarn::test::cube_grid_model(n);
        state.ResumeTiming();
        const quarn::FrameField field{model.brep};
        benchmark::DoNotOptimize(field.nb_vertices());
    }
    state.counters["tetrahedra"] = 6. * n * n * n;
}

void apply_metric(benchmark::State& state, unsigned nb_threads) {
    auto& field = cube_field(static_cast<index_t>(state.range(0)));
    const quarn::test::WavyMetric metric;
    const quarn::ScopedThreadLimit limit{nb_threads};
    for (auto _ : state) {
        field.apply_metric(metric);
        field.apply_inverse_metric(metric);
    }
    state.counters["vertices"] = field.nb_vertices();
}

void BM_ApplyMetricTwoThreads(benchmark::State& state) {
    apply_metric(state, 2);
}
void BM_ApplyMetricOneThread(benchmark::State& state) {
    apply_metric(state, 1);
}

}  // namespace

BENCHMARK(BM_FrameFieldConstruction)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMetricTwoThreads)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ApplyMetricOneThread)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
