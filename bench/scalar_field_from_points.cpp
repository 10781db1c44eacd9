// SPDX-License-Identifier: MIT
// Grids "x y value" lines on the unit square with the multilevel solve and
// prints the wall time and the RMS misfit at the points, for the side-by-side
// run against GMT surface (bench/gmt_surface_comparison.sh).
// Usage: scalar_field_from_points <points file> [cells per axis] [tolerance]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>

#include "support/misfit.hpp"

int main(int argc, char** argv) {
    using namespace quarn;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <points file> [cells per axis]\n",
                     argv[0]);
        return 2;
    }
    const index_t n = argc > 2 ? static_cast<index_t>(std::atoi(argv[2])) : 500;
    Logger::set_level(Logger::Level::warn);
    NumericsScalarFunctionLibrary::initialize();
    DataPointsManager2D data;
    std::ifstream file{argv[1]};
    double x;
    double y;
    double value;
    while (file >> x >> y >> value) {
        data.add_data_point(Point2D{{x, y}}, value, 1.);
    }
    FDMCurvatureMinimizationOptions options;
    options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
    if (argc > 3) {
        options.tolerance = std::atof(argv[3]);
    }
    const Timer timer;
    ComputationGrid2D grid{Point2D{}, {n, n}, {1. / n, 1. / n}};
    FDMCurvatureMinimization2D minimization{grid, data, options};
    minimization.compute_scalar_function("field");
    const double seconds = timer.seconds();
    const auto misfit = examples::data_misfit(grid, data);
    const auto& summary = minimization.summary();
    std::printf(
        "seconds %.4f rms_misfit %.3g iterations %u points %u assembly %.4f "
        "setup %.4f iterating %.4f\n",
        seconds, misfit.rms, summary.nb_iterations, data.nb_data_points(),
        summary.assembly_seconds, summary.setup_seconds,
        summary.solve_seconds - summary.setup_seconds);
    return 0;
}
