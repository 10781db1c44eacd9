// SPDX-License-Identifier: MIT
// Smoothing a frame field on the box-with-hole model at about 10^4, 10^5 and
// 5 x 10^5 tetrahedra: the whole smoothing with the time of each step, and
// the initial guess and the projection on one thread and on two.
// The meshes are made at run time by scripts/make-sample-models.sh (gmsh);
// without gmsh the benchmarks are skipped with a message. The 5 x 10^5 case
// runs only when QUARN_BENCH_LARGE or QUARN_LARGE_BENCHMARKS=1 is set.
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "support/generated_models.hpp"

namespace {

using quarn::index_t;

struct ModelSize {
    std::string label;
    /// The .geo file's mesh size giving about that many tetrahedra.
    std::string mesh_size;
};

const ModelSize SMALL{"1e4", "0.12"};
const ModelSize MEDIUM{"1e5", "0.055"};
const ModelSize LARGE{"5e5", "0.032"};

/// A model of one size, its frame field and a smoother implementation,
/// made once per size.
struct Sample {
    std::unique_ptr<quarn::BRep> brep;
    std::unique_ptr<quarn::FrameField> field;
    std::unique_ptr<quarn::FrameFieldSmoother::Impl> smoother;
    /// Whether the smoother's solver holds the solution (an initial guess
    /// overwrites it).
    bool holds_solution{false};
    /// Seconds per run of each step on one thread, for the speed-ups.
    std::map<std::string, double> one_thread_seconds;
};

Sample* sample(const ModelSize& size) {
    static std::map<std::string, std::unique_ptr<Sample>> samples;
    auto& entry = samples[size.label];
    if (!entry) {
        const auto file =
            bench::generated_box_with_hole(size.label, size.mesh_size);
        if (file.empty()) {
            return nullptr;
        }
        entry = std::make_unique<Sample>();
        entry->brep = std::make_unique<quarn::BRep>(quarn::load_brep(file));
        entry->field = std::make_unique<quarn::FrameField>(*entry->brep);
        entry->smoother =
            std::make_unique<quarn::FrameFieldSmoother::Impl>(*entry->field);
    }
    return entry.get();
}

void set_counters(benchmark::State& state, const Sample& s) {
    const auto& summary = s.smoother->summary();
    state.counters["tets"] = s.field->solid().nb_polyhedra();
    state.counters["vertices"] = s.field->nb_vertices();
    state.counters["alignments"] = summary.nb_alignments;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["assembly_ms"] = 1e3 * summary.assembly_seconds;
    state.counters["guess_ms"] = 1e3 * summary.initial_guess_seconds;
    state.counters["solve_ms"] = 1e3 * summary.solve_seconds;
    state.counters["projection_ms"] = 1e3 * summary.projection_seconds;
    state.counters["steps_mean"] = summary.mean_projection_steps;
    state.counters["steps_max"] = summary.max_projection_steps;
    state.counters["failed"] = summary.nb_failed_projections;
}

/// The whole smooth_frame_field; the counters give each step's time.
void BM_SmoothFrameField(benchmark::State& state, const ModelSize& size) {
    auto* s = sample(size);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    for (auto _ : state) {
        s->smoother->smooth_frame_field();
    }
    s->holds_solution = true;
    set_counters(state, *s);
}

/// One step on a number of threads; on two threads the counter "speedup"
/// compares with the one-thread run just before.
void run_step(benchmark::State& state,
              Sample& s,
              const std::string& step,
              unsigned nb_threads) {
    const quarn::ScopedThreadLimit limit{nb_threads};
    double seconds{0.};
    for (auto _ : state) {
        const quarn::Timer timer;
        if (step == "projection") {
            s.smoother->project_frames();
        } else {
            s.smoother->compute_initial_guess();
        }
        seconds += timer.seconds();
    }
    seconds /= static_cast<double>(state.iterations());
    state.counters["vertices"] = s.field->nb_vertices();
    if (nb_threads == 1) {
        s.one_thread_seconds[step] = seconds;
    } else if (s.one_thread_seconds.count(step) != 0) {
        state.counters["speedup"] = s.one_thread_seconds[step] / seconds;
    }
}

void BM_Projection(benchmark::State& state, const ModelSize& size) {
    auto* s = sample(size);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    if (!s->holds_solution) {
        s->smoother->smooth_frame_field();
        s->holds_solution = true;
    }
    const auto nb_threads = static_cast<unsigned>(state.range(0));
    run_step(state, *s, "projection", nb_threads);
    const auto& summary = s->smoother->summary();
    state.counters["steps_mean"] = summary.mean_projection_steps;
    state.counters["steps_max"] = summary.max_projection_steps;
}

void BM_InitialGuess(benchmark::State& state, const ModelSize& size) {
    auto* s = sample(size);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    if (s->smoother->solver() == nullptr) {
        s->smoother->smooth_frame_field();
    }
    s->holds_solution = false;
    const auto nb_threads = static_cast<unsigned>(state.range(0));
    run_step(state, *s, "initial_guess", nb_threads);
    state.counters["alignments"] = s->smoother->alignments().size();
}

void register_benchmarks(const ModelSize& size) {
    const auto name = [&size](const std::string& benchmark) {
        return benchmark + "/tets:" + size.label;
    };
    const auto repetitions =
        size.label == SMALL.label ? 5 : (size.label == MEDIUM.label ? 3 : 1);
    benchmark::RegisterBenchmark(name("BM_SmoothFrameField").c_str(),
                                 BM_SmoothFrameField, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // Projection before the initial guess, which overwrites the solution.
    benchmark::RegisterBenchmark(name("BM_Projection").c_str(), BM_Projection,
                                 size)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(repetitions)
        ->UseRealTime();
    benchmark::RegisterBenchmark(name("BM_InitialGuess").c_str(),
                                 BM_InitialGuess, size)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(repetitions)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    quarn::Logger::set_console_output(false);
    quarn::NumericsFrameFieldLibrary::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!bench::gmsh_is_available()) {
        std::cout << "gmsh was not found: the frame-field benchmarks are "
                     "skipped (scripts/install-deps.sh --models installs it)"
                  << std::endl;
        return 0;
    }
    register_benchmarks(SMALL);
    register_benchmarks(MEDIUM);
    if (bench::large_benchmarks_requested()) {
        register_benchmarks(LARGE);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
