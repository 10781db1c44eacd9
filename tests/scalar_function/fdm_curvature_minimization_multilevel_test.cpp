// SPDX-License-Identifier: MIT
// The multilevel solve: the same least-squares problem as the LinearSolver
// path, solved by multigrid-preconditioned conjugate gradient.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_front_end.hpp>

#include "error_expectations.hpp"
#include "scalar_function/cut_grid_helpers.hpp"
#include "scalar_function/exact_solution.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;
using Options = FDMCurvatureMinimizationOptions;

// Builds options that select the multilevel solve. Only the method, tolerance and smoothing
// strength are set; every other field keeps its default. The default tolerance of 1e-12 is the one
// the exact-solution comparisons rely on.
Options multilevel_options(double tolerance = 1e-12,
                           double smoothing_strength = 1.) {
    Options options;
    options.method = Options::Method::multilevel;
    options.tolerance = tolerance;
    options.smoothing_strength = smoothing_strength;
    return options;
}

// The plain front end's implementation with its LinearSolver system open,
// so that the tests can solve the normal equations exactly.
template <index_t dimension>
class InspectedMinimization : public FDMCurvatureMinimization<dimension>::Impl {
public:
    using Base = internal::FDMCurvatureMinimizationImpl<dimension>;
    // Forwards the grid and the constraints unchanged to the implementation. The using-declaration
    // below makes the base's solver() callable from the tests, so they can read the assembled rows
    // and coefficients.
    InspectedMinimization(ComputationGrid<dimension>& grid,
                          const DataConstraintsManager<dimension>& constraints)
        : FDMCurvatureMinimization<dimension>::Impl{grid, constraints} {}
    using Base::solver;

    /// The least-squares solution of the assembled rows.
    std::vector<double> exact_solution() const {
        // Delegates to the test helper on the assembled LinearSolver system. The tests call it
        // only after compute_scalar_function has filled that system.
        return test::exact_least_squares_solution(solver());
    }
};

// One parameter set for the multilevel comparison. The last three fields have defaults, so the
// six-value initializers below get the directional operator, an axis weight of 1 and enlarged data
// rows.
struct MultilevelCase {
    std::string name;
    // Dispatch reads only this value: 2 runs the 2D check and any other value runs the 3D one.
    index_t dimension;
    // Base cell count: make_grid adds 3 cells per axis index.
    index_t nb_cells;
    bool has_inactive_cells;
    double smoothing_strength;
    /// Factor on the cell length along the last axis.
    double stretch;
    Options::CurvatureOperator curvature_operator{
        Options::CurvatureOperator::directional};
    double axis_curvature_weight{1.};
    bool enlarged_data_rows{true};
};
// Prints only the case name, so gtest failure messages name the case instead of dumping the
// struct's bytes.
void PrintTo(const MultilevelCase& c, std::ostream* os) { *os << c.name; }
class MultilevelSolveTest : public ::testing::TestWithParam<MultilevelCase> {};

// Builds a grid with its origin at zero. Example: nb_cells 21 in 2D gives cells {21, 24} and
// lengths {1, 1.25}, and a stretch of 0.1 turns the last length into 0.125.
template <index_t dimension>
ComputationGrid<dimension> make_grid(index_t nb_cells,
                                     bool has_inactive_cells,
                                     double stretch = 1.) {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    for (index_t axis = 0; axis < dimension; ++axis) {
        // Uneven counts and lengths: no axis coarsens like another.
        cells[axis] = nb_cells + 3 * axis;
        lengths[axis] = 1. + 0.25 * axis;
    }
    // Applied after the loop, so only the last axis is stretched, on top of its 0.25-per-axis
    // growth.
    lengths[dimension - 1] *= stretch;
    ComputationGrid<dimension> grid{Point<dimension>{}, cells, lengths};
    if (has_inactive_cells) {
        // A block in the low corner and a slab in the middle.
        typename ComputationGrid<dimension>::CellSet inactive;
        // A cell is in the corner block when every index is below 3, which gives 3x3 cells in 2D
        // and 3x3x3 in 3D. It is in the slab when index 0 equals nb_cells / 2 and index 1 exceeds
        // 4; for nb_cells 26 that is column 13 from row 5 up. Reading cell[1] needs a dimension of
        // at least 2.
        for (index_t c = 0; c < grid.nb_cells(); ++c) {
            const auto cell = grid.cell_indices(c);
            bool is_corner{true};
            for (index_t axis = 0; axis < dimension; ++axis) {
                is_corner = is_corner && cell[axis] < 3;
            }
            const bool is_slab = cell[0] == nb_cells / 2 && cell[1] > 4;
            if (is_corner || is_slab) {
                inactive.insert(cell);
            }
        }
        // The inactive set is stored on the grid before it is returned, so every solver built on
        // this grid sees the same holes.
        grid.set_inactive_cells(inactive);
    }
    return grid;
}

// The fixed seed 7 makes every call with the same grid and count return identical points. Each
// point draws its coordinates axis by axis and then a weight. Its value is the sum over axes of
// sin(0.4 x_a + a).
template <index_t dimension>
VectorConstraints<dimension> wavy_points(const ComputationGrid<dimension>& grid,
                                         index_t nb_points) {
    VectorConstraints<dimension> data;
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (index_t p = 0; p < nb_points; ++p) {
        Point<dimension> point;
        double value{0.};
        for (index_t axis = 0; axis < dimension; ++axis) {
            // The full extent of the grid along the axis. Example: axis 1 of plain_2d has 24 cells
            // of 1.25, so 30.
            const double extent =
                grid.nb_cells_in_direction(axis) *
                grid.cell_length_in_direction(static_cast<local_index_t>(axis));
            point.set_value(axis, extent * unit(engine));
            value += std::sin(0.4 * point.value(axis) + axis);
        }
        // Weights lie in [0.5, 1.5), so the data rows are unevenly weighted.
        data.add(point, value, 0.5 + unit(engine));
    }
    return data;
}

// Builds the same grid and data for both sides. The reference is the plain implementation with its
// default method; its rows are solved exactly. The multilevel solve runs through the public front
// end with the same curvature settings. The test then compares the row counts, the node weight and
// every node value.
template <index_t dimension>
void check_matches_exact_solution(const MultilevelCase& c) {
    auto grid =
        make_grid<dimension>(c.nb_cells, c.has_inactive_cells, c.stretch);
    // Six points per base cell count, e.g. 126 points for nb_cells 21.
    const auto data = wavy_points(grid, 6 * c.nb_cells);

    InspectedMinimization<dimension> reference{grid, data};
    // The method is left at its default, so the reference assembles the LinearSolver system. Only
    // the four settings that shape the rows are copied.
    Options strength;
    strength.smoothing_strength = c.smoothing_strength;
    strength.curvature_operator = c.curvature_operator;
    strength.axis_curvature_weight = c.axis_curvature_weight;
    strength.enlarged_data_rows = c.enlarged_data_rows;
    reference.set_options(strength);
    // Assembles the rows that exact_solution reads and writes the "reference" attribute on the
    // grid.
    reference.compute_scalar_function("reference");
    const auto exact = reference.exact_solution();

    // Mirrors the reference's four row settings, so both sides assemble the same least-squares
    // problem; the summary checks below confirm it.
    auto options = multilevel_options(1e-12, c.smoothing_strength);
    options.curvature_operator = c.curvature_operator;
    options.axis_curvature_weight = c.axis_curvature_weight;
    options.enlarged_data_rows = c.enlarged_data_rows;
    FDMCurvatureMinimization<dimension> minimization{grid, data, options};
    minimization.compute_scalar_function("multilevel");
    const auto& summary = minimization.summary();
    EXPECT_EQ(summary.method, "multilevel");
    EXPECT_TRUE(summary.field_is_computed);
    // At least two levels shows that a hierarchy was built rather than a single-level solve.
    EXPECT_GE(summary.nb_levels, 2u);
    EXPECT_LE(summary.estimated_error, 1e-12);
    EXPECT_EQ(summary.nb_rows, reference.summary().nb_rows);
    EXPECT_EQ(summary.nb_curvature_rows, reference.summary().nb_curvature_rows);
    EXPECT_EQ(summary.nb_data_rows, reference.summary().nb_data_rows);
    EXPECT_DOUBLE_EQ(summary.node_weight, reference.summary().node_weight);

    // The largest exact magnitude turns the 1e-6 below into a relative tolerance.
    double largest{0.};
    for (const auto value : exact) {
        largest = std::max(largest, std::fabs(value));
    }
    // The multilevel solve ran last, so the grid's current node-values attribute is its field and
    // get_node_value reads it rather than the reference.
    ASSERT_EQ(grid.node_values_attribute_name(), "multilevel");
    // exact is indexed by value node, which assumes the solver's unknowns follow the value-node
    // order.
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        EXPECT_NEAR(grid.get_node_value(node), exact[node], 1e-6 * largest)
            << "node " << node;
    }
}

TEST_P(MultilevelSolveTest, MatchesTheExactLeastSquaresSolution) {
    const auto& c = GetParam();
    // The template parameter must be a compile-time constant, so the runtime dimension picks one
    // of two instantiations.
    if (c.dimension == 2) {
        check_matches_exact_solution<2>(c);
    } else {
        check_matches_exact_solution<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, MultilevelSolveTest, ::testing::Values(
    MultilevelCase{"plain_2d",       2, 21, false, 1.,    1.},
    MultilevelCase{"inactive_2d",    2, 26, true,  1.,    1.},
    MultilevelCase{"smoother_2d",    2, 21, false, 8.,    1.},
    MultilevelCase{"rougher_2d",     2, 21, true,  0.125, 1.},
    MultilevelCase{"flat_cells_2d",  2, 30, false, 1.,    0.1},
    MultilevelCase{"plain_3d",       3, 9,  false, 1.,    1.},
    MultilevelCase{"inactive_3d",    3, 13, true,  1.,    1.},
    MultilevelCase{"tall_cells_3d",  3, 12, true,  1.,    5.},
    MultilevelCase{"hessian_2d",     2, 21, true,  1.,    1.,
        Options::CurvatureOperator::full_hessian},
    MultilevelCase{"hessian_3d",     3, 13, true,  0.5,   2.,
        Options::CurvatureOperator::full_hessian},
    MultilevelCase{"axis_weight_no_enlarged_2d", 2, 21, true, 0.5, 1.,
        Options::CurvatureOperator::directional, 3., false},
    MultilevelCase{"hessian_axis_weight_3d",     3, 13, false, 1., 1.,
        Options::CurvatureOperator::full_hessian, 4., false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// Under the full-Hessian operator the diagonal rows vanish and each mixed
// row of a quadratic field is node weight x sqrt(2) x its mixed derivative,
// so the rows' energy is the node weight squared times |Hessian|^2.
TEST(FDMCurvatureMinimizationFullHessian, MixedRowsGiveTheMixedDerivatives) {
    // Unequal cell counts and lengths, with no inactive cells, so every computation node has its
    // full set of rows.
    ComputationGrid3D grid{Point3D{}, {5, 6, 7}, {0.5, 0.7, 1.1}};
    const auto data = wavy_points(grid, 40);
    // The solved field is not used: the rows are applied to the quadratic below instead.
    InspectedMinimization<3> minimization{grid, data};
    Options options;
    options.curvature_operator = Options::CurvatureOperator::full_hessian;
    minimization.set_options(options);
    minimization.compute_scalar_function("field");
    // q is symmetric, so the field 0.5 xᵀ q x has Hessian q everywhere. The checks below expect
    // each row to give the same multiple of an entry of q on every node.
    const double q[3][3] = {
        {0.3, -1.2, 0.7}, {-1.2, 2.0, 0.4}, {0.7, 0.4, -0.9}};
    // The origin is zero, so a vertex's coordinate along an axis is its index times that axis's
    // cell length.
    const auto field = [&](index_t node) {
        const auto vertex = grid.grid_vertex_indices_from_value_node(node);
        double x[3];
        for (local_index_t axis = 0; axis < 3; ++axis) {
            x[axis] = vertex[axis] * grid.cell_length_in_direction(axis);
        }
        double value{0.};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                value += 0.5 * q[a][b] * x[a] * x[b];
            }
        }
        return value;
    };
    const auto& system = minimization.solver();
    std::vector<double> row_values(system.nb_rows(), 0.);
    // Applies the system to the field: each row accumulates coefficient times the field value of
    // its variable, which gives A·f.
    for (const auto& c : system.coefficients()) {
        row_values[c.row] += c.value * field(c.variable);
    }
    const auto& summary = minimization.summary();
    const auto nb_nodes = grid.nb_computation_nodes();
    // Row layout: 13 direction rows per computation node, then the border-derivative rows, then 3
    // mixed rows per node.
    ASSERT_EQ(minimization.summary().nb_curvature_rows,
              13 * nb_nodes + grid.nb_border_derivatives() + 3 * nb_nodes);
    const auto weight = summary.node_weight;
    // Rows of the computation nodes: axis rows give q_aa, diagonals 0.
    for (index_t node = 0; node < nb_nodes; ++node) {
        for (local_index_t d = 0; d < 13; ++d) {
            // The first 3 directions are the axes and give weight × q_dd, e.g. weight × 0.3 for
            // axis 0. The other 10 directions must give 0 under this operator.
            const auto expected = d < 3 ? weight * q[d][d] : 0.;
            EXPECT_NEAR(row_values[13 * node + d], expected, 1e-9)
                << "node " << node << " direction " << int{d};
        }
    }
    // The mixed rows start after all direction rows and border rows.
    const auto first_mixed = 13 * nb_nodes + grid.nb_border_derivatives();
    // Fixes the order of a node's mixed rows. For example, pair 1 is (0, 2) and is expected to
    // give weight × sqrt(2) × 0.7.
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (index_t node = 0; node < nb_nodes; ++node) {
        for (int pair = 0; pair < 3; ++pair) {
            EXPECT_NEAR(
                row_values[first_mixed + 3 * node + pair],
                weight * std::sqrt(2.) * q[pairs[pair][0]][pairs[pair][1]],
                1e-9)
                << "node " << node << " pair " << pair;
        }
    }
}

// The axis curvature weight scales the axis rows and nothing else, under
// both operators; without enlarged rows each point keeps its data row only.
struct AxisWeightCase {
    // Names the case for gtest; the operator is the only thing that varies.
    std::string name;
    Options::CurvatureOperator curvature_operator;
};
// Prints only the name in failure messages.
void PrintTo(const AxisWeightCase& c, std::ostream* os) { *os << c.name; }
class AxisWeightTest : public ::testing::TestWithParam<AxisWeightCase> {};

TEST_P(AxisWeightTest, ScalesTheAxisRowsOnly) {
    // Same geometry as the full-Hessian test, so the row layout is the same.
    ComputationGrid3D grid{Point3D{}, {5, 6, 7}, {0.5, 0.7, 1.1}};
    const auto data = wavy_points(grid, 40);
    // Builds a fresh minimization for each call, since options are set before computing. It copies
    // the summary out and returns the assembled rows applied to a fixed field.
    const auto row_values = [&](double weight, bool enlarged,
                                FDMCurvatureMinimizationSummary& summary) {
        InspectedMinimization<3> minimization{grid, data};
        Options options;
        options.curvature_operator = GetParam().curvature_operator;
        options.axis_curvature_weight = weight;
        options.enlarged_data_rows = enlarged;
        minimization.set_options(options);
        minimization.compute_scalar_function("field");
        summary = minimization.summary();
        // Rows applied to a field with every kind of second derivative.
        std::vector<double> values(minimization.solver().nb_rows(), 0.);
        for (const auto& c : minimization.solver().coefficients()) {
            const auto v = grid.grid_vertex_indices_from_value_node(c.variable);
            // The factors repeat the grid's cell lengths 0.5, 0.7 and 1.1, with the origin at
            // zero.
            const double x = 0.5 * v[0];
            const double y = 0.7 * v[1];
            const double z = 1.1 * v[2];
            values[c.row] +=
                c.value * (x * x - 2. * y * z + x * y * z + 0.3 * z * z);
        }
        return values;
    };
    FDMCurvatureMinimizationSummary plain;
    FDMCurvatureMinimizationSummary weighted;
    // Changing both the weight and the enlarged flag at once checks that neither changes the
    // curvature row count and that only the data rows shrink.
    const auto expected = row_values(1., true, plain);
    const auto computed = row_values(2.5, false, weighted);
    ASSERT_EQ(weighted.nb_curvature_rows, plain.nb_curvature_rows);
    // Without enlarged rows, the data rows drop to exactly one per data point.
    EXPECT_LT(weighted.nb_data_rows, plain.nb_data_rows);
    EXPECT_EQ(weighted.nb_data_rows, data.nb_data_points());
    const auto nb_nodes = grid.nb_computation_nodes();
    for (index_t node = 0; node < nb_nodes; ++node) {
        for (local_index_t d = 0; d < 13; ++d) {
            const auto row = 13 * node + d;
            // Axis rows (d < 3) must be exactly 2.5 times the plain ones; diagonal rows must be
            // unchanged.
            EXPECT_NEAR(computed[row], (d < 3 ? 2.5 : 1.) * expected[row], 1e-9)
                << "node " << node << " direction " << int{d};
        }
    }
    // The front end's other rows (mixed derivatives) are unchanged.
    const auto first_other = 13 * nb_nodes + grid.nb_border_derivatives();
    // Rows from the first mixed row up to the curvature-row count must match exactly.
    for (auto row = first_other; row < plain.nb_curvature_rows; ++row) {
        EXPECT_NEAR(computed[row], expected[row], 1e-9) << "row " << row;
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, AxisWeightTest, ::testing::Values(
    AxisWeightCase{"directional",  Options::CurvatureOperator::directional},
    AxisWeightCase{"full_hessian", Options::CurvatureOperator::full_hessian}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FDMCurvatureMinimizationFullHessian, IsRefusedOnCutGrids) {
    // A cut grid of 8x8 unit cells; the error is expected from the constructor, before any
    // computation.
    test::TestCutGrid<2> grid{{8, 8}, {1., 1.}};
    const auto data = wavy_points<2>(grid, 30);
    Options options;
    options.curvature_operator = Options::CurvatureOperator::full_hessian;
    try {
        CutGridFDMCurvatureMinimization2D minimization{grid, data, options};
        // Reached only if the constructor accepted the option.
        FAIL() << "no exception";
    } catch (const OpenQuarnException& e) {
        // rfind with start 0 can only match at position 0, so this is a prefix check that lets the
        // message carry further detail.
        EXPECT_EQ(std::string{e.what()}.rfind(
                      "[FDMCurvatureMinimization::set_options] The "
                      "full-Hessian curvature operator is only available on "
                      "the plain front end.",
                      0),
                  0u)
            << e.what();
    }
}

TEST(FDMCurvatureMinimizationMultilevel, ReproducesALinearField) {
    // 12, 10 and 9 cells of 0.5 span 6 × 5 × 4.5, the same box the points are drawn from. Two
    // opposite corner cells are inactive.
    ComputationGrid3D grid{Point3D{}, {12, 10, 9}, {0.5, 0.5, 0.5}};
    grid.set_inactive_cells({{0, 0, 0}, {11, 9, 8}});
    VectorConstraints<3> data;
    // A linear field, which the test expects every node to reproduce to 1e-8 despite the curvature
    // rows and the inactive cells.
    const auto field = [](double x, double y, double z) {
        return 0.5 + x - 0.5 * y + 2. * z;
    };
    std::mt19937 engine{3};
    std::uniform_real_distribution<double> unit{0., 1.};
    // 200 points, all with weight 1.
    for (int p = 0; p < 200; ++p) {
        const double x = 6. * unit(engine);
        const double y = 5. * unit(engine);
        const double z = 4.5 * unit(engine);
        data.add(Point3D{{x, y, z}}, field(x, y, z), 1.);
    }
    FDMCurvatureMinimization3D minimization{grid, data,
                                            multilevel_options(1e-12)};
    minimization.compute_scalar_function("linear");
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        const auto point =
            grid.grid_point(grid.grid_vertex_indices_from_value_node(node));
        EXPECT_NEAR(grid.get_node_value(node),
                    field(point.value(0), point.value(1), point.value(2)),
                    1e-8);
    }
}

TEST(FDMCurvatureMinimizationMultilevel, StartsFromTheGivenField) {
    auto grid = make_grid<2>(30, true);
    const auto data = wavy_points(grid, 100);
    {
        // Scoped so the first solver is destroyed before the second is built; only its "solution"
        // attribute remains on the grid.
        FDMCurvatureMinimization2D first{grid, data, multilevel_options(1e-12)};
        first.compute_scalar_function("solution");
    }
    // Started from its own solution, the solve has nothing left to do.
    FDMCurvatureMinimization2D second{grid, data, multilevel_options(1e-8)};
    // Uses the stored "solution" field as the starting guess. It was solved to 1e-12, so it
    // already meets the looser 1e-8.
    second.use_scalar_function_preconditioning("solution");
    second.compute_scalar_function("again");
    // Zero iterations shows that the initial error was checked against the tolerance before any
    // multilevel cycle.
    EXPECT_EQ(second.summary().nb_iterations, 0u);
    EXPECT_LE(second.summary().initial_error, 1e-8);
}

template <index_t dimension>
void check_same_field_on_one_and_two_threads(index_t nb_cells) {
    // Large enough for the finest level to run in parallel.
    auto grid = make_grid<dimension>(nb_cells, true);
    // 300 points, whatever the grid size; the grid size is what the threading comment relies on.
    const auto data = wavy_points(grid, 300);
    std::vector<double> fields[2];
    for (index_t run = 0; run < 2; ++run) {
        auto options = multilevel_options(1e-8);
        // run 0 uses one thread and run 1 uses two.
        options.nb_threads = run + 1;
        FDMCurvatureMinimization<dimension> minimization{grid, data, options};
        minimization.compute_scalar_function("field");
        for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
            fields[run].push_back(grid.get_node_value(node));
        }
    }
    // Every value is written by one task and sums are taken in a fixed
    // order: the fields are identical.
    EXPECT_EQ(fields[0], fields[1]);
}

TEST(FDMCurvatureMinimizationMultilevel, GivesTheSameFieldOnSeveralThreads) {
    // 2D gets 260 × 263 cells and 3D gets 36 × 39 × 42 cells, each with inactive cells.
    check_same_field_on_one_and_two_threads<2>(260);
    check_same_field_on_one_and_two_threads<3>(36);
}

TEST(FDMCurvatureMinimizationMultilevel,
     ReportsNonConvergenceAndWritesNothing) {
    auto grid = make_grid<2>(30, false);
    const auto data = wavy_points(grid, 100);
    // A tolerance of 1e-15 with one allowed iteration; the test expects the solve to stop
    // unconverged.
    auto options = multilevel_options(1e-15);
    options.max_iterations = 1;
    FDMCurvatureMinimization2D minimization{grid, data, options};
    // The message prefix includes the iteration limit of 1 taken from the options.
    test::expect_error_start(
        [&] { minimization.compute_scalar_function("field"); },
        "[FDMCurvatureMinimization::compute_scalar_function] The multilevel "
        "solve did not converge in 1 iterations");
    // On failure the summary still records the iteration spent, but marks the field as not
    // computed.
    EXPECT_FALSE(minimization.summary().field_is_computed);
    EXPECT_EQ(minimization.summary().nb_iterations, 1u);
    // No "field" attribute exists afterwards, so a failed solve leaves the grid's attributes as
    // they were.
    EXPECT_FALSE(
        grid.grid_vertex_attribute_manager().attribute_exists("field"));
}

// Pairs an invalid option set with the start of the error it must raise.
struct InvalidOptionsCase {
    std::string name;
    Options options;
    std::string message_start;
};
void PrintTo(const InvalidOptionsCase& c, std::ostream* os) { *os << c.name; }
class InvalidOptionsTest : public ::testing::TestWithParam<InvalidOptionsCase> {
};

// Each helper changes one field from the defaults, so each case exercises exactly one check.
Options with_tolerance(double tolerance) {
    Options options;
    options.tolerance = tolerance;
    return options;
}
Options with_axis_weight(double weight) {
    Options options;
    options.axis_curvature_weight = weight;
    return options;
}
Options with_strength(double strength) {
    Options options;
    options.smoothing_strength = strength;
    return options;
}

// Each invalid set must be rejected both by the constructor and by set_options on an existing
// object.
TEST_P(InvalidOptionsTest, AreRejectedByTheConstructorAndTheSetter) {
    const auto& c = GetParam();
    // The smallest grid used here; one point at (1.5, 1.5) is enough data, since no solve runs.
    auto grid = make_grid<2>(4, false);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    test::expect_error_start(
        [&] { FDMCurvatureMinimization2D rejected(grid, data, c.options); },
        c.message_start);
    FDMCurvatureMinimization2D minimization{grid, data};
    test::expect_error_start([&] { minimization.set_options(c.options); },
                             c.message_start);
    // After the rejected setter, the method is still the default, so a failed set_options leaves
    // the options unchanged.
    EXPECT_EQ(minimization.summary().method,
              "least_squares_conjugate_gradient");
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, InvalidOptionsTest, ::testing::Values(
    InvalidOptionsCase{"zero_tolerance",     with_tolerance(0.),
        "[FDMCurvatureMinimizationOptions] The tolerance must lie in (0, 1)"},
    InvalidOptionsCase{"tolerance_of_one",   with_tolerance(1.),
        "[FDMCurvatureMinimizationOptions] The tolerance must lie in (0, 1)"},
    InvalidOptionsCase{"nan_tolerance",      with_tolerance(std::nan("")),
        "[FDMCurvatureMinimizationOptions] The tolerance must lie in (0, 1)"},
    InvalidOptionsCase{"negative_strength",  with_strength(-1.),
        "[FDMCurvatureMinimizationOptions] The smoothing strength must be positive"},
    InvalidOptionsCase{"infinite_strength",  with_strength(HUGE_VAL),
        "[FDMCurvatureMinimizationOptions] The smoothing strength must be positive"},
    InvalidOptionsCase{"zero_axis_weight",   with_axis_weight(0.),
        "[FDMCurvatureMinimizationOptions] The axis curvature weight must be positive"},
    InvalidOptionsCase{"nan_axis_weight",    with_axis_weight(std::nan("")),
        "[FDMCurvatureMinimizationOptions] The axis curvature weight must be positive"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FDMCurvatureMinimizationOptions, NamesTheMethods) {
    // Names map both ways onto the two methods; the exact name is required.
    EXPECT_EQ(Options::method_from_name("multilevel"),
              Options::Method::multilevel);
    EXPECT_EQ(Options::method_from_name("least_squares_conjugate_gradient"),
              Options::Method::least_squares_conjugate_gradient);
    // An unknown name throws, and the message quotes the name it was given.
    test::expect_error_start(
        [] { Options::method_from_name("multigrid"); },
        "[FDMCurvatureMinimizationOptions] Unknown solve method \"multigrid\"");
}

TEST(FDMCurvatureMinimizationOptions, CannotChangeAfterTheComputation) {
    auto grid = make_grid<2>(4, false);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    FDMCurvatureMinimization2D minimization{grid, data};
    // After one computation the object refuses new options.
    minimization.compute_scalar_function("f");
    test::expect_error_start(
        [&] { minimization.set_options(multilevel_options()); },
        "[FDMCurvatureMinimization::set_options] The scalar function has "
        "already been computed by this object");
    // The options still report the default method, so the rejected call changed nothing.
    EXPECT_EQ(minimization.options().method,
              Options::Method::least_squares_conjugate_gradient);
}

// The same single point on an 8x8 grid, with no computation: the summary's node weight is already
// available after construction.
TEST(FDMCurvatureMinimizationOptions, StrengthScalesTheCurvatureWeight) {
    auto grid = make_grid<2>(8, false);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    FDMCurvatureMinimization2D plain{grid, data};
    FDMCurvatureMinimization2D stronger{grid, data, with_strength(3.)};
    // The node weight scales linearly with the strength: 3 times the default of 1 gives 3 times
    // the weight.
    EXPECT_DOUBLE_EQ(stronger.summary().node_weight,
                     3. * plain.summary().node_weight);
    EXPECT_EQ(stronger.summary().smoothing_strength, 3.);
}

}  // namespace
}  // namespace quarn
