// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>
#include <quarn/numerics/scalar_function/internal/cut_grid_fdm_curvature_minimization_front_end.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_front_end.hpp>

#include "error_expectations.hpp"
#include "scalar_function/cut_grid_helpers.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::TestCutGrid;
using test::VectorConstraints;

// The two front ends' implementations, with their systems open to
// inspection.
template <index_t dimension>
class InspectedPlain : public FDMCurvatureMinimization<dimension>::Impl {
public:
    // Forwards the grid and constraints to the implementation unchanged; the using-declaration
    // below makes the base's solver accessor public, so a test can read the rows it assembled once
    // compute_scalar_function has run.
    InspectedPlain(ComputationGrid<dimension>& grid,
                   const DataConstraintsManager<dimension>& constraints)
        : FDMCurvatureMinimization<dimension>::Impl{grid, constraints} {}
    using internal::FDMCurvatureMinimizationImpl<dimension>::solver;
};

// The cut-grid counterpart of InspectedPlain, which also exposes nb_additional_derivatives, the
// count the ghost tests compare with the summed lengths of the grid's ghost derivative lists.
template <index_t dimension>
class InspectedCut : public CutGridFDMCurvatureMinimization<dimension>::Impl {
public:
    InspectedCut(CutGrid<dimension>& grid,
                 const DataConstraintsManager<dimension>& constraints)
        : CutGridFDMCurvatureMinimization<dimension>::Impl{grid, constraints} {}
    using internal::FDMCurvatureMinimizationImpl<dimension>::solver;
    using CutGridFDMCurvatureMinimization<
        dimension>::Impl::nb_additional_derivatives;
};

// The attribute name that every test here stores its computed field under.
constexpr const char* FIELD = "field";

// Points spread over the grid by a low-discrepancy sequence, plus one on the
// vertex (1, 1[, 1]) and one near the high corner; values from a smooth
// function.
template <index_t dimension>
VectorConstraints<dimension> spread_points(
    const std::array<index_t, dimension>& cells,
    const std::array<double, dimension>& lengths) {
    VectorConstraints<dimension> data;
    // Maps one fraction per axis to a point of the grid's extent, with value sum over axes of
    // sin(3 f + axis) and weight 1.
    const auto add = [&](const std::array<double, dimension>& fractions) {
        Point<dimension> point;
        double value{0.};
        for (local_index_t a = 0; a < dimension; ++a) {
            // The coordinate is the fraction of the axis' full extent (cells times length), so a
            // fraction of 1 would land on the far border.
            point.set_value(a, fractions[a] * cells[a] * lengths[a]);
            value += std::sin(3. * fractions[a] + a);
        }
        data.add(point, value, 1.);
    };
    // Twelve sequence points, k from 1 to 12.
    for (int k = 1; k <= 12; ++k) {
        std::array<double, dimension> fractions;
        for (local_index_t a = 0; a < dimension; ++a) {
            // A step near the golden ratio, shifted by 0.1 and 0.37 per axis so that the axes do
            // not repeat each other: for k = 1, axis 0 gives 0.618034 and axis 1 gives 1.088034,
            // whose fractional part is 0.088034.
            const double x = k * (0.618034 + 0.1 * a) + 0.37 * a;
            fractions[a] = x - std::floor(x);
        }
        add(fractions);
    }
    std::array<double, dimension> on_vertex;
    std::array<double, dimension> high;
    for (local_index_t a = 0; a < dimension; ++a) {
        // A fraction of 1 / cells is exactly one cell length, so the point sits on vertex 1 of
        // that axis.
        on_vertex[a] = 1. / cells[a];
        // For the cell counts used here (at most 6), 0.97 of the extent falls inside the last
        // cell, short of the border.
        high[a] = 0.97;
    }
    add(on_vertex);
    add(high);
    return data;
}

// Each row as its right-hand side and its coefficients in the order added.
using Row = std::pair<double, std::vector<std::pair<index_t, double>>>;
// Rebuilds the system one row at a time so that two solvers can be compared with ==, coefficient
// order included.
std::vector<Row> rows_of(const LinearSolver& solver) {
    // Sized by nb_rows, so a row that gets no coefficient still appears, with an empty list.
    std::vector<Row> rows(solver.nb_rows());
    for (index_t row = 0; row < solver.nb_rows(); ++row) {
        rows[row].first = solver.rhs(row);
    }
    // Each coefficient is appended to its own row in the order coefficients() yields it, so two
    // rows with the same entries in another order compare unequal.
    for (const auto& c : solver.coefficients()) {
        rows[c.row].second.emplace_back(c.variable, c.value);
    }
    return rows;
}

// One parameter set; cells and lengths always have three entries, and only the first dimension of
// them are read, so the 2D cases leave a zero third entry.
struct SameSystemCase {
    std::string name;
    index_t dimension;
    std::array<index_t, 3> cells;
    std::array<double, 3> lengths;
    // When set, the cell at all-zero indices is made inactive in both grids before assembly.
    bool inactive_corner_cell;
};
// Lets gtest print a failing parameter by its case name.
void PrintTo(const SameSystemCase& c, std::ostream* os) { *os << c.name; }
class CutGridSameSystemTest : public ::testing::TestWithParam<SameSystemCase> {
};

// Builds a plain ComputationGrid and an uncut TestCutGrid of the same geometry, fills both from
// the same data, and asserts that the two front ends assemble the same rows and reach nearly the
// same field.
template <index_t dimension>
void expect_same_system(const SameSystemCase& c) {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    // Only the first dimension entries of the three-entry case arrays are copied.
    for (local_index_t a = 0; a < dimension; ++a) {
        cells[a] = c.cells[a];
        lengths[a] = c.lengths[a];
    }
    ComputationGrid<dimension> plain_grid{Point<dimension>{}, cells, lengths};
    TestCutGrid<dimension> cut_grid{cells, lengths};
    if (c.inactive_corner_cell) {
        // A value-initialized CellIndices holds all zeros, which selects the corner cell.
        plain_grid.set_inactive_cells(
            {typename ComputationGrid<dimension>::CellIndices{}});
        cut_grid.set_inactive_cells(
            {typename ComputationGrid<dimension>::CellIndices{}});
    }
    // The same constraints feed both front ends, so any difference in the rows comes from the
    // grids or the assembly.
    const auto data = spread_points<dimension>(cells, lengths);
    InspectedPlain<dimension> plain{plain_grid, data};
    InspectedCut<dimension> cut{cut_grid, data};
    plain.compute_scalar_function(FIELD);
    cut.compute_scalar_function(FIELD);

    // Without border derivatives the sorted range below would be empty, and the order-free
    // comparison would go untested.
    ASSERT_GT(plain_grid.nb_border_derivatives(), 0u);
    const auto expected = rows_of(plain.solver());
    auto actual = rows_of(cut.solver());
    ASSERT_EQ(actual.size(), expected.size());
    // The border rows come in the iteration order of each grid's own hash
    // map: the same rows, maybe in another order.
    const auto border_begin = static_cast<std::ptrdiff_t>(
        internal::nb_derivative_directions<dimension>() *
        plain_grid.nb_computation_nodes());
    const auto border_end =
        border_begin +
        static_cast<std::ptrdiff_t>(plain_grid.nb_border_derivatives());
    // The plain rows are sorted in a copy, so rows outside the border block keep their assembled
    // order on both sides.
    auto expected_sorted = expected;
    std::sort(expected_sorted.begin() + border_begin,
              expected_sorted.begin() + border_end);
    // std::pair orders rows by right-hand side, then by coefficient list, which gives both sides
    // one order for the same set of rows.
    std::sort(actual.begin() + border_begin, actual.begin() + border_end);
    // Every row outside the border block must match in place, coefficients in the same order.
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(actual[row], expected_sorted[row]) << "row " << row;
    }
    // The same problem: the same solution, up to where the conjugate
    // gradient stops. Its relative residual of 1e-6 bounds the residual, not
    // the error, and the border rows' order (hash seeded per process) gives
    // each solve its own rounding and last iterate: 1e-6 apart was seen.
    for (index_t node = 0; node < plain_grid.nb_value_nodes(); ++node) {
        EXPECT_NEAR(cut_grid.get_node_value(node),
                    plain_grid.get_node_value(node), 1e-5)
            << node;
    }
}

// Border rows included: value nodes on the high border have derivatives
// along the border, whose stencil cells lie below the vertex.
TEST_P(CutGridSameSystemTest, UncutGridGivesThePlainSystemRowForRow) {
    // The dimension is a runtime field of the case, so it is dispatched here to the matching
    // template instantiation.
    const auto& c = GetParam();
    if (c.dimension == 2) {
        expect_same_system<2>(c);
    } else {
        expect_same_system<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, CutGridSameSystemTest, ::testing::Values(
    SameSystemCase{"square_2d",        2, {3, 3, 0}, {1., 1., 0.},  false},
    SameSystemCase{"long_cells_2d",    2, {6, 4, 0}, {1., 2., 0.},  false},
    SameSystemCase{"inactive_2d",      2, {5, 5, 0}, {1., 1., 0.},  true},
    SameSystemCase{"cube_3d",          3, {3, 3, 3}, {1., 1., 1.},  false},
    SameSystemCase{"inactive_3d",      3, {4, 3, 5}, {1., .5, 2.},  true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

bool is_computation_node(const ComputationGrid2D& grid, index_t node) {
    // Goes from value node to grid vertex indices and back to a computation node; the optional is
    // empty exactly when the vertex is no computation node.
    return grid
        .computation_node_from_grid_vertex_indices(
            grid.grid_vertex_indices_from_value_node(node))
        .has_value();
}

// One data point of value 1 near the centre of a 6 by 6 grid, with a boundary value of 0.
TEST(CutGridFDMCurvatureMinimization, BoundaryValueHoldsNonComputationNodes) {
    TestCutGrid<2> grid{{6, 6}, {1., 1.}};
    VectorConstraints<2> data;
    data.add(Point2D{{3.2, 2.9}}, 1., 1.);
    CutGridFDMCurvatureMinimization2D minimization{grid, data};
    minimization.add_boundary_value_condition(0.);
    minimization.compute_scalar_function(FIELD);
    // Starts at 0, so the check below also fails if every computation node comes out non-positive.
    double largest{0.};
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        if (is_computation_node(grid, node)) {
            largest = std::max(largest, grid.get_node_value(node));
        } else {
            // The locked value must be held exactly, not merely approached by the solver.
            EXPECT_EQ(grid.get_node_value(node), 0.) << node;
        }
    }
    // Shows the data point still pulls the free nodes up, rather than the lock flattening the
    // field.
    EXPECT_GT(largest, 0.5);
}

// The initial guess has NaN on the border (a field computed where those
// vertices were no value nodes); the boundary values win in either order.
TEST(CutGridFDMCurvatureMinimization, PreconditioningKeepsLockedValues) {
    std::vector<std::vector<double>> results;
    // Runs the same problem twice, swapping the order of the boundary lock and the preconditioning
    // call.
    for (const bool lock_first : {true, false}) {
        TestCutGrid<2> grid{{6, 6}, {1., 1.}};
        // The attribute defaults to NaN, so every vertex left unset below carries NaN into the
        // guess.
        auto guess = grid.grid_vertex_attribute_manager()
                         .find_or_create_attribute<VariableAttribute, double>(
                             "guess", std::numeric_limits<double>::quiet_NaN());
        for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
            // Only computation nodes get a finite guess of 0.25.
            if (is_computation_node(grid, node)) {
                guess->set_value(
                    grid.vertex_index(
                        grid.grid_vertex_indices_from_value_node(node)),
                    0.25);
            }
        }
        VectorConstraints<2> data;
        data.add(Point2D{{3.2, 2.9}}, 1., 1.);
        CutGridFDMCurvatureMinimization2D minimization{grid, data};
        if (lock_first) {
            minimization.add_boundary_value_condition(0.);
            minimization.use_scalar_function_preconditioning("guess");
        } else {
            minimization.use_scalar_function_preconditioning("guess");
            minimization.add_boundary_value_condition(0.);
        }
        minimization.compute_scalar_function(FIELD);
        std::vector<double> values;
        for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
            values.push_back(grid.get_node_value(node));
            if (!is_computation_node(grid, node)) {
                EXPECT_EQ(values.back(), 0.) << node;
            }
        }
        results.push_back(values);
    }
    // Vector equality compares each element with ==, so it fails on any NaN left over as well as
    // on any difference between the two call orders.
    EXPECT_EQ(results[0], results[1]);
}

TEST(CutGridFDMCurvatureMinimization, NodeIdsBeyondTheUnknownsAreRejected) {
    TestCutGrid<2> grid{{4, 4}, {1., 1.}};
    // Corner 0 of cell (1, 1) reports node id 1000; the 4 by 4 grid has 25 value nodes and no
    // ghost nodes.
    grid.corner_node_overrides[{{1, 1}, 0}] = 1000;
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    CutGridFDMCurvatureMinimization2D minimization{grid, data};
    test::expect_error_start(
        [&] { minimization.compute_scalar_function(FIELD); },
        "[CutGridFDMCurvatureMinimization] The cut grid gave the node id "
        "1000, beyond its 25 value and ghost nodes");
    // The thrown error leaves the grid's node values unset.
    EXPECT_FALSE(grid.node_values_are_set());
}

// Points in cell (1, 1) are in its duplicate 1, which has no node: point A,
// inside it, gets no row; point B, on its face with cell (2, 1), a data row
// over cell (2, 1) alone at full weight and no enlarged row (its duplicate
// is not the one of its nearest vertex); point C, elsewhere, both rows.
TEST(CutGridFDMCurvatureMinimization, DuplicateWithoutCornerNodesIsSkipped) {
    TestCutGrid<2> grid{{4, 4}, {1., 1.}};
    // Points in cell (1, 1) then report duplicate 1, for which cell_duplicate_value_node returns
    // no node.
    grid.cells_holding_points_in_empty_duplicate.insert({1, 1});
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    // Point B carries weight 2, which shows up in its row's coefficients and right-hand side.
    data.add(Point2D{{2., 1.4}}, 1., 2.);
    data.add(Point2D{{2.6, 2.7}}, 1., 1.);
    InspectedCut<2> minimization{grid, data};
    minimization.compute_scalar_function(FIELD);
    const auto& summary = minimization.summary();
    EXPECT_EQ(summary.nb_data_rows, 3u);
    // Data rows follow the curvature rows, and point A adds none, so the first data row, at index
    // nb_curvature_rows, belongs to B.
    const auto b_row = summary.nb_curvature_rows;
    double sum{0.};
    for (const auto& c : minimization.solver().coefficients()) {
        if (c.row == b_row) {
            const auto& vertex =
                grid.grid_vertex_indices_from_value_node(c.variable);
            // Each of B's coefficients must be on a vertex of column 2 or beyond, that is, on cell
            // (2, 1).
            EXPECT_GE(vertex[0], 2u);
            sum += c.value;
        }
    }
    // The interpolation weights of one row summing to 1, scaled by B's weight of 2, give 2; the
    // right-hand side is likewise the value 1 times 2.
    EXPECT_NEAR(sum, 2., 1e-12);
    EXPECT_EQ(minimization.solver().rhs(b_row), 2.);
}

TEST(CutGridFDMCurvatureMinimization, NoEnlargedRowAcrossACut) {
    // With the fault at x = 2.4, the point at 2.45 is on the far side of it from the vertex (2, 2)
    // and the point at 2.3 on the same side.
    for (const auto& point : {Point2D{{2.45, 2.3}}, Point2D{{2.3, 2.3}}}) {
        // A vertical fault through x = 2.4 that cuts the cells of column 2; each pass builds a
        // fresh grid.
        FaultCutGrid2D grid{Point2D{{0., 0.}},
                            {5, 5},
                            {1., 1.},
                            Point2D{{2.4, 0.}},
                            Vector2D{std::array<double, 2>{1., 0.}}};
        VectorConstraints<2> data;
        data.add(point, 1., 1.);
        CutGridFDMCurvatureMinimization2D minimization{grid, data};
        minimization.compute_scalar_function(FIELD);
        // Past the fault the nearest vertex (2, 2) is on the other side.
        EXPECT_EQ(minimization.summary().nb_data_rows,
                  point.value(0) > 2.4 ? 1u : 2u);
    }
}

TEST(CutGridFDMCurvatureMinimization, GhostRowsFollowTheListedDirections) {
    TestCutGrid<2> grid{{4, 4}, {1., 1.}};
    // Two ghost nodes, ids 25 and 26 after the 25 value nodes, at vertices (1, 1) and (2, 2).
    grid.set_ghost_vertices({{1, 1}, {2, 2}});
    // The first ghost is detached before its derivatives are computed, so its lists are built for
    // its detached state; StaleGhostStencilThrows detaches after instead.
    grid.detached_ghosts.insert(grid.first_ghost());
    grid.compute_ghost_nodes_derivatives();
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    // The count is read from a const object without compute_scalar_function, so it is available
    // right after construction.
    const InspectedCut<2> minimization{grid, data};
    EXPECT_EQ(minimization.nb_additional_derivatives(), 4u);
}

TEST(CutGridFDMCurvatureMinimization, GhostRowsCountInTheCurvatureRows) {
    // A fault through (3, 3) with normal (1, 0.4) crosses the 6 by 6 grid obliquely, so the grid
    // creates ghost nodes.
    FaultCutGrid2D grid{Point2D{{0., 0.}},
                        {6, 6},
                        {1., 1.},
                        Point2D{{3., 3.}},
                        Vector2D{std::array<double, 2>{1., 0.4}}};
    VectorConstraints<2> data;
    // One point on each side of the fault, with values 0 and 1.
    data.add(Point2D{{1.5, 1.5}}, 0., 1.);
    data.add(Point2D{{4.5, 4.5}}, 1., 1.);
    InspectedCut<2> minimization{grid, data};
    index_t nb_ghost_rows{0};
    // Sums the direction list lengths over every ghost node to get the number of ghost curvature
    // rows.
    for (const auto& entry : grid.ghost_nodes_derivatives()) {
        nb_ghost_rows += static_cast<index_t>(entry.second.size());
    }
    ASSERT_GT(nb_ghost_rows, 0u);
    EXPECT_EQ(minimization.nb_additional_derivatives(), nb_ghost_rows);
    minimization.compute_scalar_function(FIELD);
    // 4 times the computation nodes is the 2D direction block that expect_same_system computes
    // with nb_derivative_directions; the border and ghost rows follow it.
    EXPECT_EQ(minimization.summary().nb_curvature_rows,
              4 * grid.nb_computation_nodes() + grid.nb_border_derivatives() +
                  nb_ghost_rows);
    // 49 is the 7 by 7 value nodes of the 6 by 6 cells; each ghost node adds one unknown.
    EXPECT_EQ(minimization.summary().nb_variables, 49u + grid.nb_ghost_nodes());
}

TEST(CutGridFDMCurvatureMinimization, StaleGhostStencilThrows) {
    TestCutGrid<2> grid{{4, 4}, {1., 1.}};
    // A single ghost node, id 25, at vertex (2, 2).
    grid.set_ghost_vertices({{2, 2}});
    grid.compute_ghost_nodes_derivatives();
    // Detaching after the derivatives are computed leaves a stencil built for cells the ghost no
    // longer belongs to, which compute_scalar_function then rejects.
    grid.detached_ghosts.insert(grid.first_ghost());
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    CutGridFDMCurvatureMinimization2D minimization{grid, data};
    test::expect_error_start(
        [&] { minimization.compute_scalar_function(FIELD); },
        "Could not find value node for surrounding node 0 of ghost node 25");
}

TEST(CutGridFDMCurvatureMinimization, ConstructionChecksCountGhostNodes) {
    // One cell, so four value nodes, with four identical data points.
    TestCutGrid<2> grid{{1, 1}, {1., 1.}};
    VectorConstraints<2> data;
    for (int k = 0; k < 4; ++k) {
        data.add(Point2D{{0.5, 0.5}}, 1., 1.);
    }
    // The ghost brings the nodes to five, the count the error message reports; the error is thrown
    // by the constructor itself.
    grid.set_ghost_vertices({{0, 0}});
    test::expect_error_start(
        [&] { CutGridFDMCurvatureMinimization2D minimization(grid, data); },
        "[FDMCurvatureMinimization::Initialization] There are not enough "
        "data and computation points, the scalar function computation cannot "
        "be achieved ( There are 0 equations from computation nodes, and 5 "
        "node on which a value is computed).");
}

}  // namespace
}  // namespace quarn
