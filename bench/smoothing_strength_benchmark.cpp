// SPDX-License-Identifier: MIT
// The automatic smoothing strength side by side with fixed strengths: its
// cost against one multilevel solve, and the error against the true field
// on 3D horizons and on a 2D surface. One run, a printed table with ratios.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

#include "support/horizons.hpp"
#include "support/misfit.hpp"

namespace quarn {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr const char* FIELD = "benchmark_field";
using Options = FDMCurvatureMinimizationOptions;

using bench::horizon_points;
using bench::rms_error_between_horizons;

// The true 2D field, taken in unit coordinates. surface_points and surface_error both call it with
// positions in [0, 1], so the same wave fits a square of any side.
double surface(double x, double y) {
    return std::sin(2. * PI * x) * std::cos(2. * PI * y);
}

/// 2000 random points of sin(2 pi x) cos(2 pi y) on the square of side
/// `side`.
DataPointsManager2D surface_points(double side) {
    DataPointsManager2D data;
    // Fixed seed 7, so every call samples the same 2000 unit positions and values whatever the
    // side; only their scaling by side changes.
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (int p = 0; p < 2000; ++p) {
        const double x = unit(engine);
        const double y = unit(engine);
        data.add_data_point(Point2D{{side * x, side * y}}, surface(x, y), 1.);
    }
    return data;
}

/// RMS of field - truth at the grid's nodes.
double surface_error(const ComputationGrid2D& grid, index_t n) {
    double sum{0.};
    for (index_t i = 0; i <= n; ++i) {
        for (index_t j = 0; j <= n; ++j) {
            // Node (i, j) sits at (i / n, j / n) in unit coordinates, matching how surface_points
            // scales positions by side.
            const double x = static_cast<double>(i) / n;
            const double y = static_cast<double>(j) / n;
            const auto node = grid.value_node_from_grid_vertex_indices({i, j});
            const auto error = grid.get_node_value(*node) - surface(x, y);
            sum += error * error;
        }
    }
    // Mean over all (n + 1)^2 nodes; e.g. n = 100 averages over 101 x 101 = 10201 squared errors.
    return std::sqrt(sum / ((n + 1.) * (n + 1.)));
}

// The figures of one solve. seconds covers building the minimization and solving, not sampling the
// data or building the grid. error is measured against the true field, misfit against the data
// points.
struct Run {
    double seconds{0.};
    double error{0.};
    double misfit{0.};
    FDMCurvatureMinimizationSummary summary;
};

Options multilevel(double strength) {
    Options options;
    options.method = Options::Method::multilevel;
    options.smoothing_strength = strength;
    return options;
}

Options automatic() {
    // Takes the same options as the strength-1 reference and only turns automatic selection on, so
    // the two runs differ in that flag alone.
    auto options = multilevel(1.);
    options.automatic_smoothing_strength = true;
    return options;
}

// Solves the horizons problem on n^3 cells of side 1 / n from the origin, so the grid spans the
// unit cube at every n; e.g. n = 40 gives side 0.025.
Run horizons(index_t n, const Options& options) {
    const auto data = horizon_points();
    const double length = 1. / n;
    ComputationGrid3D grid{Point3D{}, {n, n, n}, {length, length, length}};
    // Started after the data and grid exist, so sampling the horizons is not counted in
    // run.seconds.
    const Timer timer;
    FDMCurvatureMinimization3D minimization{grid, data, options};
    minimization.compute_scalar_function(FIELD);
    Run run;
    run.seconds = timer.seconds();
    run.summary = minimization.summary();
    // Error and misfit are measured after the time is read, so they add nothing to seconds.
    run.error = rms_error_between_horizons(grid);
    run.misfit = examples::data_misfit(grid, data).rms;
    return run;
}

// Solves the 2D surface on n^2 cells of side side / n. side = n gives unit cells; side = 1 gives
// the unit square with cells of 1 / n.
Run square(index_t n, double side, const Options& options) {
    const auto data = surface_points(side);
    ComputationGrid2D grid{Point2D{}, {n, n}, {side / n, side / n}};
    const Timer timer;
    FDMCurvatureMinimization2D minimization{grid, data, options};
    minimization.compute_scalar_function(FIELD);
    Run run;
    run.seconds = timer.seconds();
    run.summary = minimization.summary();
    run.error = surface_error(grid, n);
    run.misfit = examples::data_misfit(grid, data).rms;
    return run;
}

// Prints the strength the run's summary reports and the error divided by the reference error, so
// the reference's own row shows x1.00.
void print(const char* name, const Run& run, double reference) {
    std::printf(
        "  %-34s strength %9.3g  error %.3e (x%.2f)  misfit %.3e  "
        "%7.2f s\n",
        name, run.summary.smoothing_strength, run.error, run.error / reference,
        run.misfit, run.seconds);
}

// One line per entry of smoothing_strength_trials, in the summary's order.
void print_trials(const FDMCurvatureMinimizationSummary& summary) {
    for (const auto& trial : summary.smoothing_strength_trials) {
        std::printf(
            "    trial strength %9.3g (relative %9.3g): "
            "cross-validation error %.4e\n",
            trial.smoothing_strength, trial.relative_strength,
            trial.cross_validation_error);
    }
}

/// The cost of auto against one solve at the default strength, and where it
/// goes: set-up of the trials' levels, their iterations, the final solve.
void print_cost(const Run& automatic_run, const Run& reference) {
    const auto& summary = automatic_run.summary;
    // The first figure is the auto run's wall time over the reference's; e.g. 6.0 s against 1.5 s
    // prints 4.00.
    std::printf(
        "  auto cost: %.2f x one multilevel solve (%.2f s against %.2f s; "
        "%zu trials, %.2f s of cross-validation of which %.2f s set-up, %u "
        "trial iterations against %u for the one solve)\n",
        automatic_run.seconds / reference.seconds, automatic_run.seconds,
        reference.seconds, summary.smoothing_strength_trials.size(),
        summary.cross_validation_seconds,
        summary.cross_validation_setup_seconds,
        summary.nb_cross_validation_iterations,
        reference.summary.nb_iterations);
}

/// The default strength, auto, and the full Hessian at two strengths: the
/// short table for large grids.
void horizons_short_table(index_t n) {
    std::printf("3D horizons on %u^3 cells, short table\n", n);
    // Four solves in all: the reference, auto, and the full Hessian at the fixed strengths 0.18
    // and 0.35. Every ratio is to the reference error.
    const auto reference = horizons(n, multilevel(1.));
    print("default strength", reference, reference.error);
    const auto automatic_run = horizons(n, automatic());
    print("auto", automatic_run, reference.error);
    print_trials(automatic_run.summary);
    for (const double strength : {0.18, 0.35}) {
        auto options = multilevel(strength);
        options.curvature_operator = Options::CurvatureOperator::full_hessian;
        print("full Hessian, fixed", horizons(n, options), reference.error);
    }
    print_cost(automatic_run, reference);
}

/// One set-up of the operator and the data rows.
struct Variant {
    const char* name;
    Options::CurvatureOperator curvature_operator;
    double axis_curvature_weight;
    bool enlarged_data_rows;
};

Options with_variant(Options options, const Variant& variant) {
    options.curvature_operator = variant.curvature_operator;
    options.axis_curvature_weight = variant.axis_curvature_weight;
    options.enlarged_data_rows = variant.enlarged_data_rows;
    return options;
}

/// Per variant, the best of a sweep of fixed strengths and auto, against
/// the default set-up at the default strength.
void horizons_table(index_t n) {
    std::printf(
        "3D horizons on %u^3 cells (RMS error against the truth, "
        "ratio to the default strength)\n",
        n);
    const auto reference = horizons(n, multilevel(1.));
    print("default strength", reference, reference.error);
    using Operator = Options::CurvatureOperator;
    // Seven variants, each with a sweep of six fixed strengths plus one auto run. With the
    // reference, the table costs 1 + 7 x 7 = 50 solves.
    const Variant variants[] = {
        {"directional", Operator::directional, 1., true},
        {"directional, no enlarged rows", Operator::directional, 1., false},
        {"directional, axis weight 4", Operator::directional, 4., true},
        {"directional, axis 4, no enlarged", Operator::directional, 4., false},
        {"full Hessian", Operator::full_hessian, 1., true},
        {"full Hessian, no enlarged rows", Operator::full_hessian, 1., false},
        {"full Hessian, axis 4, no enlarged", Operator::full_hessian, 4.,
         false}};
    Run automatic_run;
    for (const auto& variant : variants) {
        Run best;
        // Larger than any real error, so the first sweep run always becomes best. A later run
        // replaces it only when its error is strictly smaller, so a tie keeps the smaller
        // strength.
        best.error = 1e300;
        // Each strength doubles the previous one, from 0.01 to 0.32.
        for (const double strength : {0.01, 0.02, 0.04, 0.08, 0.16, 0.32}) {
            const auto run =
                horizons(n, with_variant(multilevel(strength), variant));
            if (run.error < best.error) {
                best = run;
            }
        }
        std::printf("  %s\n", variant.name);
        print("  best fixed strength (sweep)", best, reference.error);
        const auto run = horizons(n, with_variant(automatic(), variant));
        print("  auto", run, reference.error);
        // Comparing addresses picks out the first array element, so only the first variant's auto
        // run is kept for print_cost and has its trials printed.
        if (&variant == &variants[0]) {
            automatic_run = run;
            print_trials(run.summary);
        }
    }
    print_cost(automatic_run, reference);
}

void square_table(index_t n) {
    std::printf(
        "2D surface on %u^2 cells, 2000 points (RMS error at the "
        "nodes, ratio to unit cells at the default strength)\n",
        n);
    // Every error and misfit ratio in this table is taken against this unit-cells run at strength
    // 1. The cost line instead divides by the unit-square run.
    const auto unit_cells = square(n, n, multilevel(1.));
    print("unit cells, default strength", unit_cells, unit_cells.error);
    const auto unit_square = square(n, 1., multilevel(1.));
    print("unit square, default strength", unit_square, unit_cells.error);
    const auto automatic_run = square(n, 1., automatic());
    print("unit square, auto", automatic_run, unit_cells.error);
    print_trials(automatic_run.summary);
    const auto automatic_unit_cells = square(n, n, automatic());
    print("unit cells, auto", automatic_unit_cells, unit_cells.error);
    // Auto again on the unit square, differing only in enlarged_data_rows, so the printed ratios
    // show that option's effect on error and misfit.
    auto without_enlarged = automatic();
    without_enlarged.enlarged_data_rows = false;
    const auto automatic_plain_rows = square(n, 1., without_enlarged);
    print("unit square, auto, no enlarged rows", automatic_plain_rows,
          unit_cells.error);
    std::printf(
        "  auto against unit cells: error x%.2f, misfit x%.2f; without "
        "enlarged rows: error x%.2f, misfit x%.2f\n",
        automatic_run.error / unit_cells.error,
        automatic_run.misfit / unit_cells.misfit,
        automatic_plain_rows.error / unit_cells.error,
        automatic_plain_rows.misfit / unit_cells.misfit);
    std::printf(
        "  auto cost: %.2f x one multilevel solve (%u trial "
        "iterations against %u)\n",
        automatic_run.seconds / unit_square.seconds,
        automatic_run.summary.nb_cross_validation_iterations,
        unit_square.summary.nb_iterations);
}

}  // namespace
}  // namespace quarn

int main(int argc, char** argv) {
    quarn::Logger::set_level(quarn::Logger::Level::warn);
    quarn::NumericsScalarFunctionLibrary::initialize();
    // --quick is recognised only as the first argument. The options taking N also need a second
    // argument; without one they fall through to the full default run.
    const bool is_quick = argc > 1 && std::string{argv[1]} == "--quick";
    // --horizons-short N: the short 3D table on N^3 cells.
    if (argc > 2 && std::string{argv[1]} == "--horizons-short") {
        quarn::horizons_short_table(
            static_cast<quarn::index_t>(std::atoi(argv[2])));
        return 0;
    }
    // --square N: only the 2D table on N^2 cells.
    if (argc > 2 && std::string{argv[1]} == "--square") {
        quarn::square_table(static_cast<quarn::index_t>(std::atoi(argv[2])));
        return 0;
    }
    // --horizons N: only the 3D table on N^3 cells.
    if (argc > 2 && std::string{argv[1]} == "--horizons") {
        quarn::horizons_table(static_cast<quarn::index_t>(std::atoi(argv[2])));
        return 0;
    }
    // The default run makes 3D tables at 40 and 80 cells per side and the 2D table at 500, or at
    // 20 and 100 with --quick.
    quarn::horizons_table(is_quick ? 20 : 40);
    if (!is_quick) {
        quarn::horizons_table(80);
    }
    quarn::square_table(is_quick ? 100 : 500);
    return 0;
}
