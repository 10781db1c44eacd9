// SPDX-License-Identifier: MIT
// Cost of a fault on a scalar-field computation: data points on two folded
// horizons offset across a steep fault, computed on a FaultCutGrid and on the
// same grid without the fault (a plain ComputationGrid); the time and
// iteration ratios say what the cut costs. Both are run with the default
// solve and with the multilevel one. Then the building of the cut: the same
// plane drawn as a triangulated fault of many triangles (SurfaceFaultCutGrid)
// against FaultCutGrid's plane. Last, a model with three faults, one of
// them finite, from the cut to the field.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/surface_fault_cut_grid.hpp>

namespace quarn {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr const char* FIELD = "benchmark_field";

// Through the middle of the grid, leaning along the first axis by 0.36 per
// unit of the last one.
template <index_t dimension>
Point<dimension> fault_point(index_t nb_cells) {
    Point<dimension> point;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        point.set_value(axis, 0.5 * nb_cells);
    }
    return point;
}

template <index_t dimension>
Vector<dimension> fault_normal() {
    Vector<dimension> normal;
    normal.set_value(0, 1.);
    normal.set_value(dimension - 1, -0.36);
    return normal;
}

// Horizons at a third and two thirds of the height (the last axis), folded
// along the other axes, values 0 and 1; on side 1 of the fault they sit
// nb_cells / 10 lower. Unit cells.
template <index_t dimension>
DataPointsManager<dimension> faulted_horizon_points(
    const FaultCutGrid<dimension>& grid, index_t nb_cells, index_t nb_points) {
    DataPointsManager<dimension> data;
    std::mt19937 engine{12345};
    std::uniform_real_distribution<double> along{0., double(nb_cells)};
    std::normal_distribution<double> noise{0., 0.1};
    const double n = nb_cells;
    while (data.nb_data_points() < nb_points) {
        const int id = data.nb_data_points() % 2;
        Point<dimension> point;
        double fold{1.};
        for (local_index_t axis = 0; axis < dimension - 1; ++axis) {
            const double x = along(engine);
            point.set_value(axis, x);
            fold *= std::sin(2. * PI * x / (1.2 * n) + 0.5 * axis + 0.3 * id);
        }
        const double height =
            n * (id == 0 ? 1. / 3. : 2. / 3.) + n / 16. * fold + noise(engine);
        point.set_value(dimension - 1, height);
        if (grid.fault_side(point) == 0) {
            data.add_data_point(point, id, 1.);
            continue;
        }
        point.set_value(dimension - 1, height - n / 10.);
        if (grid.fault_side(point) == 1) {
            data.add_data_point(point, id, 1.);
        }
    }
    return data;
}

template <index_t dimension>
void BM_FaultedScalarField(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto nb_cells = static_cast<index_t>(state.range(0));
    std::array<index_t, dimension> cells;
    cells.fill(nb_cells);
    std::array<double, dimension> lengths;
    lengths.fill(1.);
    const FaultCutGrid<dimension> layout{Point<dimension>{}, cells, lengths,
                                         fault_point<dimension>(nb_cells),
                                         fault_normal<dimension>()};
    const auto data = faulted_horizon_points<dimension>(
        layout, nb_cells, static_cast<index_t>(state.range(1)));
    FDMCurvatureMinimizationOptions options;
    if (state.range(2) == 1) {
        options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
        // The cut slows the multilevel solve down: room to measure by how
        // much.
        options.max_iterations = 20000;
    }

    FDMCurvatureMinimizationSummary plain;
    FDMCurvatureMinimizationSummary faulted;
    double plain_seconds{0.};
    double faulted_seconds{0.};
    index_t nb_ghost_nodes{0};
    index_t nb_cut_cells{0};
    for (auto _ : state) {
        // The same grid without the fault, outside the timed region.
        state.PauseTiming();
        {
            const Timer timer;
            ComputationGrid<dimension> grid{Point<dimension>{}, cells, lengths};
            FDMCurvatureMinimization<dimension> minimization{grid, data,
                                                             options};
            minimization.compute_scalar_function(FIELD);
            plain = minimization.summary();
            plain_seconds = timer.seconds();
        }
        state.ResumeTiming();
        const Timer timer;
        FaultCutGrid<dimension> grid{Point<dimension>{}, cells, lengths,
                                     fault_point<dimension>(nb_cells),
                                     fault_normal<dimension>()};
        CutGridFDMCurvatureMinimization<dimension> minimization{grid, data,
                                                                options};
        minimization.compute_scalar_function(FIELD);
        faulted = minimization.summary();
        faulted_seconds = timer.seconds();
        nb_ghost_nodes = grid.nb_ghost_nodes();
        nb_cut_cells = grid.nb_cut_cells();
    }
    state.counters["unknowns"] = faulted.nb_variables;
    state.counters["ghost_nodes"] = nb_ghost_nodes;
    state.counters["cut_cells"] = nb_cut_cells;
    state.counters["plain_s"] = plain_seconds;
    state.counters["faulted_s"] = faulted_seconds;
    state.counters["time_ratio"] = faulted_seconds / plain_seconds;
    state.counters["plain_iterations"] = plain.nb_iterations;
    state.counters["faulted_iterations"] = faulted.nb_iterations;
    state.counters["iteration_ratio"] =
        static_cast<double>(faulted.nb_iterations) / plain.nb_iterations;
    state.counters["assembly_ratio"] =
        faulted.assembly_seconds / plain.assembly_seconds;
    state.counters["plain_assembly_s"] = plain.assembly_seconds;
    state.counters["faulted_assembly_s"] = faulted.assembly_seconds;
    state.counters["faulted_setup_s"] = faulted.setup_seconds;
    state.counters["faulted_solve_s"] = faulted.solve_seconds;
    state.counters["levels"] = faulted.nb_levels;
}

// {cells per axis, data points, method: 0 default, 1 multilevel}; the
// multilevel solve also on the refined grids (as many points per cell),
// whose iterations should stay near the coarser ones'.
BENCHMARK_TEMPLATE(BM_FaultedScalarField, 2)
    ->Args({256, 3000, 0})
    ->Args({256, 3000, 1})
    ->Args({512, 12000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(BM_FaultedScalarField, 3)
    ->Args({64, 4000, 0})
    ->Args({64, 4000, 1})
    ->Args({128, 32000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A patch of pieces x pieces quads (two triangles each) of the surface
// position(s, t), s and t in [0, 1].
template <typename Position>
FaultMeshData<3> patch_as_triangles(index_t pieces, const Position& position) {
    FaultMeshData<3> fault;
    for (index_t j = 0; j <= pieces; ++j) {
        for (index_t i = 0; i <= pieces; ++i) {
            fault.vertices.push_back(
                position(double(i) / pieces, double(j) / pieces));
        }
    }
    const auto id = [pieces](index_t i, index_t j) {
        return j * (pieces + 1) + i;
    };
    for (index_t j = 0; j < pieces; ++j) {
        for (index_t i = 0; i < pieces; ++i) {
            fault.elements.push_back(
                {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            fault.elements.push_back(
                {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    return fault;
}

// The fault plane as a square patch of pieces x pieces quads, two triangles
// each, reaching beyond the grid, oriented along the normal.
FaultMeshData<3> plane_as_triangles(index_t nb_cells, index_t pieces) {
    const auto center = fault_point<3>(nb_cells);
    const auto normal = fault_normal<3>();
    const Vector3D u{std::array<double, 3>{0., 1., 0.}};
    const auto w = normal.cross(u).normalize();
    const double half = 1.2 * nb_cells;
    return patch_as_triangles(pieces, [&](double s, double t) {
        return center + u * (half * (2. * s - 1.)) + w * (half * (2. * t - 1.));
    });
}

void BM_SurfaceFaultCut(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto nb_cells = static_cast<index_t>(state.range(0));
    const auto fault =
        plane_as_triangles(nb_cells, static_cast<index_t>(state.range(1)));
    const std::array<index_t, 3> cells{nb_cells, nb_cells, nb_cells};
    const std::array<double, 3> lengths{1., 1., 1.};
    double plane_seconds{0.};
    double mesh_seconds{0.};
    index_t nb_cut_cells{0};
    index_t nb_ghost_nodes{0};
    for (auto _ : state) {
        state.PauseTiming();
        {
            const Timer timer;
            const FaultCutGrid<3> grid{Point3D{}, cells, lengths,
                                       fault_point<3>(nb_cells),
                                       fault_normal<3>()};
            plane_seconds = timer.seconds();
        }
        state.ResumeTiming();
        const Timer timer;
        const SurfaceFaultCutGrid<3> grid{Point3D{}, cells, lengths, {fault}};
        mesh_seconds = timer.seconds();
        nb_cut_cells = grid.nb_cut_cells();
        nb_ghost_nodes = grid.nb_ghost_nodes();
    }
    state.counters["triangles"] = static_cast<double>(fault.elements.size());
    state.counters["cut_cells"] = nb_cut_cells;
    state.counters["ghost_nodes"] = nb_ghost_nodes;
    state.counters["plane_s"] = plane_seconds;
    state.counters["mesh_s"] = mesh_seconds;
    state.counters["time_ratio"] = mesh_seconds / plane_seconds;
}

// {cells per axis, quads per side of the fault patch}.
BENCHMARK(BM_SurfaceFaultCut)
    ->Args({64, 8})
    ->Args({64, 64})
    ->Args({128, 64})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A model with three faults at n^3 unit cells: two steep faults across the
// whole grid (x = 0.3 n + 0.3 z and y = 0.7 n - 0.25 z), and a curved fault
// x = 0.7 n + 0.05 n sin(2 pi z / n) for y in [0.15 n, 0.55 n] that ends
// inside the grid. Two horizons, thrown down by n / 12 across each fault
// (the finite one's throw fading to 0 at its tips), 32,000 points; the
// multilevel solve on the SurfaceFaultCutGrid, timed from the building of
// the cut to the field.
void BM_ThreeFaults(benchmark::State& state) {
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    const auto nb_cells = static_cast<index_t>(state.range(0));
    const double n = nb_cells;
    const auto first_x = [n](double z) { return 0.3 * n + 0.3 * z; };
    const auto second_y = [n](double z) { return 0.7 * n - 0.25 * z; };
    const auto third_x = [n](double z) {
        return 0.7 * n + 0.05 * n * std::sin(2. * PI * z / n);
    };
    const double third_low = 0.15 * n;
    const double third_high = 0.55 * n;
    const double beyond = 0.2 * n;
    std::vector<FaultMeshData<3>> faults;
    faults.push_back(patch_as_triangles(48, [&](double s, double t) {
        const double z = -beyond + (n + 2. * beyond) * t;
        return Point3D{{first_x(z), -beyond + (n + 2. * beyond) * s, z}};
    }));
    faults.push_back(patch_as_triangles(48, [&](double s, double t) {
        const double z = -beyond + (n + 2. * beyond) * t;
        return Point3D{{-beyond + (n + 2. * beyond) * s, second_y(z), z}};
    }));
    faults.push_back(patch_as_triangles(48, [&](double s, double t) {
        const double z = -beyond + (n + 2. * beyond) * t;
        return Point3D{
            {third_x(z), third_low + (third_high - third_low) * s, z}};
    }));
    // The throw at a point: n / 12 per fault whose far side holds it.
    const auto throw_at = [&](double x, double y, double z) {
        double offset{0.};
        if (x > first_x(z)) {
            offset += n / 12.;
        }
        if (y > second_y(z)) {
            offset += n / 12.;
        }
        if (x > third_x(z) && y > third_low && y < third_high) {
            const double u = (y - third_low) / (third_high - third_low);
            offset += n / 12. * std::sin(PI * u);
        }
        return offset;
    };
    DataPointsManager3D data;
    std::mt19937 engine{4242};
    std::uniform_real_distribution<double> along{0., n};
    while (data.nb_data_points() < 32000) {
        const int id = data.nb_data_points() % 2;
        const double x = along(engine);
        const double y = along(engine);
        // Sample the horizon at its thrown height, found by a few fixed-point
        // steps since the throw depends on z.
        double z = n * (id == 0 ? 1. / 3. : 2. / 3.) +
                   n / 20. * std::sin(2. * PI * x / n + 0.4 * id);
        const double z0 = z;
        for (int step = 0; step < 4; ++step) {
            z = z0 - throw_at(x, y, z);
        }
        if (z > 0. && z < n) {
            data.add_data_point(Point3D{{x, y, z}}, id, 1.);
        }
    }
    const std::array<index_t, 3> cells{nb_cells, nb_cells, nb_cells};
    const std::array<double, 3> lengths{1., 1., 1.};
    FDMCurvatureMinimizationOptions options;
    options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
    FDMCurvatureMinimizationSummary summary;
    double cut_seconds{0.};
    double total_seconds{0.};
    index_t nb_cut_cells{0};
    for (auto _ : state) {
        const Timer total;
        SurfaceFaultCutGrid<3> grid{Point3D{}, cells, lengths, faults};
        cut_seconds = total.seconds();
        CutGridFDMCurvatureMinimization<3> minimization{grid, data, options};
        minimization.compute_scalar_function(FIELD);
        summary = minimization.summary();
        total_seconds = total.seconds();
        nb_cut_cells = grid.nb_cut_cells();
    }
    state.counters["cut_cells"] = nb_cut_cells;
    state.counters["cut_s"] = cut_seconds;
    state.counters["assembly_s"] = summary.assembly_seconds;
    state.counters["setup_s"] = summary.setup_seconds;
    state.counters["solve_s"] = summary.solve_seconds;
    state.counters["iterations"] = summary.nb_iterations;
    state.counters["total_s"] = total_seconds;
}

// {cells per axis}.
BENCHMARK(BM_ThreeFaults)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace quarn

BENCHMARK_MAIN();
