// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/fault_cut_grid.hpp"

#include <cmath>
#include <string>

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
    // With the normal along +x, vertices at x = 1 are on side 0 and those at x = 2 on side 1, as
    // the next test checks.
    return FaultCutGrid2D{Point2D{{0., 0.}},
                          {4, 4},
                          {1., 1.},
                          Point2D{{1.5, 0.}},
                          Vector2D{std::array<double, 2>{1., 0.}}};
}

TEST(FaultCutGrid, CutsTheCellsTheFaultCrosses) {
    const auto grid = make_column_fault();
    // The four cut cells have 2 x 5 = 10 distinct corners. Ghost ids follow the 25 grid vertices,
    // giving 35 value nodes.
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
    // A point lying exactly on the fault line is put on side 1.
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
    // The ghost of vertex (2, 2) for side 0 serves duplicate 0 of both cut cells sharing that
    // vertex, (1, 2) and (1, 1), but not the uncut cell (2, 2).
    EXPECT_EQ(grid.ghost_node_cell_duplicate(*ghost, {1, 1}), 0u);
    EXPECT_FALSE(grid.ghost_node_cell_duplicate(*ghost, {2, 2}));
    // Duplicate 2 does not exist, and the uncut cell (2, 2) has only duplicate 0.
    EXPECT_FALSE(grid.cell_duplicate_value_node(cell, 0, 2));
    EXPECT_FALSE(grid.cell_duplicate_value_node({2, 2}, 0, 1));

    EXPECT_EQ(grid.cell_duplicates_containing_point(cell, Point2D{{1.2, 2.5}}),
              FaultCutGrid2D::CellDuplicates{0});
    EXPECT_EQ(grid.cell_duplicates_containing_point(cell, Point2D{{1.7, 2.5}}),
              FaultCutGrid2D::CellDuplicates{1});
    // The uncut cell (3, 2) has duplicate 0 only, even though the point lies on side 1.
    EXPECT_EQ(
        grid.cell_duplicates_containing_point({3, 2}, Point2D{{3.7, 2.5}}),
        FaultCutGrid2D::CellDuplicates{0});
}

// A ghost node extends its side through the cut cells only: along the fault,
// and across it to the next vertex, never into the uncut cells behind it.
TEST(FaultCutGrid, GhostStencilsStayInTheCutCells) {
    const auto grid = make_column_fault();
    const auto ghost = *grid.cell_duplicate_value_node({1, 2}, 1, 0);
    // Only direction 1 remains. In the cut_grid_test cases it is the one a vertex on the low-x
    // border keeps, so it steps along y, parallel to the fault x = 1.5.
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
    // Without cut cell (1, 3), the cut cells (1, 0..2) have 2 x 4 = 8 corners. The top vertices
    // (1, 4) and (2, 4) lose their ghosts.
    EXPECT_EQ(grid.nb_ghost_nodes(), 8u);
    const auto ghost = *grid.cell_duplicate_value_node({1, 1}, 1, 0);
    EXPECT_GE(ghost, 24u);
    EXPECT_EQ(grid.ghost_node_grid_vertex(ghost, {1, 0}),
              (FaultCutGrid2D::VertexIndices{2, 1}));
    // Unlike a plain CutGrid, which drops its stencils, this grid rebuilds them, and each key lies
    // in [B, B + ghosts).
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
    // Horizon h lies at height 7 + 8 h, raised by 4 on side 1: side 0 at 7 and 15, side 1 at 11
    // and 19.
    return 7. + SPACING * horizon + (side == 1 ? OFFSET : 0.);
}

template <index_t dimension>
struct FaultedHorizons {
    // Lateral cell count per axis. The last axis always has 24 unit cells (set below), enough to
    // hold heights up to 19.3.
    static constexpr index_t N = dimension == 2 ? 32 : 12;
    FaultCutGrid<dimension> grid;
    VectorConstraints<dimension> data;
};

template <index_t dimension>
Point<dimension> fault_point() {
    Point<dimension> point;
    for (local_index_t a = 0; a < dimension; ++a) {
        // The fault goes through x = 16 in 2D or x = 6 in 3D, near the middle of the lateral
        // extent, with its other coordinates at 10.
        point.set_value(a, a == 0 ? (dimension == 2 ? 16. : 6.) : 10.);
    }
    return point;
}

template <index_t dimension>
Vector<dimension> fault_normal() {
    Vector<dimension> normal;
    normal.set_value(0, 1.);
    // With the last component at -0.25 against 1 along x, the plane is steep: it moves 4 units of
    // height per unit of x.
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
                // Lateral points sit at cell centres (k % N + 0.5, and k / N + 0.5 in 3D).
                point.set_value(0, (k % N) + 0.5);
                if (dimension == 3) {
                    point.set_value(1, (k / N) + 0.5);
                }
                point.set_value(dimension - 1,
                                horizon_height<dimension>(side, horizon) + 0.3);
                // Each horizon height is kept only where it falls on the side it was built for. A
                // lateral position can therefore give zero, one or two points per horizon.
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
    // Takes the first cell that contains the point. An uncut cell has only duplicate 0, so the
    // side is used only in cut cells.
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
        // Data points must be reproduced within 2e-2 by their own side's field.
        EXPECT_NEAR(*value, faulted.data.data_point_value(p), 2e-2) << p;
    }
    // On the fault, the two sides' fields differ by the offset over the
    // spacing: the iso-lines are offset by OFFSET.
    auto on_fault = fault_point<dimension>();
    on_fault.set_value(dimension - 1, on_fault.value(dimension - 1) + 0.01);
    // The step (-0.0025, ..., +0.01) has a dot product of -0.0025 - 0.25 x 0.01 = -0.005 with the
    // normal, so the point sits just off the fault inside the cut cells.
    on_fault.set_value(0, on_fault.value(0) - 0.0025);
    const auto low_side = cut_value(grid, on_fault, 0);
    const auto high_side = cut_value(grid, on_fault, 1);
    ASSERT_TRUE(low_side && high_side);
    // The side 0 field is (z - 7.3) / 8 and the side 1 field is (z - 11.3) / 8. At any height they
    // differ by 4 / 8 = 0.5.
    EXPECT_NEAR(*low_side - *high_side, OFFSET / SPACING, 2e-2);
}

TEST(FaultCutGrid, FaultedHorizonsKeepTheirOffset2D) {
    expect_offset_kept<2>();
}
TEST(FaultCutGrid, FaultedHorizonsKeepTheirOffset3D) {
    expect_offset_kept<3>();
}

// Coarsening: the same fault on half the cells, so that a coarse cell is cut
// exactly when one of its fine cells is (a plane cannot cross a box without
// separating its corners), and a vertex shared by both grids keeps its side.
struct CoarsenCase {
    std::string name;
    index_t dimension;
    std::array<index_t, 3> cells;
    std::array<double, 3> normal;
};
void PrintTo(const CoarsenCase& c, std::ostream* os) { *os << c.name; }
class FaultCutGridCoarsenTest : public ::testing::TestWithParam<CoarsenCase> {};

template <index_t dimension>
void check_coarsen(const CoarsenCase& c) {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    Point<dimension> through;
    Vector<dimension> normal;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        cells[axis] = c.cells[axis];
        // Cell lengths 1, 1.5 and 2 per axis. The plane goes through 0.4 of each extent plus 0.05,
        // off the vertices.
        lengths[axis] = 1. + 0.5 * axis;
        through.set_value(axis, 0.4 * cells[axis] * lengths[axis] + 0.05);
        normal.set_value(axis, c.normal[axis]);
    }
    const FaultCutGrid<dimension> fine{Point<dimension>{}, cells, lengths,
                                       through, normal};
    const auto coarsened = fine.coarsen();
    ASSERT_TRUE(coarsened);
    const auto* coarse =
        dynamic_cast<const FaultCutGrid<dimension>*>(coarsened.get());
    ASSERT_NE(coarse, nullptr);
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Odd counts round up: 9 cells give 5 and 7 give 4. Cell lengths double.
        EXPECT_EQ(coarse->nb_cells_in_direction(axis), (cells[axis] + 1) / 2);
        EXPECT_DOUBLE_EQ(coarse->cell_length_in_direction(axis),
                         2. * lengths[axis]);
    }
    index_t nb_cut{0};
    for (index_t c_index = 0; c_index < coarse->nb_cells(); ++c_index) {
        const auto cell =
            coarse->LightRegularGrid<dimension>::cell_indices(c_index);
        bool has_cut_child{false};
        for (local_index_t k = 0; k < coarse->nb_cell_vertices(); ++k) {
            typename FaultCutGrid<dimension>::CellIndices child;
            bool is_inside{true};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                // Bit `axis` of k picks the lower or upper fine child along that axis. Children
                // past an odd count lie outside the fine grid and are skipped.
                child[axis] = 2 * cell[axis] + ((k >> axis) & 1u);
                is_inside = is_inside && child[axis] < cells[axis];
            }
            has_cut_child =
                has_cut_child || (is_inside && fine.is_cell_cut(child));
        }
        EXPECT_EQ(coarse->is_cell_cut(cell), has_cut_child);
        nb_cut += coarse->is_cell_cut(cell) ? 1 : 0;
    }
    EXPECT_EQ(coarse->nb_cut_cells(), nb_cut);
    EXPECT_GT(nb_cut, 0u);
    EXPECT_GT(coarse->nb_ghost_nodes(), 0u);
    EXPECT_FALSE(coarse->ghost_nodes_derivatives().empty());
    for (index_t v = 0; v < coarse->nb_grid_vertices(); ++v) {
        const auto vertex =
            coarse->LightRegularGrid<dimension>::vertex_indices(v);
        typename FaultCutGrid<dimension>::VertexIndices fine_vertex;
        bool is_shared{true};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            fine_vertex[axis] = 2 * vertex[axis];
            // Coarse vertex v sits on fine vertex 2 v, unless 2 v passes the fine vertex count;
            // the last vertex along an odd axis does.
            is_shared = is_shared && fine_vertex[axis] <= cells[axis];
        }
        if (is_shared) {
            EXPECT_EQ(coarse->vertex_side(vertex),
                      fine.vertex_side(fine_vertex));
        }
    }
}

TEST_P(FaultCutGridCoarsenTest, CutsTheCoarseCellsOverCutFineCells) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_coarsen<2>(c);
    } else {
        check_coarsen<3>(c);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, FaultCutGridCoarsenTest, ::testing::Values(
    CoarsenCase{"AxisLine2D",     2, {8, 6, 0},  {1., 0., 0.}},
    CoarsenCase{"ObliqueLine2D",  2, {9, 7, 0},  {1., -0.7, 0.}},
    CoarsenCase{"AxisPlane3D",    3, {6, 6, 4},  {0., 0., 1.}},
    CoarsenCase{"ObliquePlane3D", 3, {7, 6, 5},  {1., 0.4, -0.8}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// A coarse cell is inactive only when all its fine cells are; the coarse
// grid takes one more fine cell beyond an odd count.
TEST(FaultCutGrid, CoarsenCarriesTheInactiveCells) {
    FaultCutGrid2D fine{Point2D{{0., 0.}},
                        {7, 6},
                        {1., 1.},
                        Point2D{{3.5, 0.}},
                        Vector2D{std::array<double, 2>{1., 0.2}}};
    // Fine cells (0..1, 0..1) are exactly the four children of coarse cell (0, 0). (4, 4) is only
    // one of the children of coarse cell (2, 2).
    fine.set_inactive_cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {4, 4}});
    const auto coarse = fine.coarsen();
    ASSERT_TRUE(coarse);
    // 7 cells give 4 coarse cells and 6 give 3. Coarse cell (3, 0) covers fine cells (6, 0) and
    // (6, 1) plus cells past the fine grid, and it stays active.
    EXPECT_EQ(coarse->nb_cells_in_direction(0), 4u);
    EXPECT_EQ(coarse->nb_cells_in_direction(1), 3u);
    EXPECT_FALSE(coarse->is_cell_active({0, 0}));
    EXPECT_TRUE(coarse->is_cell_active({2, 2}));
    EXPECT_TRUE(coarse->is_cell_active({3, 0}));
    // Exactly one coarse cell, (0, 0), ends up inactive.
    EXPECT_EQ(coarse->nb_active_cells(), coarse->nb_cells() - 1);
    // Its ghost set-up is done: every ghost node is a corner of an active
    // cut cell.
    ASSERT_GT(coarse->nb_ghost_nodes(), 0u);
    EXPECT_EQ(coarse->nb_value_nodes(),
              coarse->ComputationGrid<2>::nb_value_nodes() +
                  coarse->nb_ghost_nodes());
}

}  // namespace
}  // namespace quarn
