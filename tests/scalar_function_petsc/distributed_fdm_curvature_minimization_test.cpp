// SPDX-License-Identifier: MIT
// The distributed field against the in-house multilevel field, node by node,
// on whatever number of ranks the test runs on (CTest runs it on 1, 2 and 3).
#include "quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function_petsc/petsc_environment.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Rank of this process in MPI_COMM_WORLD. It decides which rank adds which data points, which rank
// checks the gathered field, and which rank prints the test report.
int world_rank() {
    int rank{0};
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

// Number of ranks in MPI_COMM_WORLD. With one rank, "the last rank" in the failure tests is rank 0
// itself.
int world_size() {
    int size{1};
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

// One parameterized scenario. In 2D only the first two entries of cells are used; the third is 0.
struct FieldCase {
    std::string name;
    index_t dimension;
    std::array<index_t, 3> cells;
    bool has_inactive_cells;
    /// Every rank adds a share of the points, instead of rank 0 all.
    bool points_on_every_rank;
};
// Lets gtest name the case by its name instead of printing the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// Both solvers run to this tolerance, so their fields can agree within the 1e-6 relative check of
// expect_same_field.
constexpr double TIGHT_TOLERANCE = 1e-10;

// Everything both solvers need: grid geometry and data points with values and weights. It is built
// identically on every rank.
template <index_t dimension>
struct Problem {
    Point<dimension> origin;
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    std::vector<Point<dimension>> points;
    std::vector<double> values;
    std::vector<double> weights;
    bool has_inactive_cells{false};

    // A block of inactive cells at the high corner with one active cell
    // left alone inside it (which the grid inactivates in turn, having no
    // computation-node corner), and a 2^D hole in the middle.
    bool is_inactive(const std::array<index_t, dimension>& cell) const {
        if (!has_inactive_cells) {
            return false;
        }
        // Example on 16 x 12 cells: the block spans cells 11..15 by 8..11 (n - n / 3), the lonely
        // cell is (14, 10) (n - n / 6), and the hole spans 7..8 by 5..6.
        bool in_block{true};
        bool is_lonely{true};
        bool in_hole{true};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            const auto n = cells[axis];
            in_block = in_block && cell[axis] >= n - n / 3;
            is_lonely = is_lonely && cell[axis] == n - n / 6;
            in_hole =
                in_hole && (cell[axis] == n / 2 - 1 || cell[axis] == n / 2);
        }
        // The lonely cell is left active here. Only the grid itself turns it inactive.
        return (in_block && !is_lonely) || in_hole;
    }
};

// Builds the same deterministic problem on every rank. The data and the inactive-cell predicate
// depend only on the case.
template <index_t dimension>
Problem<dimension> make_problem(const FieldCase& c) {
    Problem<dimension> problem;
    // Only the first dimension entries are read.
    const double origin[3] = {1.5, -2., 0.5};
    const double lengths[3] = {0.5, 0.75, 1.};
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        problem.origin.set_value(axis, origin[axis]);
        problem.cells[axis] = c.cells[axis];
        problem.lengths[axis] = lengths[axis];
    }
    problem.has_inactive_cells = c.has_inactive_cells;
    // A smooth field sampled at the points, so the curvature minimization has something close to
    // reproduce.
    const auto field = [](const Point<dimension>& p) {
        double value = 100. + 3. * p.value(0) - 2. * p.value(1) +
                       std::sin(p.value(0) * p.value(1));
        if (dimension == 3) {
            value += 0.5 * p.value(2) * p.value(2);
        }
        return value;
    };
    const auto add = [&](const Point<dimension>& point, std::size_t i) {
        problem.points.push_back(point);
        problem.values.push_back(field(point));
        // Weights cycle by index: i = 0, 1, 2 give 0.5, 1.0, 1.5, and i = 3 starts over.
        problem.weights.push_back(0.5 + 0.5 * static_cast<double>(i % 3));
    };
    // Pseudo-random points, the same on every rank.
    std::uint64_t state = 12345;
    // 64-bit linear congruential step. Unsigned overflow wraps modulo 2^64. The top 53 bits,
    // divided by 2^53, give a double in [0, 1). The fixed seed makes every rank draw the same
    // sequence.
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.;
    };
    const std::size_t nb_points = dimension == 2 ? 60 : 150;
    for (std::size_t i = 0; i < nb_points; ++i) {
        Point<dimension> point;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            // Uniform over the grid box: origin plus a fraction of cells times cell length on each
            // axis.
            point.set_value(
                axis, origin[axis] + next() * c.cells[axis] * lengths[axis]);
        }
        add(point, i);
    }
    // On a grid vertex (several cells), on a face, outside the grid.
    Point<dimension> vertex;
    Point<dimension> face;
    Point<dimension> outside;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // The vertex point lies three cells from the origin on every axis, where several cells
        // meet. The face point uses an integer cell count on axis 0, e.g. 16 / 2 = 8 cells, and
        // 1.3 cells on the other axes, so it lies between two cells. The outside point is one cell
        // below the origin on every axis.
        vertex.set_value(axis, origin[axis] + 3 * lengths[axis]);
        face.set_value(axis, origin[axis] + (axis == 0 ? c.cells[0] / 2 : 1.3) *
                                                lengths[axis]);
        outside.set_value(axis, origin[axis] - lengths[axis]);
    }
    // Passing the indices nb_points.. keeps the weight cycle running for the three special points.
    add(vertex, nb_points);
    add(face, nb_points + 1);
    add(outside, nb_points + 2);
    return problem;
}

// The in-house multilevel field by vertex index, NaN off the value nodes.
template <index_t dimension>
std::vector<double> reference_field(const Problem<dimension>& problem,
                                    FDMCurvatureMinimizationSummary& summary,
                                    index_t& nb_value_nodes,
                                    index_t& nb_computation_nodes) {
    // Serial reference: the multilevel solver on the same grid, inactive cells and all points.
    // Every rank runs it. Counts come back through the reference parameters.
    ComputationGrid<dimension> grid{problem.origin, problem.cells,
                                    problem.lengths};
    typename ComputationGrid<dimension>::CellSet inactive;
    // Walks cells by linear index and converts each to axis indices for the shared predicate.
    for (index_t c = 0; c < grid.nb_cells(); ++c) {
        const auto cell = grid.cell_indices(c);
        if (problem.is_inactive(cell)) {
            inactive.insert(cell);
        }
    }
    grid.set_inactive_cells(inactive);
    DataPointsManager<dimension> points;
    for (std::size_t i = 0; i < problem.points.size(); ++i) {
        points.add_data_point(problem.points[i], problem.values[i],
                              problem.weights[i]);
    }
    FDMCurvatureMinimizationOptions options;
    options.method = FDMCurvatureMinimizationOptions::Method::multilevel;
    options.tolerance = TIGHT_TOLERANCE;
    options.nb_threads = 1;
    FDMCurvatureMinimization<dimension> fdm{grid, points, options};
    fdm.compute_scalar_function("field");
    summary = fdm.summary();
    nb_value_nodes = grid.nb_value_nodes();
    nb_computation_nodes = grid.nb_computation_nodes();
    const auto attribute =
        grid.grid_vertex_attribute_manager().template find_attribute<double>(
            "field");
    // Values are copied in grid-vertex index order. expect_same_field compares them position by
    // position with the gathered distributed values.
    std::vector<double> values(grid.nb_grid_vertices());
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        values[v] = attribute->value(v);
    }
    return values;
}

// The distributed solver configured like the reference, with its points split between ranks as the
// case asks.
template <index_t dimension>
std::unique_ptr<DistributedFDMCurvatureMinimization<dimension>>
make_distributed(const Problem<dimension>& problem,
                 const FieldCase& c,
                 double tolerance) {
    DistributedFDMCurvatureMinimizationOptions options;
    options.tolerance = tolerance;
    auto field =
        std::make_unique<DistributedFDMCurvatureMinimization<dimension>>(
            MPI_COMM_WORLD, problem.origin, problem.cells, problem.lengths,
            options);
    field->set_inactive_cells([&](const std::array<index_t, dimension>& cell) {
        return problem.is_inactive(cell);
    });
    for (std::size_t i = 0; i < problem.points.size(); ++i) {
        // Round-robin split. With 3 ranks, point 4 goes to rank 1. Either way each point is added
        // on exactly one rank.
        const bool is_mine =
            c.points_on_every_rank
                ? static_cast<int>(i % world_size()) == world_rank()
                : world_rank() == 0;
        if (is_mine) {
            field->add_data_point(problem.points[i], problem.values[i],
                                  problem.weights[i]);
        }
    }
    return field;
}

// Node by node within 1e-6 relative (the field stays near 100), and NaN at
// the same vertices.
void expect_same_field(const std::vector<double>& field,
                       const std::vector<double>& reference) {
    // ASSERT returns from this function, so the loop never indexes past the shorter vector.
    ASSERT_EQ(field.size(), reference.size());
    index_t nb_differences{0};
    for (std::size_t v = 0; v < field.size(); ++v) {
        // NaN marks vertices that are not value nodes. A vertex must be NaN in both fields or in
        // neither.
        if (std::isnan(reference[v]) || std::isnan(field[v])) {
            EXPECT_EQ(std::isnan(reference[v]), std::isnan(field[v]))
                << "vertex " << v;
            continue;
        }
        if (std::abs(field[v] - reference[v]) > 1e-6 * std::abs(reference[v])) {
            // The pre-increment reports only the first four differences. The count still covers
            // all of them.
            if (++nb_differences < 5) {
                ADD_FAILURE() << "vertex " << v << ": " << field[v] << " vs "
                              << reference[v];
            }
        }
    }
    EXPECT_EQ(nb_differences, 0u);
}

// Solves once with each solver and checks the summary counts against the reference. Then it checks
// per-rank ownership, then the gathered field on rank 0.
template <index_t dimension>
void check_against_multilevel(const FieldCase& c) {
    const auto problem = make_problem<dimension>(c);
    FDMCurvatureMinimizationSummary reference_summary;
    index_t nb_value_nodes{0};
    index_t nb_computation_nodes{0};
    const auto reference = reference_field<dimension>(
        problem, reference_summary, nb_value_nodes, nb_computation_nodes);
    auto field = make_distributed<dimension>(problem, c, TIGHT_TOLERANCE);
    field->compute_scalar_function();
    const auto& summary = field->summary();
    EXPECT_TRUE(summary.field_is_computed);
    EXPECT_EQ(summary.nb_value_nodes, nb_value_nodes);
    EXPECT_EQ(summary.nb_computation_nodes, nb_computation_nodes);
    EXPECT_EQ(summary.nb_curvature_rows, reference_summary.nb_curvature_rows);
    EXPECT_EQ(summary.nb_data_rows, reference_summary.nb_data_rows);
    EXPECT_EQ(summary.nb_data_points, reference_summary.nb_data_points);
    EXPECT_EQ(summary.nb_skipped_data_points,
              reference_summary.nb_skipped_data_points);
    EXPECT_DOUBLE_EQ(summary.node_weight, reference_summary.node_weight);
    // The solver's own error estimate must meet the requested tolerance.
    EXPECT_LE(summary.estimated_error, TIGHT_TOLERANCE);
    // One peak-memory entry per rank.
    ASSERT_EQ(summary.peak_memory_bytes.size(),
              static_cast<std::size_t>(world_size()));
    // Each rank's own values agree with the gathered ones.
    const auto begin = field->owned_vertices_begin();
    const auto end = field->owned_vertices_end();
    // Every rank owns a non-empty range on every axis.
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        ASSERT_LT(begin[axis], end[axis]);
    }
    // A locally owned value, read before gathering. Rank 0's first owned corner is compared with
    // gathered[0].
    const auto corner_value = field->node_value(begin);
    // Only rank 0 receives the full field. The other ranks get an empty vector.
    const auto gathered = field->gather_node_values();
    if (world_rank() == 0) {
        expect_same_field(gathered, reference);
        EXPECT_EQ(corner_value, gathered[0]) << "rank 0 owns vertex 0";
    } else {
        EXPECT_TRUE(gathered.empty());
    }
}

class DistributedFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Maps the runtime dimension onto the template instantiations.
TEST_P(DistributedFieldTest, EqualsTheMultilevelFieldAtEveryNode) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_against_multilevel<2>(c);
    } else {
        check_against_multilevel<3>(c);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, DistributedFieldTest, ::testing::Values(
    FieldCase{"plain_2d",                 2, {16, 12, 0}, false, false},
    FieldCase{"inactive_cells_2d",        2, {16, 12, 0}, true,  false},
    FieldCase{"points_on_every_rank_2d",  2, {18, 12, 0}, true,  true},
    FieldCase{"plain_3d",                 3, {12, 10, 8}, false, true},
    FieldCase{"inactive_cells_3d",        3, {12, 10, 8}, true,  false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// The solve starts from the given values: started from the field itself it
// has nothing left to do.
TEST(DistributedFieldPreconditioningTest, StartsFromTheGivenValues) {
    // A cold solve to 1e-8, broadcast to every rank, then a warm solve at 1e-6 that starts from
    // it.
    const FieldCase c{"warm", 2, {16, 12, 0}, true, false};
    const auto problem = make_problem<2>(c);
    auto cold = make_distributed<2>(problem, c, 1e-8);
    cold->compute_scalar_function();
    const auto cold_field = cold->gather_node_values();
    // 17 x 13 vertices of the 16 x 12 grid. The lookup below indexes them with axis 0 fastest, the
    // order assumed for the gathered vector.
    std::vector<double> shared(
        static_cast<std::size_t>(17 * 13));  // every rank needs the values
    if (world_rank() == 0) {
        shared = cold_field;
    }
    // Collective call: every rank must reach it, including the ranks whose cold_field is empty.
    MPI_Bcast(shared.data(), static_cast<int>(shared.size()), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
    auto warm = make_distributed<2>(problem, c, 1e-6);
    warm->use_scalar_function_preconditioning(
        [&](const std::array<index_t, 2>& vertex) {
            return shared[vertex[0] + 17 * vertex[1]];
        });
    warm->compute_scalar_function();
    // The start already meets 1e-6, so the warm solve needs fewer iterations than the cold one.
    EXPECT_LT(warm->summary().nb_iterations, cold->summary().nb_iterations);
    EXPECT_LE(warm->summary().initial_error, 1e-6);
    const auto warm_field = warm->gather_node_values();
    if (world_rank() == 0) {
        // Both fields are compared within the same 1e-6 relative check.
        expect_same_field(warm_field, cold_field);
    }
}

// Errors that every rank must report alike, without a hang.
struct ErrorCase {
    std::string name;
    std::array<index_t, 2> cells;
    DistributedFDMCurvatureMinimizationOptions options;
    bool has_points;
    std::string message_start;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
class DistributedFieldErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Construction sits inside the lambda, so errors raised by the constructor are checked as well.
// Only the last rank adds a point, so the other ranks have none locally.
TEST_P(DistributedFieldErrorTest, ThrowsTheSameOnEveryRank) {
    const auto& c = GetParam();
    test::expect_error_start(
        [&] {
            // Unit cells from the origin.
            DistributedFDMCurvatureMinimization<2> field{MPI_COMM_WORLD,
                                                         Point<2>{{0., 0.}},
                                                         c.cells,
                                                         {1., 1.},
                                                         c.options};
            if (c.has_points && world_rank() == world_size() - 1) {
                field.add_data_point(Point<2>{{1.5, 1.5}}, 1., 1.);
            }
            field.compute_scalar_function();
        },
        c.message_start);
}

// Default options except the tolerance.
DistributedFDMCurvatureMinimizationOptions with_tolerance(double tolerance) {
    DistributedFDMCurvatureMinimizationOptions options;
    options.tolerance = tolerance;
    return options;
}

// Default options except the level count.
DistributedFDMCurvatureMinimizationOptions with_levels(index_t levels) {
    DistributedFDMCurvatureMinimizationOptions options;
    options.nb_levels = levels;
    return options;
}

// The 1e-12 tolerance keeps the solve from converging before it hits the cap.
DistributedFDMCurvatureMinimizationOptions with_iterations(index_t cap) {
    DistributedFDMCurvatureMinimizationOptions options;
    options.max_iterations = cap;
    options.tolerance = 1e-12;
    return options;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, DistributedFieldErrorTest, ::testing::Values(
    ErrorCase{"no_data_point", {16, 16}, {}, false,
              "[regularization_weight] Should have at least one data point"},
    ErrorCase{"one_cell_wide", {1, 16}, {}, true,
              "[DistributedFDMCurvatureMinimization] The grid needs at least 2 cells"},
    ErrorCase{"tolerance", {16, 16}, with_tolerance(0.), true,
              "[DistributedFDMCurvatureMinimizationOptions] The tolerance must lie in (0, 1)"},
    ErrorCase{"too_many_levels", {16, 16}, with_levels(9), true,
              "[DistributedFDMCurvatureMinimization] The grid of 16 x 16 cells on"},
    ErrorCase{"iteration_cap", {16, 16}, with_iterations(1), true,
              "[DistributedFDMCurvatureMinimization::compute_scalar_function] The "
              "conjugate gradient stopped after 1 iterations"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// A failure on one rank only (here the last one's initial values) reaches
// every rank as the same exception, instead of leaving the others waiting.
TEST(DistributedFieldFailureTest, FailureOnOneRankThrowsOnAll) {
    // With one rank, the only rank is also the failing one.
    const FieldCase c{"one_rank_fails", 2, {16, 12, 0}, false, false};
    const auto problem = make_problem<2>(c);
    auto field = make_distributed<2>(problem, c, 1e-6);
    field->use_scalar_function_preconditioning(
        [](const std::array<index_t, 2>&) -> double {
            if (world_rank() == world_size() - 1) {
                throw OpenQuarnException{"[test] No initial value here."};
            }
            return 0.;
        });
    test::expect_error_start([&] { field->compute_scalar_function(); },
                             "[test] No initial value here.");
    // After the failure, the summary reports no computed field.
    EXPECT_FALSE(field->summary().field_is_computed);
}

// Constructed with default options and never computed, so reading a node must throw.
TEST(DistributedFieldStateTest, HasNoValuesBeforeTheComputation) {
    const DistributedFDMCurvatureMinimization<2> field{
        MPI_COMM_WORLD, Point<2>{{0., 0.}}, {16, 16}, {1., 1.}};
    test::expect_error_start(
        [&] { field.node_value(field.owned_vertices_begin()); },
        "[DistributedFDMCurvatureMinimization::node_value] No field");
}

}  // namespace
}  // namespace quarn

// gtest strips its own flags first. The environment lives until main returns, so it covers every
// test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quarn::PetscEnvironment environment;
    quarn::NumericsScalarFunctionLibrary::initialize();
    // One report: the other ranks' failures still fail the run through
    // their exit status.
    if (quarn::world_rank() != 0) {
        // Release hands the default printer back to the caller, and delete frees it. Ranks other
        // than 0 then print nothing.
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    return RUN_ALL_TESTS();
}
