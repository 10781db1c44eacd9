// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/fault_cut_grid.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/cut_grid_scalar_function.hpp>

#include "error_expectations.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;

// 4 x 4 unit cells cut by the vertical line x = 1.5: the column of cells
// (1, j) is cut, and each of its 10 corners gets a ghost node for the other
// side.
FaultCutGrid2D make_column_fault() {
    return FaultCutGrid2D{Point2D{{0., 0.}},
                          {4, 4},
                          {1., 1.},
                          Point2D{{1.5, 0.}},
                          Vector2D{std::array<double, 2>{1., 0.}}};
}

TEST(FaultCutGrid, CutsTheCellsTheFaultCrosses) {
    const auto grid = make_column_fault();
    EXPECT_EQ(grid.nb_cut_cells(), 4u);
    EXPECT_EQ(grid.nb_ghost_nodes(), 10u);
    EXPECT_EQ(grid.nb_value_nodes(), 25u + 10u);
    for (index_t j = 0; j < 4; ++j) {
        EXPECT_FALSE(grid.is_cell_cut({0, j}));
        EXPECT_TRUE(grid.is_cell_cut({1, j}));
        EXPECT_FALSE(grid.is_cell_cut({2, j}));
        EXPECT_EQ(grid.nb_cell_duplicates({1, j}), 2u);
        EXPECT_EQ(grid.nb_cell_duplicates({2, j}), 1u);
    }
    EXPECT_EQ(grid.vertex_side({1, 2}), 0u);
    EXPECT_EQ(grid.vertex_side({2, 2}), 1u);
    EXPECT_EQ(grid.fault_side(Point2D{{1.5, 7.}}), 1u);
}

TEST(FaultCutGrid, DuplicatesReadTheirOwnSide) {
    const auto grid = make_column_fault();
    const FaultCutGrid2D::CellIndices cell{1, 2};
    // Corner 0 is vertex (1, 2) on side 0, corner 1 vertex (2, 2) on side 1.
    EXPECT_EQ(grid.cell_vertex_duplicate(cell, 0), 0u);
    EXPECT_EQ(grid.cell_vertex_duplicate(cell, 1), 1u);
    EXPECT_EQ(grid.cell_duplicate_value_node(cell, 0, 0),
              grid.value_node_from_grid_vertex_indices({1, 2}));
    EXPECT_EQ(grid.cell_duplicate_value_node(cell, 1, 1),
              grid.value_node_from_grid_vertex_indices({2, 2}));
    const auto ghost = grid.cell_duplicate_value_node(cell, 1, 0);
    ASSERT_TRUE(ghost);
    EXPECT_GE(*ghost, 25u);
    EXPECT_EQ(grid.ghost_node_grid_vertex(*ghost, {1, 0}),
              (FaultCutGrid2D::VertexIndices{2, 2}));
    EXPECT_EQ(grid.ghost_node_cell_duplicate(*ghost, cell), 0u);
    EXPECT_EQ(grid.ghost_node_cell_duplicate(*ghost, {1, 1}), 0u);
    EXPECT_FALSE(grid.ghost_node_cell_duplicate(*ghost, {2, 2}));
    EXPECT_FALSE(grid.cell_duplicate_value_node(cell, 0, 2));
    EXPECT_FALSE(grid.cell_duplicate_value_node({2, 2}, 0, 1));

    EXPECT_EQ(grid.cell_duplicates_containing_point(cell, Point2D{{1.2, 2.5}}),
              FaultCutGrid2D::CellDuplicates{0});
    EXPECT_EQ(grid.cell_duplicates_containing_point(cell, Point2D{{1.7, 2.5}}),
              FaultCutGrid2D::CellDuplicates{1});
    EXPECT_EQ(
        grid.cell_duplicates_containing_point({3, 2}, Point2D{{3.7, 2.5}}),
        FaultCutGrid2D::CellDuplicates{0});
}

// A ghost node extends its side through the cut cells only: along the fault,
// and across it to the next vertex, never into the uncut cells behind it.
TEST(FaultCutGrid, GhostStencilsStayInTheCutCells) {
    const auto grid = make_column_fault();
    const auto ghost = *grid.cell_duplicate_value_node({1, 2}, 1, 0);
    EXPECT_EQ(grid.ghost_nodes_derivatives().at(ghost),
              (std::vector<index_t>{1}));
}

TEST(FaultCutGrid, RejectsADegenerateNormal) {
    test::expect_error_start(
        [] {
            FaultCutGrid2D grid(Point2D{{0., 0.}}, {4, 4}, {1., 1.},
                                Point2D{{1.5, 0.}},
                                Vector2D{std::array<double, 2>{0., 0.}});
        },
        "[FaultCutGrid] The fault normal must be a finite non-zero vector");
}

TEST(FaultCutGrid, RedoesTheGhostSetUpWhenCellsAreInactivated) {
    auto grid = make_column_fault();
    grid.set_inactive_cells({{1, 3}});
    EXPECT_EQ(grid.nb_ghost_nodes(), 8u);
    const auto ghost = *grid.cell_duplicate_value_node({1, 1}, 1, 0);
    EXPECT_GE(ghost, 24u);
    EXPECT_EQ(grid.ghost_node_grid_vertex(ghost, {1, 0}),
              (FaultCutGrid2D::VertexIndices{2, 1}));
    EXPECT_FALSE(grid.ghost_nodes_derivatives().empty());
    for (const auto& entry : grid.ghost_nodes_derivatives()) {
        EXPECT_GE(entry.first, grid.ComputationGrid2D::nb_value_nodes());
        EXPECT_LT(entry.first, grid.nb_value_nodes());
    }
}

// Two horizons (values 0 and 1, SPACING apart) offset by OFFSET across a
// steep fault: each side's field is linear, which curvature minimization
// reproduces on the cut grid, one linear field per side.
constexpr double SPACING = 8.;
constexpr double OFFSET = 4.;

template <index_t dimension>
double horizon_height(index_t side, index_t horizon) {
    return 7. + SPACING * horizon + (side == 1 ? OFFSET : 0.);
}

template <index_t dimension>
struct FaultedHorizons {
    static constexpr index_t N = dimension == 2 ? 32 : 12;
    FaultCutGrid<dimension> grid;
    VectorConstraints<dimension> data;
};

template <index_t dimension>
Point<dimension> fault_point() {
    Point<dimension> point;
    for (local_index_t a = 0; a < dimension; ++a) {
        point.set_value(a, a == 0 ? (dimension == 2 ? 16. : 6.) : 10.);
    }
    return point;
}

template <index_t dimension>
Vector<dimension> fault_normal() {
    Vector<dimension> normal;
    normal.set_value(0, 1.);
    normal.set_value(dimension - 1, -0.25);
    return normal;
}

// Heights along the last axis; the other axes are swept on a lattice of
// half-integer points, each data point on the side its horizon belongs to.
template <index_t dimension>
FaultedHorizons<dimension> faulted_horizons() {
    constexpr auto N = FaultedHorizons<dimension>::N;
    std::array<index_t, dimension> cells;
    cells.fill(N);
    cells[dimension - 1] = 24;
    std::array<double, dimension> lengths;
    lengths.fill(1.);
    FaultedHorizons<dimension> result{
        FaultCutGrid<dimension>{Point<dimension>{}, cells, lengths,
                                fault_point<dimension>(),
                                fault_normal<dimension>()},
        {}};
    const index_t nb_lateral = dimension == 2 ? N : N * N;
    for (index_t k = 0; k < nb_lateral; ++k) {
        for (index_t horizon = 0; horizon < 2; ++horizon) {
            for (index_t side = 0; side < 2; ++side) {
                Point<dimension> point;
                point.set_value(0, (k % N) + 0.5);
                if (dimension == 3) {
                    point.set_value(1, (k / N) + 0.5);
                }
                point.set_value(dimension - 1,
                                horizon_height<dimension>(side, horizon) + 0.3);
                if (result.grid.fault_side(point) == side) {
                    result.data.add(point, horizon, 1.);
                }
            }
        }
    }
    return result;
}

template <index_t dimension>
std::optional<double> cut_value(const FaultCutGrid<dimension>& grid,
                                const Point<dimension>& point,
                                index_t side) {
    const CutGridScalarFunction<dimension> function{grid};
    const auto cell = grid.cells(point).front();
    const auto duplicate = grid.is_cell_cut(cell) ? side : index_t{0};
    return function.value(point, cell, duplicate);
}

template <index_t dimension>
void expect_offset_kept() {
    auto faulted = faulted_horizons<dimension>();
    auto& grid = faulted.grid;
    ASSERT_GT(grid.nb_cut_cells(), 0u);
    CutGridFDMCurvatureMinimization<dimension> minimization{grid, faulted.data};
    minimization.compute_scalar_function("field");
    for (index_t p = 0; p < faulted.data.nb_data_points(); ++p) {
        const auto& point = faulted.data.data_point_position(p);
        const auto value = cut_value(grid, point, grid.fault_side(point));
        ASSERT_TRUE(value);
        EXPECT_NEAR(*value, faulted.data.data_point_value(p), 2e-2) << p;
    }
    // On the fault, the two sides' fields differ by the offset over the
    // spacing: the iso-lines are offset by OFFSET.
    auto on_fault = fault_point<dimension>();
    on_fault.set_value(dimension - 1, on_fault.value(dimension - 1) + 0.01);
    on_fault.set_value(0, on_fault.value(0) - 0.0025);
    const auto low_side = cut_value(grid, on_fault, 0);
    const auto high_side = cut_value(grid, on_fault, 1);
    ASSERT_TRUE(low_side && high_side);
    EXPECT_NEAR(*low_side - *high_side, OFFSET / SPACING, 2e-2);
}

TEST(FaultCutGrid, FaultedHorizonsKeepTheirOffset2D) {
    expect_offset_kept<2>();
}
TEST(FaultCutGrid, FaultedHorizonsKeepTheirOffset3D) {
    expect_offset_kept<3>();
}

}  // namespace
}  // namespace quarn
