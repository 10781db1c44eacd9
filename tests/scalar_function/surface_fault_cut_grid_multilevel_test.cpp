// SPDX-License-Identifier: MIT
// Faults drawn as meshes under the multilevel solve: the coarse grids
// re-cut by the same faults, and the multilevel field against the exact
// least-squares solution of the rows the LinearSolver path writes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/cut_grid_fdm_curvature_minimization_front_end.hpp>
#include <quarn/numerics/scalar_function/surface_fault_cut_grid.hpp>

#include "scalar_function/exact_solution.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;
using Options = FDMCurvatureMinimizationOptions;

template <index_t dimension>
class InspectedCut : public CutGridFDMCurvatureMinimization<dimension>::Impl {
public:
    InspectedCut(CutGrid<dimension>& grid,
                 const DataConstraintsManager<dimension>& constraints)
        : CutGridFDMCurvatureMinimization<dimension>::Impl{grid, constraints} {}

    std::vector<double> exact_solution() const {
        return test::exact_least_squares_solution(this->solver());
    }
};

// A bent polyline from below the grid to its tip inside it, and a second
// one abutting it from the right.
std::vector<FaultMeshData<2>> bent_faults_2d() {
    FaultMeshData<2> main_fault{
        {Point2D{{12.3, -1.}}, Point2D{{11.6, 8.2}}, Point2D{{10.1, 17.4}}},
        {{0, 1}, {1, 2}}};
    FaultMeshData<2> branch{{Point2D{{11.8, 6.6}}, Point2D{{25., 4.3}}},
                            {{0, 1}}};
    return {main_fault, branch};
}

// A curved surface x = 6.3 + 0.05 (z - 6)^2 from below the grid up to a
// tip line at z = 8.5, as a strip of triangles.
std::vector<FaultMeshData<3>> curved_fault_3d() {
    FaultMeshData<3> fault;
    const index_t nb_rows = 6;
    for (index_t row = 0; row <= nb_rows; ++row) {
        const double z = -1. + 9.5 * row / nb_rows;
        const double x = 6.3 + 0.05 * (z - 6.) * (z - 6.);
        fault.vertices.push_back(Point3D{{x, -1., z}});
        fault.vertices.push_back(Point3D{{x, 13., z}});
    }
    for (index_t row = 0; row < nb_rows; ++row) {
        const index_t a = 2 * row;
        fault.elements.push_back({a, a + 1, a + 3});
        fault.elements.push_back({a, a + 3, a + 2});
    }
    return {fault};
}

template <index_t dimension>
SurfaceFaultCutGrid<dimension> faulted_grid() {
    if constexpr (dimension == 2) {
        return SurfaceFaultCutGrid2D{
            Point2D{{0., 0.}}, {25, 21}, {1., 1.}, bent_faults_2d()};
    } else {
        return SurfaceFaultCutGrid3D{Point3D{{0., 0., 0.}},
                                     {12, 11, 11},
                                     {1., 1., 1.},
                                     curved_fault_3d()};
    }
}

// A wave with a throw of 0.4 right of the faults' middle and below their
// tips: data on both sides, placed in the cut cells by the grid itself.
template <index_t dimension>
VectorConstraints<dimension> wave_data(const CutGrid<dimension>& grid) {
    VectorConstraints<dimension> data;
    const auto step = dimension == 2 ? 0.5 : 0.7;
    std::array<index_t, dimension> counts;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        counts[axis] =
            static_cast<index_t>(grid.nb_cells_in_direction(axis) *
                                 grid.cell_length_in_direction(axis) / step);
    }
    index_t total{1};
    for (const auto count : counts) {
        total *= count;
    }
    for (index_t k = 0; k < total; ++k) {
        Point<dimension> point;
        double value{0.};
        auto rest = k;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            point.set_value(axis, (rest % counts[axis] + 0.5) * step);
            rest /= counts[axis];
            value += std::sin(0.3 * point.value(axis) + axis);
        }
        const auto x = point.value(0);
        const auto up = point.value(dimension - 1);
        if (x > 12. - 0.15 * up && up < 9.) {
            value += 0.4;
        }
        data.add(point, value, 1.);
    }
    return data;
}

template <index_t dimension>
void check_multilevel_matches_exact() {
    auto grid = faulted_grid<dimension>();
    ASSERT_GT(grid.nb_cut_cells(), 0u);
    const auto data = wave_data(grid);
    InspectedCut<dimension> reference{grid, data};
    reference.compute_scalar_function("reference");
    const auto exact = reference.exact_solution();

    Options options;
    options.method = Options::Method::multilevel;
    options.tolerance = 1e-12;
    CutGridFDMCurvatureMinimization<dimension> minimization{grid, data,
                                                            options};
    minimization.compute_scalar_function("multilevel");
    EXPECT_GE(minimization.summary().nb_levels, 2u);
    double norm{0.};
    double difference{0.};
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
        norm += exact[node] * exact[node];
        const auto gap = grid.get_node_value(node) - exact[node];
        difference += gap * gap;
    }
    EXPECT_LE(std::sqrt(difference), 1e-6 * std::sqrt(norm));
}

TEST(SurfaceFaultCutGridMultilevel, MatchesTheExactSolution2D) {
    check_multilevel_matches_exact<2>();
}
TEST(SurfaceFaultCutGridMultilevel, MatchesTheExactSolution3D) {
    check_multilevel_matches_exact<3>();
}

// The coarse grid is the same faults on half the cells: it cuts its cells
// by its own crossings, and a coarse cell is cut only over cut fine cells.
template <index_t dimension>
void check_coarsen() {
    const auto fine = faulted_grid<dimension>();
    const auto coarsened = fine.coarsen();
    ASSERT_TRUE(coarsened);
    const auto* coarse =
        dynamic_cast<const SurfaceFaultCutGrid<dimension>*>(coarsened.get());
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(coarse->nb_faults(), fine.nb_faults());
    index_t nb_cut{0};
    for (index_t id = 0; id < coarse->nb_cells(); ++id) {
        const auto cell = coarse->LightRegularGrid<dimension>::cell_indices(id);
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            EXPECT_DOUBLE_EQ(coarse->cell_length_in_direction(axis),
                             2. * fine.cell_length_in_direction(axis));
        }
        if (!coarse->is_cell_cut(cell)) {
            continue;
        }
        ++nb_cut;
        bool has_cut_child{false};
        for (local_index_t k = 0; k < coarse->nb_cell_vertices(); ++k) {
            typename CutGrid<dimension>::CellIndices child;
            bool is_inside{true};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                child[axis] = 2 * cell[axis] + ((k >> axis) & 1u);
                is_inside =
                    is_inside && child[axis] < fine.nb_cells_in_direction(axis);
            }
            has_cut_child =
                has_cut_child || (is_inside && fine.is_cell_cut(child));
        }
        EXPECT_TRUE(has_cut_child) << id;
    }
    EXPECT_EQ(nb_cut, coarse->nb_cut_cells());
    EXPECT_GT(nb_cut, 0u);
    EXPECT_LT(nb_cut, fine.nb_cut_cells());
    EXPECT_GT(coarse->nb_ghost_nodes(), 0u);
    EXPECT_FALSE(coarse->ghost_nodes_derivatives().empty());
}

TEST(SurfaceFaultCutGridMultilevel, CoarsensToTheSameFaults2D) {
    check_coarsen<2>();
}
TEST(SurfaceFaultCutGridMultilevel, CoarsensToTheSameFaults3D) {
    check_coarsen<3>();
}

}  // namespace
}  // namespace quarn
