// SPDX-License-Identifier: MIT
// One solve of the 3D horizons problem on an N^3 (or NX x NY x NZ) grid, by
// the distributed PETSc solve (run it under mpirun) or by the in-house
// multilevel solve; prints one line of key=value figures that
// scalar_function_petsc_comparison.sh puts side by side.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/resource.h>

#include <mpi.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function_petsc/petsc_environment.hpp>

#include "support/horizons.hpp"

namespace {

// Peak resident set size of the whole process as getrusage reports it; Linux gives ru_maxrss in
// kilobytes, so dividing by 1024 gives megabytes (e.g. 524288 becomes 512.0).
double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.;
}

// Builds the distributed problem on the unit cube, solves it and has rank 0 print the line. The
// spacing is 1 / cells on each axis, so 64 cells give 0.015625.
int run_petsc(const std::array<quarn::index_t, 3>& cells) {
    int rank{0};
    int nb_ranks{1};
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &nb_ranks);
    // Started before the grid is built, so total also covers construction and point loading, not
    // only the three phases in the summary.
    const quarn::Timer total;
    quarn::DistributedFDMCurvatureMinimization3D field{
        MPI_COMM_WORLD,
        quarn::Point3D{{0., 0., 0.}},
        cells,
        {1. / cells[0], 1. / cells[1], 1. / cells[2]}};
    // Only rank 0 adds the horizon points. The other ranks build the same grid and go straight to
    // the solve.
    if (rank == 0) {
        const auto data = quarn::bench::horizon_points();
        for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
            field.add_data_point(data.data_point_position(p),
                                 data.data_point_value(p),
                                 data.data_point_weight(p));
        }
    }
    // Reached by every rank, whether or not it added points.
    field.compute_scalar_function();
    const auto& summary = field.summary();
    const auto seconds = total.seconds();
    if (rank == 0) {
        double peak{0.};
        // Reduces the per-rank peaks to the largest one, in mebibytes (bytes / 2^20), so the
        // printed figure is the worst rank's.
        for (const auto bytes : summary.peak_memory_bytes) {
            peak = std::max(peak, bytes / 1048576.);
        }
        std::printf(
            "solver=petsc ranks=%d unknowns=%llu levels=%u iterations=%u "
            "error=%.3g assembly=%.3f setup=%.3f solve=%.3f total=%.3f "
            "peak_mb_per_rank=%.1f\n",
            nb_ranks, static_cast<unsigned long long>(summary.nb_value_nodes),
            summary.nb_levels, summary.nb_iterations, summary.estimated_error,
            summary.assembly_seconds, summary.setup_seconds,
            summary.solve_seconds, seconds, peak);
    }
    return 0;
}

// The same problem through the in-house multilevel solve. nb_threads is passed through as given,
// which is 0 when main got no fifth argument.
int run_in_house(const std::array<quarn::index_t, 3>& cells,
                 quarn::index_t nb_threads) {
    quarn::NumericsScalarFunctionLibrary::initialize();
    const quarn::Timer total;
    quarn::ComputationGrid3D grid{
        quarn::Point3D{{0., 0., 0.}},
        cells,
        {1. / cells[0], 1. / cells[1], 1. / cells[2]}};
    const auto data = quarn::bench::horizon_points();
    quarn::FDMCurvatureMinimizationOptions options;
    options.method = quarn::FDMCurvatureMinimizationOptions::Method::multilevel;
    options.nb_threads = nb_threads;
    quarn::FDMCurvatureMinimization3D fdm{grid, data, options};
    fdm.compute_scalar_function("field");
    const auto& summary = fdm.summary();
    // setup_seconds is subtracted from solve_seconds before printing. Memory here is the process
    // peak from getrusage, not a figure from the summary.
    std::printf(
        "solver=in-house threads=%u unknowns=%u levels=%u iterations=%u "
        "error=%.3g assembly=%.3f setup=%.3f solve=%.3f total=%.3f "
        "peak_mb_per_rank=%.1f\n",
        nb_threads, summary.nb_variables, summary.nb_levels,
        summary.nb_iterations, summary.estimated_error,
        summary.assembly_seconds, summary.setup_seconds,
        summary.solve_seconds - summary.setup_seconds, total.seconds(),
        peak_megabytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exits with 2 unless there are four or five arguments. std::atoi turns a non-numeric size
    // into 0.
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: " << argv[0]
                  << " petsc|in-house NX NY NZ [threads of in-house]\n";
        return 2;
    }
    const std::string solver = argv[1];
    const std::array<quarn::index_t, 3> cells{
        static_cast<quarn::index_t>(std::atoi(argv[2])),
        static_cast<quarn::index_t>(std::atoi(argv[3])),
        static_cast<quarn::index_t>(std::atoi(argv[4]))};
    // Raising the logger threshold to errors keeps standard output to the single key=value line
    // the comparison script reads.
    quarn::Logger::set_level(quarn::Logger::Level::error);
    if (solver == "in-house") {
        return run_in_house(cells, argc == 6 ? std::atoi(argv[5]) : 0);
    }
    // Any solver name other than in-house takes this path. The environment is created before
    // run_petsc and lives until it returns.
    quarn::PetscEnvironment environment;
    return run_petsc(cells);
}
