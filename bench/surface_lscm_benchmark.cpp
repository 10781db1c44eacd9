// SPDX-License-Identifier: MIT
// LSCM parameterization of disk-like surfaces of 10^4 to 10^6 triangles (a
// spherical cap and a bumpy height field), through LinearSolver and through
// the sparse Cholesky path: time, iterations, peak heap, the quasi-conformal
// ratio and the LSCM energy of the result; mean plane of 10^6 points.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <surface/helpers.hpp>

#include <quarn/basic/logger.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/numerics/surface/lscm_parameterization.hpp>
#include <quarn/numerics/surface/mean_plane.hpp>
#include <quarn/numerics/surface/numerics_surface_library.hpp>

#include "support/memory_tracker.hpp"

namespace quarn {
namespace {

// Lattice sizes n with 2 n^2 close to 10^4, 10^5 and 10^6 triangles.
constexpr index_t SIZES[] = {71, 224, 707};

/// sigma1 / sigma2 of the linear map of each triangle from its own plane to
/// the parameter plane: area-weighted mean and maximum; and the LSCM energy
/// of the map, the sum over triangles of 2 area |f_x + i f_y|^2, which is
/// the squared residual of the triangle's equation (the quantity both
/// solves minimize, so the smaller the closer to the exact minimizer).
struct Distortion {
    double mean{0.};
    double max{0.};
    double energy{0.};
};

Distortion quasi_conformal_ratio(const TriangulatedSurface<3>& surface,
                                 const ReadOnlyAttribute<Point<2>>& uv) {
    Distortion result;
    double total_area{0.};
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
        const auto p = surface.triangle(t);
        const Vector<3> e1{p[0], p[1]};
        const Vector<3> e2{p[0], p[2]};
        // The triangle in an orthonormal frame of its plane.
        const auto x1 = e1.length();
        const auto x2 = e2.dot(e1) / x1;
        const auto y2 = e1.cross(e2).length() / x1;
        const auto& q0 = uv.value(surface.polygon_vertex({t, 0}));
        const Vector<2> f1{q0, uv.value(surface.polygon_vertex({t, 1}))};
        const Vector<2> f2{q0, uv.value(surface.polygon_vertex({t, 2}))};
        // J maps (x1, 0) to f1 and (x2, y2) to f2.
        const auto a = f1.value(0) / x1;
        const auto c = f1.value(1) / x1;
        const auto b = (f2.value(0) - a * x2) / y2;
        const auto d = (f2.value(1) - c * x2) / y2;
        const auto frobenius2 = a * a + b * b + c * c + d * d;
        const auto determinant = std::fabs(a * d - b * c);
        const auto root = std::sqrt(std::max(
            0., frobenius2 * frobenius2 - 4. * determinant * determinant));
        const auto sigma1 = std::sqrt(0.5 * (frobenius2 + root));
        const auto sigma2 = std::sqrt(std::max(0., 0.5 * (frobenius2 - root)));
        const auto ratio = sigma2 > 0. ? sigma1 / sigma2 : HUGE_VAL;
        const auto area = 0.5 * x1 * y2;
        result.energy += 2. * area * ((a - d) * (a - d) + (b + c) * (b + c));
        result.mean += area * ratio;
        result.max = std::max(result.max, ratio);
        total_area += area;
    }
    result.mean /= total_area;
    return result;
}

index_t solver_iterations(const LogCapture& capture) {
    const std::string prefix{"[LSCM] Solver iterations: "};
    for (const auto& message : capture.messages()) {
        if (message.rfind(prefix, 0) == 0) {
            return static_cast<index_t>(
                std::stoul(message.substr(prefix.size())));
        }
    }
    return 0;
}

/// The counters both paths report: size, peak heap and distortion.
void add_result_counters(benchmark::State& state,
                         const TriangulatedSurface<3>& surface,
                         std::size_t peak) {
    const auto uv =
        surface.vertex_attribute_manager().find_attribute<Point<2>>("uv");
    const auto distortion = quasi_conformal_ratio(surface, *uv);
    state.counters["triangles"] = surface.nb_polygons();
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_B_per_triangle"] =
        static_cast<double>(peak) / surface.nb_polygons();
    state.counters["qc_mean"] = distortion.mean;
    state.counters["qc_max"] = distortion.max;
    state.counters["lscm_energy"] = distortion.energy;
}

void run_lscm(
    benchmark::State& state,
    std::unique_ptr<TriangulatedSurface<3>> (*make_surface)(index_t)) {
    NumericsSurfaceLibrary::initialize();
    const auto surface = make_surface(static_cast<index_t>(state.range(0)));
    index_t iterations{0};
    std::size_t peak{0};
    for (auto _ : state) {
        surface->vertex_attribute_manager().delete_attribute("uv");
        const LogCapture capture{Logger::Level::debug};
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        compute_LSCM_parameterization(*surface, "uv");
        peak = bench::peak_heap_bytes() - before;
        iterations = solver_iterations(capture);
    }
    add_result_counters(state, *surface, peak);
    state.counters["cg_iterations"] = iterations;
}

void run_lscm_cholesky(
    benchmark::State& state,
    std::unique_ptr<TriangulatedSurface<3>> (*make_surface)(index_t)) {
    NumericsSurfaceLibrary::initialize();
    const auto surface = make_surface(static_cast<index_t>(state.range(0)));
    LSCMSummary summary;
    std::size_t peak{0};
    for (auto _ : state) {
        surface->vertex_attribute_manager().delete_attribute("uv");
        bench::reset_peak_heap_bytes();
        const auto before = bench::current_heap_bytes();
        summary = compute_LSCM_parameterization(*surface, "uv", LSCMOptions{});
        peak = bench::peak_heap_bytes() - before;
    }
    add_result_counters(state, *surface, peak);
    state.counters["solves"] = summary.nb_iterations;
    state.counters["factor_nnz"] =
        static_cast<double>(summary.nb_factor_nonzeros);
    state.counters["assembly_ms"] = 1e3 * summary.assembly_seconds;
    state.counters["factorization_ms"] = 1e3 * summary.factorization_seconds;
    state.counters["solve_ms"] = 1e3 * summary.solve_seconds;
    state.counters["residual"] = summary.relative_residual;
}

void BM_LSCM_SphericalCap(benchmark::State& state) {
    run_lscm(state, test::spherical_cap);
}
void BM_LSCM_BumpyHeightField(benchmark::State& state) {
    run_lscm(state, test::bumpy_height_field);
}
void BM_LSCMCholesky_SphericalCap(benchmark::State& state) {
    run_lscm_cholesky(state, test::spherical_cap);
}
void BM_LSCMCholesky_BumpyHeightField(benchmark::State& state) {
    run_lscm_cholesky(state, test::bumpy_height_field);
}

void BM_MeanPlane(benchmark::State& state) {
    NumericsSurfaceLibrary::initialize();
    auto points = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*points);
    std::mt19937 engine{11};
    std::uniform_real_distribution<double> coordinate{-1., 1.};
    const auto nb_points = static_cast<index_t>(state.range(0));
    for (index_t p = 0; p < nb_points; ++p) {
        const auto x = coordinate(engine);
        const auto y = coordinate(engine);
        builder->create_point(
            Point<3>{{x, y, 0.3 * x - 0.2 * y + 0.01 * coordinate(engine)}});
    }
    double normal_z{0.};
    for (auto _ : state) {
        const auto plane = mean_plane_around_points(*points);
        // The call into the shared library cannot be optimized away; the
        // result feeds a counter. (DoNotOptimize on a double misbehaves with
        // Debian's benchmark 1.7.1 under g++ 12.)
        normal_z = plane.normal().value(2);
    }
    state.counters["points"] = nb_points;
    state.counters["normal_z"] = std::fabs(normal_z);
    state.SetItemsProcessed(state.iterations() * nb_points);
}

BENCHMARK(BM_LSCM_SphericalCap)
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LSCM_BumpyHeightField)
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LSCMCholesky_SphericalCap)
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LSCMCholesky_BumpyHeightField)
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_MeanPlane)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn

// The 10^6-triangle cases take over ten minutes each through LinearSolver
// (over 10000 solver iterations) and about ten seconds through the sparse
// Cholesky path (with CHOLMOD): they run only when QUARN_BENCH_LARGE is set.
int main(int argc, char** argv) {
    quarn::Logger::set_console_output(false);
    if (std::getenv("QUARN_BENCH_LARGE") != nullptr) {
        for (const auto& [name, function] :
             {std::pair{"BM_LSCM_SphericalCap", quarn::BM_LSCM_SphericalCap},
              std::pair{"BM_LSCM_BumpyHeightField",
                        quarn::BM_LSCM_BumpyHeightField},
              std::pair{"BM_LSCMCholesky_SphericalCap",
                        quarn::BM_LSCMCholesky_SphericalCap},
              std::pair{"BM_LSCMCholesky_BumpyHeightField",
                        quarn::BM_LSCMCholesky_BumpyHeightField}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(quarn::SIZES[2])
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
