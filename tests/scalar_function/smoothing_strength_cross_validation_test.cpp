// SPDX-License-Identifier: MIT
// The automatic smoothing strength: the fold draw, the search, its
// independence of the units and of the thread count, how close it lands to
// the best fixed strength, and the input it refuses.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/smoothing_strength_cross_validation.hpp>

#include "scalar_function/cut_grid_helpers.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

// PI is written out as a literal.
constexpr double PI = 3.14159265358979323846;
// The attribute name every computation writes; the refusal test checks that it is absent after a
// failure.
constexpr const char* FIELD = "field";
using Options = FDMCurvatureMinimizationOptions;
using test::VectorConstraints;

// These are the base options for every test here; the fixed-strength comparisons copy them and
// switch only automatic_smoothing_strength off, so both paths share the solver and the tolerance.
Options automatic_options() {
    Options options;
    options.method = Options::Method::multilevel;
    options.tolerance = 1e-10;
    options.automatic_smoothing_strength = true;
    return options;
}

TEST(DrawFoldsTest, RepeatsForASeedAndDealsEvenly) {
    // The arguments are the number of points, the number of folds and the seed, and the result is
    // one fold per point. 103 = 5 x 20 + 3, so an even deal gives three folds of 21 points and two
    // of 20.
    const auto folds = internal::draw_folds(103, 5, 42);
    // The same seed must give the same draw, and the next line shows that another seed gives a
    // different one.
    EXPECT_EQ(folds, internal::draw_folds(103, 5, 42));
    EXPECT_NE(folds, internal::draw_folds(103, 5, 43));
    std::vector<index_t> sizes(5, 0);
    for (const auto fold : folds) {
        // Folds are numbered from 0, so every fold must be below 5 before it indexes sizes.
        ASSERT_LT(fold, 5u);
        ++sizes[fold];
    }
    EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), 20u);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 21u);
    // Not dealt in id order: neighbouring ids land in varied folds.
    index_t nb_in_id_order{0};
    for (index_t p = 0; p < 103; ++p) {
        // Dealing in id order would put every point in fold p % 5, giving 103 matches; a shuffled
        // draw gives about 103 / 5 ≈ 21, hence the bound of 50.
        nb_in_id_order += folds[p] == p % 5 ? 1 : 0;
    }
    EXPECT_LT(nb_in_id_order, 50u);
}

TEST(DrawFoldsTest, RefusesTooFewFoldsOrPoints) {
    // One fold is refused, as are 3 points for 4 folds, where some fold would stay empty.
    EXPECT_THROW(internal::draw_folds(10, 1, 0), OpenQuarnException);
    EXPECT_THROW(internal::draw_folds(3, 4, 0), OpenQuarnException);
}

/// A problem whose cross-validation error is 0.01 exp((log10(s) - t)^2) at
/// every point: the search must find t, or stop at a bound beyond it.
struct SearchCase {
    // Read with the struct comment above: best_log10 is t, and expected_log10 is where the search
    // must stop.
    std::string name;
    double best_log10;
    double expected_log10;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
class StrengthSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(StrengthSearchTest, FindsTheMinimumOfTheError) {
    const auto& c = GetParam();
    // Twenty points split into the 5 folds the line below counts, so each solve holds out 4 of
    // them.
    const std::vector<double> values(20, 0.);
    const std::vector<double> weights(20, 1.);
    internal::CrossValidationProblem problem;
    problem.values = values;
    problem.weights = weights;
    problem.initial_field = {0.};
    index_t nb_solves{0};
    problem.solve = [&](double strength, absl::Span<const char> held_out,
                        std::vector<double>& field) {
        EXPECT_EQ(std::count(held_out.begin(), held_out.end(), 1), 4);
        // The fake solve ignores the data and stores log10 of the strength, so each prediction
        // depends only on the trial strength.
        field[0] = std::log10(strength);
        ++nb_solves;
    };
    problem.predict = [&](const std::vector<double>& field, index_t) {
        // Every value is 0, so a prediction's misfit grows with 0.01 exp(offset^2) and is least
        // where log10(strength) equals best_log10.
        const auto offset = field[0] - c.best_log10;
        return std::optional<double>{0.01 * std::exp(offset * offset)};
    };
    // The empty braces pass default search settings.
    const auto result = internal::choose_smoothing_strength(problem, {});
    // For beyond_the_bound, t = 9 lies past the search's upper bound, so the result stops at log10
    // = 8.
    EXPECT_NEAR(std::log10(result.relative_strength), c.expected_log10, 0.05);
    // Each trial strength costs one solve per fold, 5 in all.
    EXPECT_EQ(nb_solves, 5 * result.trials.size());
    // The chosen trial is within the flatness margin of the least error.
    for (const auto& trial : result.trials) {
        // The chosen error may exceed another trial's error only by the 1e-3 relative flatness
        // margin.
        EXPECT_GE(trial.error * (1. + 1e-3), result.error);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, StrengthSearchTest, ::testing::Values(
    SearchCase{"at_start",        -1.,    -1.},
    SearchCase{"between_steps",   -0.63,  -0.63},
    SearchCase{"far_above",        3.2,    3.2},
    SearchCase{"far_below",       -5.77,  -5.77},
    SearchCase{"beyond_the_bound", 9.,     8.}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// sin(2 pi x) cos(2 pi y) at random points of the square of that side
/// (the value is that of the unit square).
VectorConstraints<2> surface_points(double side, index_t nb_points) {
    // The fixed seed 11 gives the same unit-square draw whatever the side, so two calls that
    // differ only in side describe the same data in other units.
    VectorConstraints<2> data;
    std::mt19937 engine{11};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (index_t p = 0; p < nb_points; ++p) {
        const double x = unit(engine);
        const double y = unit(engine);
        // Only the position is scaled by side; the value is computed from the unit coordinates and
        // so is the same for every side.
        data.add(Point2D{{side * x, side * y}},
                 std::sin(2. * PI * x) * std::cos(2. * PI * y), 1.);
    }
    return data;
}

double horizon_height(double level, double x, double y) {
    // This height solves z + 0.05 sin(2 pi x) cos(2 pi y) = level for z, the relation
    // horizons_error inverts.
    return level - 0.05 * std::sin(2. * PI * x) * std::cos(2. * PI * y);
}

/// Points on the horizons z + 0.05 sin(2 pi x) cos(2 pi y) = 0.3, 0.5, 0.7
/// of the cube of that side, the value being the level.
VectorConstraints<3> horizon_points(double side, index_t nb_per_horizon) {
    VectorConstraints<3> data;
    std::mt19937 engine{2024};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (const double level : {0.3, 0.5, 0.7}) {
        for (index_t p = 0; p < nb_per_horizon; ++p) {
            const double x = unit(engine);
            const double y = unit(engine);
            // z is scaled by side together with x and y, so the horizons keep their shape in the
            // larger cube.
            data.add(Point3D{{side * x, side * y,
                              side * horizon_height(level, x, y)}},
                     level, 1.);
        }
    }
    return data;
}

/// The field at the nodes after a computation with these options.
template <index_t dimension>
std::vector<double> node_values(
    ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& data,
    const Options& options,
    FDMCurvatureMinimizationSummary* summary = nullptr) {
    FDMCurvatureMinimization<dimension> minimization{grid, data, options};
    minimization.compute_scalar_function(FIELD);
    if (summary != nullptr) {
        *summary = minimization.summary();
    }
    // The values are read back in node order, so two grids of the same shape can be compared entry
    // by entry.
    std::vector<double> values(grid.nb_value_nodes());
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        values[node] = grid.get_node_value(node);
    }
    return values;
}

ComputationGrid2D square_grid(index_t n, double side) {
    // n cells of length side / n per axis from the origin, so that the grid exactly covers the
    // data square.
    return ComputationGrid2D{Point2D{}, {n, n}, {side / n, side / n}};
}

ComputationGrid3D cube_grid(index_t n, double side) {
    return ComputationGrid3D{
        Point3D{}, {n, n, n}, {side / n, side / n, side / n}};
}

double largest_difference(const std::vector<double>& a,
                          const std::vector<double>& b) {
    // This helper compares a entry by entry with b, which must have at least as many entries.
    double largest{0.};
    for (std::size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    return largest;
}

double largest_magnitude(const std::vector<double>& a) {
    double largest{0.};
    for (const auto value : a) {
        largest = std::max(largest, std::abs(value));
    }
    return largest;
}

TEST(AutomaticSmoothingStrengthTest, SameFieldInMetresAndKilometres2D) {
    const auto metres = surface_points(1., 150);
    const auto kilometres = surface_points(1000., 150);
    auto small = square_grid(24, 1.);
    auto large = square_grid(24, 1000.);
    FDMCurvatureMinimizationSummary small_summary;
    FDMCurvatureMinimizationSummary large_summary;
    const auto a =
        node_values(small, metres, automatic_options(), &small_summary);
    const auto b =
        node_values(large, kilometres, automatic_options(), &large_summary);
    EXPECT_LE(largest_difference(a, b), 1e-6 * largest_magnitude(a));
    // The relative strength must agree, which shows that the choice is unit-free.
    EXPECT_NEAR(small_summary.relative_smoothing_strength,
                large_summary.relative_smoothing_strength,
                1e-9 * small_summary.relative_smoothing_strength);
    // The factor on the default weight is not unit-free: it follows the
    // cells' length to the power 2 - D / 2.
    EXPECT_NEAR(
        large_summary.smoothing_strength / small_summary.smoothing_strength,
        1000., 1e-6);
}

TEST(AutomaticSmoothingStrengthTest, SameFieldInMetresAndKilometres3D) {
    const auto metres = horizon_points(1., 40);
    const auto kilometres = horizon_points(1000., 40);
    auto small = cube_grid(10, 1.);
    auto large = cube_grid(10, 1000.);
    const auto a = node_values(small, metres, automatic_options());
    const auto b = node_values(large, kilometres, automatic_options());
    // This is the 3D case; here only the fields are compared.
    EXPECT_LE(largest_difference(a, b), 1e-6 * largest_magnitude(a));
}

/// RMS difference to the truth at the nodes.
double surface_error(const ComputationGrid2D& grid, index_t n) {
    double sum{0.};
    for (index_t i = 0; i <= n; ++i) {
        for (index_t j = 0; j <= n; ++j) {
            // On the unit square node (i, j) sits at (i / n, j / n), where the true field is
            // known.
            const double x = static_cast<double>(i) / n;
            const double y = static_cast<double>(j) / n;
            // Every vertex of a grid without inactive cells is taken to have a node, so the
            // optional is dereferenced unchecked.
            const auto node = grid.value_node_from_grid_vertex_indices({i, j});
            const auto error = grid.get_node_value(*node) -
                               std::sin(2. * PI * x) * std::cos(2. * PI * y);
            sum += error * error;
        }
    }
    // There are (n + 1)^2 vertices; for n = 32 that is 1089.
    return std::sqrt(sum / ((n + 1.) * (n + 1.)));
}

/// RMS difference to the truth at nodes between the outer horizons.
double horizons_error(const ComputationGrid3D& grid, index_t n) {
    double sum{0.};
    index_t count{0};
    for (index_t i = 0; i <= n; ++i) {
        for (index_t j = 0; j <= n; ++j) {
            for (index_t k = 0; k <= n; ++k) {
                const double x = static_cast<double>(i) / n;
                const double y = static_cast<double>(j) / n;
                const double z = static_cast<double>(k) / n;
                const double level =
                    z + 0.05 * std::sin(2. * PI * x) * std::cos(2. * PI * y);
                // Nodes below the 0.3 horizon or above the 0.7 one are skipped, since no data lies
                // there to constrain them.
                if (level < 0.3 || level > 0.7) {
                    continue;
                }
                const auto node =
                    grid.value_node_from_grid_vertex_indices({i, j, k});
                const auto error = grid.get_node_value(*node) - level;
                sum += error * error;
                ++count;
            }
        }
    }
    return std::sqrt(sum / count);
}

TEST(AutomaticSmoothingStrengthTest, NearTheBestFixedStrength2D) {
    const auto data = surface_points(1., 300);
    const index_t n = 32;
    auto grid = square_grid(n, 1.);
    node_values(grid, data, automatic_options());
    const auto automatic_error = surface_error(grid, n);
    double best{1e300};
    // Steps -16 to 4 give strengths 2^-8 to 2^2 in half powers of two, 21 fixed solves, each on a
    // fresh grid.
    for (int step = -16; step <= 4; ++step) {
        auto options = automatic_options();
        options.automatic_smoothing_strength = false;
        options.smoothing_strength = std::pow(2., step / 2.);
        auto fixed = square_grid(n, 1.);
        node_values(fixed, data, options);
        best = std::min(best, surface_error(fixed, n));
    }
    // The automatic choice may be at most 10% worse than the best strength of the sweep.
    EXPECT_LE(automatic_error, 1.1 * best);
}

TEST(AutomaticSmoothingStrengthTest, NearTheBestFixedStrength3D) {
    const auto data = horizon_points(1., 100);
    const index_t n = 16;
    auto grid = cube_grid(n, 1.);
    node_values(grid, data, automatic_options());
    const auto automatic_error = horizons_error(grid, n);
    double best{1e300};
    // In 3D the sweep runs from 2^-6 to 2^1, which is 15 solves.
    for (int step = -12; step <= 2; ++step) {
        auto options = automatic_options();
        options.automatic_smoothing_strength = false;
        options.smoothing_strength = std::pow(2., step / 2.);
        auto fixed = cube_grid(n, 1.);
        node_values(fixed, data, options);
        best = std::min(best, horizons_error(fixed, n));
    }
    EXPECT_LE(automatic_error, 1.1 * best);
}

// Changing the thread count may reorder floating-point sums, so the trials and fields are compared
// at 1e-6 relative, not exactly.
TEST(AutomaticSmoothingStrengthTest, SameChoiceOnSeveralThreads) {
    const auto data = horizon_points(1., 40);
    FDMCurvatureMinimizationSummary one_thread;
    FDMCurvatureMinimizationSummary two_threads;
    auto options = automatic_options();
    options.nb_threads = 1;
    auto grid = cube_grid(10, 1.);
    const auto a = node_values(grid, data, options, &one_thread);
    options.nb_threads = 2;
    auto other = cube_grid(10, 1.);
    const auto b = node_values(other, data, options, &two_threads);
    ASSERT_EQ(one_thread.smoothing_strength_trials.size(),
              two_threads.smoothing_strength_trials.size());
    for (std::size_t t = 0; t < one_thread.smoothing_strength_trials.size();
         ++t) {
        const auto& x = one_thread.smoothing_strength_trials[t];
        const auto& y = two_threads.smoothing_strength_trials[t];
        EXPECT_NEAR(x.relative_strength, y.relative_strength,
                    1e-6 * x.relative_strength);
        EXPECT_NEAR(x.cross_validation_error, y.cross_validation_error,
                    1e-6 * x.cross_validation_error);
    }
    EXPECT_LE(largest_difference(a, b), 1e-6 * largest_magnitude(a));
}

TEST(AutomaticSmoothingStrengthTest, SummaryReportsTheChoiceAndTrials) {
    const auto data = surface_points(1., 100);
    auto grid = square_grid(16, 1.);
    FDMCurvatureMinimizationSummary summary;
    node_values(grid, data, automatic_options(), &summary);
    EXPECT_TRUE(summary.smoothing_strength_is_automatic);
    // With automatic_options, which leave the fold count alone, 5 folds are expected.
    EXPECT_EQ(summary.nb_cross_validation_folds, 5u);
    ASSERT_GE(summary.smoothing_strength_trials.size(), 3u);
    // The chosen strength is the largest one whose error is within 1e-3 of
    // the least error.
    double least{1e300};
    for (const auto& trial : summary.smoothing_strength_trials) {
        least = std::min(least, trial.cross_validation_error);
    }
    const FDMCurvatureMinimizationSummary::SmoothingStrengthTrial* best{
        nullptr};
    for (const auto& trial : summary.smoothing_strength_trials) {
        // This mirrors the rule stated above: among the trials within 1e-3 relative of the least
        // error, the largest strength wins.
        if (trial.cross_validation_error <= least * (1. + 1e-3) &&
            (best == nullptr ||
             trial.smoothing_strength > best->smoothing_strength)) {
            best = &trial;
        }
    }
    ASSERT_NE(best, nullptr);
    EXPECT_DOUBLE_EQ(summary.smoothing_strength, best->smoothing_strength);
    EXPECT_DOUBLE_EQ(summary.relative_smoothing_strength,
                     best->relative_strength);
    EXPECT_GT(summary.cross_validation_seconds, 0.);
    // The cross-validation time is part of the total and cannot exceed it.
    EXPECT_LE(summary.cross_validation_seconds, summary.total_seconds);
    EXPECT_NE(summary.brief_report().find("chosen from"), std::string::npos);

    // A fixed solve at the chosen strength gives the same field.
    auto options = automatic_options();
    // Rerunning at the chosen strength without automation must give the automatic run's final
    // field to within 1e-9.
    options.automatic_smoothing_strength = false;
    options.smoothing_strength = summary.smoothing_strength;
    auto fixed = square_grid(16, 1.);
    const auto expected = node_values(fixed, data, options);
    std::vector<double> computed(grid.nb_value_nodes());
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        computed[node] = grid.get_node_value(node);
    }
    EXPECT_LE(largest_difference(computed, expected), 1e-9);
}

TEST(AutomaticSmoothingStrengthTest, CutGridWithoutCutsChoosesAsThePlainGrid) {
    const auto data = surface_points(1., 100);
    auto plain = square_grid(16, 1.);
    FDMCurvatureMinimizationSummary plain_summary;
    const auto expected =
        node_values(plain, data, automatic_options(), &plain_summary);
    // A 16 x 16 cut grid of 1/16 cells with no cuts matches the plain grid, so the choice and the
    // field must agree to 1e-6.
    test::TestCutGrid<2> cut{{16, 16}, {1. / 16, 1. / 16}};
    CutGridFDMCurvatureMinimization2D minimization{cut, data,
                                                   automatic_options()};
    minimization.compute_scalar_function(FIELD);
    EXPECT_NEAR(minimization.summary().relative_smoothing_strength,
                plain_summary.relative_smoothing_strength,
                1e-6 * plain_summary.relative_smoothing_strength);
    std::vector<double> computed(cut.nb_value_nodes());
    for (index_t node = 0; node < cut.nb_value_nodes(); ++node) {
        computed[node] = cut.get_node_value(node);
    }
    EXPECT_LE(largest_difference(computed, expected), 1e-6);
}

struct RefusalCase {
    std::string name;
    // The number of points drawn by surface_points for the case.
    index_t nb_points;
    /// Weight of point 3 (the others weigh 1).
    double weight;
    // Passed to nb_cross_validation_folds; 0 and 1 are refused by the options themselves.
    index_t nb_folds;
    // A prefix of the expected message, so a case may check only its start.
    std::string message_start;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class AutomaticSmoothingStrengthRefusalTest
    : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AutomaticSmoothingStrengthRefusalTest, ThrowsAClearMessage) {
    const auto& c = GetParam();
    auto data = surface_points(1., c.nb_points);
    VectorConstraints<2> weighted;
    // Positions and values are copied unchanged; only point 3 gets the case's weight.
    for (index_t p = 0; p < data.nb_data_points(); ++p) {
        weighted.add(data.data_point_position(p), data.data_point_value(p),
                     p == 3 ? c.weight : 1.);
    }
    auto grid = square_grid(8, 1.);
    auto options = automatic_options();
    options.nb_cross_validation_folds = c.nb_folds;
    try {
        FDMCurvatureMinimization2D minimization{grid, weighted, options};
        minimization.compute_scalar_function(FIELD);
        FAIL() << "no exception";
    } catch (const OpenQuarnException& e) {
        // rfind with position 0 can match only at the start, so 0 means the message begins with
        // message_start.
        EXPECT_EQ(std::string{e.what()}.rfind(c.message_start, 0), 0u)
            << e.what();
    }
    // A refused computation must not leave a partial field attribute on the grid.
    EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists(FIELD));
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, AutomaticSmoothingStrengthRefusalTest, ::testing::Values(
    RefusalCase{"zero_weight",     40, 0.,   5,
        "[FDMCurvatureMinimization::compute_scalar_function] The automatic "
        "smoothing strength needs positive finite data-point weights: data "
        "point 3 has weight 0"},
    RefusalCase{"negative_weight", 40, -2.,  5,
        "[FDMCurvatureMinimization::compute_scalar_function] The automatic "
        "smoothing strength needs positive finite data-point weights: data "
        "point 3 has weight -2"},
    RefusalCase{"nan_weight",      40, NAN,  5,
        "[FDMCurvatureMinimization::compute_scalar_function] The automatic "
        "smoothing strength needs positive finite data-point weights"},
    RefusalCase{"too_few_points",  9,  1.,   5,
        "[FDMCurvatureMinimization::compute_scalar_function] The automatic "
        "smoothing strength needs at least 10 data points (twice the 5 "
        "cross-validation folds), not 9."},
    RefusalCase{"one_fold",        40, 1.,   1,
        "[FDMCurvatureMinimizationOptions] The number of cross-validation "
        "folds must be at least 2, not 1."},
    RefusalCase{"no_fold",         40, 1.,   0,
        "[FDMCurvatureMinimizationOptions] The number of cross-validation "
        "folds must be at least 2, not 0."}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
