// SPDX-License-Identifier: MIT
// The quality of the smoothed frame field (default constraints) on the ball
// at about 2 x 10^4, 10^5 and 4 x 10^5 tetrahedra and on the box with a hole
// at about 2 x 10^4: singular edges and curves, boundary singularities
// against the Euler characteristic, smoothness and alignment, printed once
// per model, and the time of the report itself, for the default field and
// beside it the fast smoothing (block-Jacobi conjugate gradient, Newton
// projection) refined as quarn-hexmesh does (refine_frame_field by diffusion
// rounds, then L-BFGS over rotations until the energy stalls;
// QUARN_REFINE_METHOD=rotations takes the L-BFGS alone, averaging or
// descent the averaging rounds, without or with the descent rule, and
// QUARN_REFINE_ROUNDS, QUARN_REFINE_STEPS, QUARN_REFINE_RELAXATION,
// QUARN_REFINE_IMPLICIT, QUARN_REFINE_MU, QUARN_REFINE_SOLVER,
// QUARN_REFINE_WINDOW and QUARN_REFINE_DECREASE override the other options;
// QUARN_REFINE_TRACE=1 logs every iteration). Each report is followed by
// the share of interior edges next to the singular lines and the smoothness
// percentile away from them. With
// QUARN_QUALITY_OUTPUT set to a folder, both reports are written there as
// JSON and their singular lines and edges as .vtp files. Meshes are made at run
// time with gmsh; the 4 x 10^5 case runs only when QUARN_BENCH_LARGE or
// QUARN_LARGE_BENCHMARKS=1 is set.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/model/io/brep_input.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_quality.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_library.hpp>

#include "support/generated_models.hpp"
#include "support/refinement_options.hpp"

namespace {

struct ModelCase {
    std::string model;
    std::string label;
    /// The .geo file's mesh size giving about that many tetrahedra.
    std::string mesh_size;
};

const ModelCase BALL_SMALL{"ball", "2e4", "0.1"};
const ModelCase BALL_MEDIUM{"ball", "1e5", "0.058"};
const ModelCase BALL_LARGE{"ball", "4e5", "0.036"};
const ModelCase BOX_SMALL{"box_with_hole", "2e4", "0.095"};

/// A model with its smoothed field and, on a second copy of the model, the
/// same field refined, with their times, made once.
struct Sample {
    std::unique_ptr<quarn::BRep> brep;
    std::unique_ptr<quarn::FrameField> field;
    double smoothing_seconds{0.};
    std::unique_ptr<quarn::BRep> refined_brep;
    std::unique_ptr<quarn::FrameField> refined_field;
    double fast_smoothing_seconds{0.};
    double refinement_seconds{0.};
};

constexpr double DEGREES = 180. / 3.14159265358979323846;

// The smallest rotation angle, in degrees, taking frame a onto frame b up to
// the 24 rotations of the cube: the largest trace of A P B^T over signed
// permutations P of determinant 1 (A, B the orthonormal axes as columns).
double octahedral_angle(const quarn::Frame<3>& a, const quarn::Frame<3>& b) {
    constexpr int PERMUTATIONS[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                        {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    std::array<quarn::Vector<3>, 3> u;
    std::array<quarn::Vector<3>, 3> w;
    for (quarn::local_index_t d = 0; d < 3; ++d) {
        u[d] = a.direction(d) / a.direction(d).length();
        w[d] = b.direction(d) / b.direction(d).length();
    }
    double best{-3.};
    for (int p = 0; p < 6; ++p) {
        double sum{0.};
        double smallest{2.};
        bool is_negative = p >= 3;
        for (int k = 0; k < 3; ++k) {
            const auto dot = u[PERMUTATIONS[p][k]].dot(w[k]);
            sum += std::fabs(dot);
            smallest = std::min(smallest, std::fabs(dot));
            is_negative = is_negative != (dot < 0.);
        }
        best = std::max(best, is_negative ? sum - 2. * smallest : sum);
    }
    return std::acos(std::clamp((best - 1.) / 2., -1., 1.)) * DEGREES;
}

// The 95th percentile (nearest rank) of the values, 0 for none.
double percentile_95(std::vector<double> values) {
    if (values.empty()) {
        return 0.;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(
        std::ceil(0.95 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// How much of the smoothness percentile the singular lines take: the share
// of the interior edges (those on no border triangle) with an end on a
// singular facet, and the 95th percentile of the edge angles over all
// interior edges and over those away from the lines.
std::string smoothness_near_lines(const quarn::FrameFieldQualityReport& report,
                                  const quarn::FrameField& field) {
    const auto& solid = field.solid();
    std::set<std::pair<quarn::index_t, quarn::index_t>> border_edges;
    for (quarn::index_t p = 0; p < solid.nb_polyhedra(); ++p) {
        for (quarn::local_index_t f = 0; f < 4; ++f) {
            if (!solid.is_polyhedron_facet_on_border({p, f})) {
                continue;
            }
            const auto vertices = solid.polyhedron_facet_vertices({p, f});
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const auto v0 = vertices[i];
                const auto v1 = vertices[(i + 1) % vertices.size()];
                border_edges.emplace(std::min(v0, v1), std::max(v0, v1));
            }
        }
    }
    std::vector<char> is_near(field.nb_vertices(), 0);
    for (const auto& line : report.lines) {
        for (const auto& facet : line.facets) {
            for (const auto v : facet) {
                is_near[v] = 1;
            }
        }
    }
    std::vector<double> all;
    std::vector<double> away;
    for (quarn::index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto ends = solid.edge_vertices(e);
        if (border_edges.count(
                {std::min(ends[0], ends[1]), std::max(ends[0], ends[1])}) > 0) {
            continue;
        }
        const auto angle =
            octahedral_angle(field.frame(ends[0]), field.frame(ends[1]));
        all.push_back(angle);
        if (is_near[ends[0]] == 0 && is_near[ends[1]] == 0) {
            away.push_back(angle);
        }
    }
    const auto nb_near = all.size() - away.size();
    std::ostringstream text;
    text << "smoothness near the lines: " << nb_near << " of " << all.size()
         << " interior edges ("
         << 100. * static_cast<double>(nb_near) /
                static_cast<double>(std::max<std::size_t>(all.size(), 1))
         << "%) have an end on a singular facet; p95 " << percentile_95(all)
         << " degrees over all, " << percentile_95(away)
         << " over the edges away from the lines";
    return text.str();
}

// The report as JSON (.json) and its singular lines and edges (.vtp).
void write_report(const quarn::FrameFieldQualityReport& report,
                  const quarn::FrameField& field,
                  const std::string& stem) {
    std::ofstream{stem + ".json"} << report.to_json() << "\n";
    quarn::save_singular_curves_vtk(report, field, stem + ".vtp");
}

Sample* sample(const ModelCase& c) {
    static std::map<std::string, std::unique_ptr<Sample>> samples;
    auto& entry = samples[c.model + c.label];
    if (!entry) {
        const auto file = bench::generated_model(c.model, c.label, c.mesh_size);
        if (file.empty()) {
            return nullptr;
        }
        quarn::NumericsFrameFieldLibrary::initialize();
        if (const char* trace = std::getenv("QUARN_REFINE_TRACE")) {
            if (std::string{trace} == "1") {
                quarn::Logger::set_level(quarn::Logger::Level::trace);
            }
        }
        entry = std::make_unique<Sample>();
        entry->brep = std::make_unique<quarn::BRep>(quarn::load_brep(file));
        entry->field = std::make_unique<quarn::FrameField>(*entry->brep);
        const quarn::Timer timer;
        quarn::FrameFieldSmoother smoother{*entry->field};
        smoother.add_brep_constraint(1.);
        smoother.smooth_frame_field();
        entry->smoothing_seconds = timer.seconds();
        const auto report = quarn::frame_field_quality(*entry->field);
        std::cout << "== " << c.model << " " << c.label << ": "
                  << entry->field->solid().nb_polyhedra() << " tetrahedra, "
                  << entry->field->nb_vertices() << " vertices, smoothing "
                  << quarn::Timer::format_duration(entry->smoothing_seconds)
                  << "\n"
                  << report.to_text() << "\n"
                  << smoothness_near_lines(report, *entry->field) << std::endl;

        entry->refined_brep =
            std::make_unique<quarn::BRep>(quarn::load_brep(file));
        entry->refined_field =
            std::make_unique<quarn::FrameField>(*entry->refined_brep);
        // The refined field starts from the fast smoothing, as the mesher's.
        quarn::FrameFieldSmootherOptions fast;
        fast.method = quarn::FrameFieldSmootherOptions::Method::
            preconditioned_conjugate_gradient;
        fast.projection = quarn::FrameFieldSmootherOptions::Projection::newton;
        const quarn::Timer fast_timer;
        quarn::FrameFieldSmoother refiner{*entry->refined_field, fast};
        refiner.add_brep_constraint(1.);
        refiner.smooth_frame_field();
        entry->fast_smoothing_seconds = fast_timer.seconds();
        // quarn-hexmesh's default refinement.
        const auto options = bench::refinement_options();
        refiner.refine_frame_field(options);
        entry->refinement_seconds = refiner.refinement_summary().seconds;
        const auto refined = quarn::frame_field_quality(*entry->refined_field);
        if (const char* folder = std::getenv("QUARN_QUALITY_OUTPUT")) {
            const auto stem =
                std::string{folder} + "/" + c.model + "_" + c.label;
            write_report(report, *entry->field, stem);
            write_report(refined, *entry->refined_field, stem + "_refined");
        }
        std::cout << "== " << c.model << " " << c.label << " fast smoothing "
                  << quarn::Timer::format_duration(
                         entry->fast_smoothing_seconds)
                  << " and refinement: "
                  << refiner.refinement_summary().brief_report() << "\n"
                  << refined.to_text() << "\n"
                  << smoothness_near_lines(refined, *entry->refined_field)
                  << std::endl;
    }
    return entry.get();
}

void BM_FrameFieldQuality(benchmark::State& state,
                          const ModelCase& c,
                          bool refined) {
    if (!bench::gmsh_is_available()) {
        state.SkipWithError("gmsh is not installed");
        return;
    }
    if (&c == &BALL_LARGE && !bench::large_benchmarks_requested()) {
        state.SkipWithError("set QUARN_BENCH_LARGE to run the large case");
        return;
    }
    auto* s = sample(c);
    if (s == nullptr) {
        state.SkipWithError("the model could not be made with gmsh");
        return;
    }
    const auto& field = refined ? *s->refined_field : *s->field;
    quarn::FrameFieldQualityReport report;
    for (auto _ : state) {
        report = quarn::frame_field_quality(field);
        benchmark::DoNotOptimize(report);
    }
    state.counters["tetrahedra"] =
        static_cast<double>(s->field->solid().nb_polyhedra());
    state.counters["singular_edges"] =
        static_cast<double>(report.singular_edges.size());
    state.counters["curves_gt3"] =
        static_cast<double>(report.nb_curves_longer_than(3));
    state.counters["curve_length"] = report.total_curve_length();
    state.counters["lines"] = static_cast<double>(report.lines.size());
    state.counters["lines_gt3"] =
        static_cast<double>(report.nb_lines_longer_than(3));
    state.counters["line_length"] = report.total_line_length();
    state.counters["boundary_sing"] =
        static_cast<double>(report.boundary_singularities.size());
    state.counters["index_sum_x4"] = report.boundary_index_sum;
    state.counters["chi"] = report.euler_characteristic;
    state.counters["smooth_p95"] = report.smoothness.percentile;
    state.counters["smoothing_s"] = s->smoothing_seconds;
    if (refined) {
        state.counters["fast_smoothing_s"] = s->fast_smoothing_seconds;
        state.counters["refinement_s"] = s->refinement_seconds;
    }
}

BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_2e4, BALL_SMALL, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_2e4_refined, BALL_SMALL, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_1e5, BALL_MEDIUM, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_1e5_refined, BALL_MEDIUM, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_4e5, BALL_LARGE, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, ball_4e5_refined, BALL_LARGE, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FrameFieldQuality, box_with_hole_2e4, BOX_SMALL, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FrameFieldQuality,
                  box_with_hole_2e4_refined,
                  BOX_SMALL,
                  true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
