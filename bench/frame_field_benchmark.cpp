// SPDX-License-Identifier: MIT
// Smoothing a frame field on the box-with-hole model at about 10^4, 10^5 and
// 5 x 10^5 tetrahedra on one thread and on two: the time of each step from
// the smoother's summary, and the two-thread speed-up of the initial guess
// and of the projection, the steps that run in parallel loops. Beside it,
// the default options against the preconditioned solve with the Newton
// projection at 10^5, 5 x 10^5 and 10^6 tetrahedra: times, iterations, peak
// memory, their ratios and how far apart the two fields' frames are, and
// the fast smoothing followed by the refinement (quarn-hexmesh's default)
// with its time and ratio to the default smoothing.
// The meshes are made at run time by scripts/make-sample-models.sh (gmsh);
// without gmsh the benchmarks are skipped with a message. The 5 x 10^5 and
// 10^6 cases run only when QUARN_BENCH_LARGE or QUARN_LARGE_BENCHMARKS=1 is
// set.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_quality.hpp>
#include <quarn/numerics/frame_field/frame_field_refinement.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "support/generated_models.hpp"
#include "support/memory_tracker.hpp"
#include "support/refinement_options.hpp"

namespace {

struct ModelSize {
    std::string label;
    /// The .geo file's mesh size giving about that many tetrahedra.
    std::string mesh_size;
};

const ModelSize SMALL{"1e4", "0.12"};
const ModelSize MEDIUM{"1e5", "0.055"};
const ModelSize LARGE{"5e5", "0.032"};
const ModelSize HUGE_SIZE{"1e6", "0.025"};

/// Mean seconds per smoothing of the steps that run in parallel loops.
struct StepSeconds {
    double initial_guess{0.};
    double projection{0.};
};

/// A model of one size, its frame field and a smoother (the model's default
/// constraints), made once per size.
struct Sample {
    std::unique_ptr<quarn::BRep> brep;
    std::unique_ptr<quarn::FrameField> field;
    std::unique_ptr<quarn::FrameFieldSmoother> smoother;
    /// The one-thread figures, for the two-thread speed-ups.
    std::unique_ptr<StepSeconds> one_thread;
    /// Seconds to load the model and build the frame field.
    double construction_seconds{0.};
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
        const quarn::Timer construction;
        entry->brep = std::make_unique<quarn::BRep>(quarn::load_brep(file));
        entry->field = std::make_unique<quarn::FrameField>(*entry->brep);
        entry->smoother =
            std::make_unique<quarn::FrameFieldSmoother>(*entry->field);
        entry->construction_seconds = construction.seconds();
    }
    return entry.get();
}

/// The whole smooth_frame_field on a number of threads; the counters give
/// each step's mean time and, on two threads, "guess_speedup" and
/// "projection_speedup" compare with the one-thread run just before.
void BM_SmoothFrameField(benchmark::State& state, const ModelSize& size) {
    auto* s = sample(size);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    const auto nb_threads = static_cast<unsigned>(state.range(0));
    const quarn::ScopedThreadLimit limit{nb_threads};
    StepSeconds steps;
    double assembly{0.};
    double solve{0.};
    for (auto _ : state) {
        s->smoother->smooth_frame_field();
        const auto& summary = s->smoother->summary();
        assembly += summary.assembly_seconds;
        steps.initial_guess += summary.initial_guess_seconds;
        solve += summary.solve_seconds;
        steps.projection += summary.projection_seconds;
    }
    const auto runs = static_cast<double>(state.iterations());
    steps.initial_guess /= runs;
    steps.projection /= runs;
    const auto& summary = s->smoother->summary();
    state.counters["tets"] = s->field->solid().nb_polyhedra();
    state.counters["vertices"] = s->field->nb_vertices();
    state.counters["alignments"] = summary.nb_alignments;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["assembly_ms"] = 1e3 * assembly / runs;
    state.counters["guess_ms"] = 1e3 * steps.initial_guess;
    state.counters["solve_ms"] = 1e3 * solve / runs;
    state.counters["projection_ms"] = 1e3 * steps.projection;
    state.counters["steps_mean"] = summary.mean_projection_steps;
    state.counters["steps_max"] = summary.max_projection_steps;
    state.counters["failed"] = summary.nb_failed_projections;
    if (nb_threads == 1) {
        s->one_thread = std::make_unique<StepSeconds>(steps);
    } else if (s->one_thread) {
        state.counters["guess_speedup"] =
            s->one_thread->initial_guess / steps.initial_guess;
        state.counters["projection_speedup"] =
            s->one_thread->projection / steps.projection;
    }
}

void register_benchmarks(const ModelSize& size) {
    const auto iterations = size.label == SMALL.label ? 3 : 1;
    benchmark::RegisterBenchmark(
        ("BM_SmoothFrameField/tets:" + size.label).c_str(), BM_SmoothFrameField,
        size)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->UseRealTime();
}

std::vector<quarn::Frame<3>> frames_of(const quarn::FrameField& field) {
    std::vector<quarn::Frame<3>> frames;
    frames.reserve(field.nb_vertices());
    for (quarn::index_t v = 0; v < field.nb_vertices(); ++v) {
        frames.push_back(field.frame(v));
    }
    return frames;
}

/// Per vertex, the largest angle in degrees between an axis of the field's
/// frame and the closest axis of the expected one (frames as sets of
/// axes), in increasing order.
std::vector<double> sorted_angles(
    const quarn::FrameField& field,
    const std::vector<quarn::Frame<3>>& expected) {
    constexpr double DEGREES = 180. / 3.14159265358979323846;
    std::vector<double> angles;
    angles.reserve(field.nb_vertices());
    for (quarn::index_t v = 0; v < field.nb_vertices(); ++v) {
        double worst{0.};
        for (quarn::local_index_t d = 0; d < 3; ++d) {
            const auto& u = field.frame(v).direction(d);
            double best{90.};
            for (quarn::local_index_t e = 0; e < 3; ++e) {
                const auto& w = expected[v].direction(e);
                const auto c = std::fabs(u.dot(w)) / (u.length() * w.length());
                best = std::min(best, std::acos(std::min(c, 1.)) * DEGREES);
            }
            worst = std::max(worst, best);
        }
        angles.push_back(worst);
    }
    std::sort(angles.begin(), angles.end());
    return angles;
}

/// One smoothing with the options on a fresh smoother: its summary and the
/// peak heap bytes it added.
struct OptionsRun {
    quarn::FrameFieldSmoother::Summary summary;
    quarn::FrameFieldRefinementSummary refinement;
    double peak_mb{0.};
};

OptionsRun run_with_options(
    quarn::FrameField& field,
    const quarn::FrameFieldSmootherOptions& options,
    const quarn::FrameFieldRefinementOptions* refinement = nullptr) {
    namespace memory = quarn::bench;
    const auto before = memory::current_heap_bytes();
    memory::reset_peak_heap_bytes();
    quarn::FrameFieldSmoother smoother{field, options};
    smoother.smooth_frame_field();
    if (refinement != nullptr) {
        smoother.refine_frame_field(*refinement);
    }
    OptionsRun run;
    run.summary = smoother.summary();
    run.refinement = smoother.refinement_summary();
    run.peak_mb = (memory::peak_heap_bytes() - before) / 1048576.;
    return run;
}

/// The default options against the preconditioned solve and the Newton
/// projection,
/// side by side on one model: each step's time, iterations, projection steps
/// and peak memory, and the ratios to the default.
void BM_SmoothDefaultVsFast(benchmark::State& state, const ModelSize& size) {
    auto* s = sample(size);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    using Options = quarn::FrameFieldSmootherOptions;
    Options fast;
    fast.method = Options::Method::preconditioned_conjugate_gradient;
    fast.projection = Options::Projection::newton;
    for (auto _ : state) {
        const auto reference = run_with_options(*s->field, Options{});
        const auto expected = frames_of(*s->field);
        const auto direct = run_with_options(*s->field, fast);
        const auto angles = sorted_angles(*s->field, expected);
        auto fast_multigrid = fast;
        fast_multigrid.preconditioner =
            Options::Preconditioner::aggregation_multigrid;
        const auto multigrid = run_with_options(*s->field, fast_multigrid);
        const auto refinement = bench::refinement_options();
        const auto refined = run_with_options(*s->field, fast, &refinement);
        const auto smoothing = [](const OptionsRun& run) {
            return run.summary.assembly_seconds +
                   run.summary.initial_guess_seconds +
                   run.summary.solve_seconds + run.summary.projection_seconds;
        };
        std::cout << "\n== " << size.label << ": "
                  << s->field->solid().nb_polyhedra() << " tetrahedra, "
                  << s->field->nb_vertices()
                  << " vertices; model and field construction "
                  << 1e3 * s->construction_seconds << " ms\n";
        for (const auto* run : {&reference, &direct, &multigrid}) {
            const auto& summary = run->summary;
            std::cout << summary.solve_method << " + "
                      << summary.projection_method << ": assembly "
                      << 1e3 * summary.assembly_seconds << " ms, guess "
                      << 1e3 * summary.initial_guess_seconds << " ms, solve "
                      << 1e3 * summary.solve_seconds << " ms (set-up "
                      << 1e3 * summary.preconditioner_seconds << " ms, "
                      << summary.nb_iterations << " iterations), projection "
                      << 1e3 * summary.projection_seconds << " ms ("
                      << summary.mean_projection_steps << " steps mean, "
                      << summary.max_projection_steps << " max), peak "
                      << run->peak_mb << " MB; smoothing ratio "
                      << smoothing(reference) / smoothing(*run)
                      << ", memory ratio " << run->peak_mb / reference.peak_mb
                      << ", construction and smoothing "
                      << 1e3 * (s->construction_seconds + smoothing(*run))
                      << " ms, smoothing "
                      << 1e6 * smoothing(*run) / s->field->nb_vertices()
                      << " us per vertex\n";
        }
        const auto refined_seconds =
            smoothing(refined) + refined.refinement.seconds;
        std::cout << "fast + refinement: smoothing " << 1e3 * smoothing(refined)
                  << " ms, refinement " << refined.refinement.brief_report()
                  << "; ratio to the "
                  << "default smoothing "
                  << smoothing(reference) / refined_seconds << ", peak "
                  << refined.peak_mb << " MB\n"
                  << quarn::frame_field_quality(*s->field).to_text() << "\n";
        std::cout << "frames of the two: median " << angles[angles.size() / 2]
                  << " degree, 99th percentile "
                  << angles[angles.size() * 99 / 100] << ", largest "
                  << angles.back() << "\n";
        state.counters["tets"] = s->field->solid().nb_polyhedra();
        state.counters["default_ms"] = 1e3 * smoothing(reference);
        state.counters["fast_ms"] = 1e3 * smoothing(direct);
        state.counters["speedup"] = smoothing(reference) / smoothing(direct);
        state.counters["refined_ms"] = 1e3 * refined_seconds;
        state.counters["refined_speedup"] =
            smoothing(reference) / refined_seconds;
        state.counters["refined_energy"] = refined.refinement.energy_after;
        state.counters["default_iterations"] = reference.summary.nb_iterations;
        state.counters["fast_iterations"] = direct.summary.nb_iterations;
        state.counters["multigrid_ms"] = 1e3 * smoothing(multigrid);
        state.counters["multigrid_iterations"] =
            multigrid.summary.nb_iterations;
        state.counters["default_peak_mb"] = reference.peak_mb;
        state.counters["fast_peak_mb"] = direct.peak_mb;
        state.counters["median_degrees"] = angles[angles.size() / 2];
        state.counters["max_degrees"] = angles.back();
    }
}

/// Model loading, frame-field construction and the fast smoothing with
/// each preconditioner, without the default path (which takes minutes at
/// 10^6 tetrahedra): the time per vertex of the whole, to compare sizes.
void BM_ConstructAndSmoothFast(benchmark::State& state, const ModelSize& size) {
    const auto file =
        bench::generated_box_with_hole(size.label, size.mesh_size);
    if (file.empty()) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    using Options = quarn::FrameFieldSmootherOptions;
    for (auto _ : state) {
        for (const auto preconditioner :
             {Options::Preconditioner::block_jacobi,
              Options::Preconditioner::aggregation_multigrid}) {
            const quarn::Timer construction;
            auto brep = quarn::load_brep(file);
            quarn::FrameField field{brep};
            const auto construction_seconds = construction.seconds();
            Options fast;
            fast.method = Options::Method::preconditioned_conjugate_gradient;
            fast.projection = Options::Projection::newton;
            fast.preconditioner = preconditioner;
            const quarn::Timer smoothing;
            quarn::FrameFieldSmoother smoother{field, fast};
            smoother.smooth_frame_field();
            const auto smoothing_seconds = smoothing.seconds();
            const auto& summary = smoother.summary();
            const auto total = construction_seconds + smoothing_seconds;
            std::cout << "\n== " << size.label << ", "
                      << Options::preconditioner_name(preconditioner) << ": "
                      << field.solid().nb_polyhedra() << " tetrahedra, "
                      << field.nb_vertices() << " vertices; construction "
                      << construction_seconds << " s, smoothing "
                      << smoothing_seconds << " s (solve "
                      << summary.solve_seconds << " s, set-up "
                      << summary.preconditioner_seconds << " s, "
                      << summary.nb_iterations << " iterations); total "
                      << total << " s, " << 1e6 * total / field.nb_vertices()
                      << " us per vertex\n";
            const auto name = Options::preconditioner_name(preconditioner);
            state.counters[name + "_total_s"] = total;
            state.counters[name + "_us_per_vertex"] =
                1e6 * total / field.nb_vertices();
            state.counters[name + "_iterations"] = summary.nb_iterations;
        }
    }
}

void register_comparison(const ModelSize& size) {
    benchmark::RegisterBenchmark(
        ("BM_SmoothDefaultVsFast/tets:" + size.label).c_str(),
        BM_SmoothDefaultVsFast, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
}

void register_construction(const ModelSize& size) {
    benchmark::RegisterBenchmark(
        ("BM_ConstructAndSmoothFast/tets:" + size.label).c_str(),
        BM_ConstructAndSmoothFast, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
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
    register_comparison(MEDIUM);
    register_construction(MEDIUM);
    if (bench::large_benchmarks_requested()) {
        register_benchmarks(LARGE);
        register_comparison(LARGE);
        register_construction(LARGE);
        register_comparison(HUGE_SIZE);
        register_construction(HUGE_SIZE);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
