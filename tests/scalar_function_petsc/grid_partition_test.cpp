// SPDX-License-Identifier: MIT
// The split of grids over ranks and the multigrid levels it allows; plain
// arithmetic, checked without MPI.
#include "quarn/numerics/scalar_function_petsc/grid_partition.hpp"

#include <numeric>
#include <string>

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Expected ranks per axis, level count and coarsest-grid vertex count for a grid and rank count.
struct PartitionCase {
    std::string name;
    std::array<index_t, 3> cells;
    index_t nb_ranks;
    std::array<index_t, 3> ranks_along;
    index_t nb_levels;
    std::uint64_t nb_coarsest_vertices;
};
void PrintTo(const PartitionCase& c, std::ostream* os) { *os << c.name; }
class GridPartitionTest : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(GridPartitionTest, SplitsTheLongestAxesAndHalvesWhileItCan) {
    const auto& c = GetParam();
    // 0 leaves the level count to the partition. Example one_rank_cube: 64 cells halved four times
    // gives 4 cells, i.e. 5 vertices per axis, 125 in all, over 5 levels.
    const auto partition = internal::partition_grid<3>(c.cells, c.nb_ranks, 0);
    index_t product{1};
    for (local_index_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(partition.nb_ranks_along[axis], c.ranks_along[axis]);
        product *= partition.nb_ranks_along[axis];
        const auto& counts = partition.vertex_counts[axis];
        // One vertex count per rank along this axis.
        ASSERT_EQ(counts.size(), partition.nb_ranks_along[axis]);
        // Every vertex owned once, shares differing by at most one.
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), index_t{0}),
                  c.cells[axis] + 1);
        const auto [low, high] =
            std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*high - *low, 1u);
        // Each rank owns at least 4 vertices along each axis.
        EXPECT_GE(*low, 4u);
        // Ownership agrees with the counts.
        for (index_t r = 0; r < counts.size(); ++r) {
            // The first and last vertex of each share must map back to that rank, so the shares
            // tile the axis in rank order.
            const auto first = partition.first_vertex(axis, r);
            EXPECT_EQ(partition.owner_along(axis, first), r);
            EXPECT_EQ(partition.owner_along(axis, first + counts[r] - 1), r);
        }
    }
    // The per-axis splits multiply to the requested rank count.
    EXPECT_EQ(product, c.nb_ranks);
    EXPECT_EQ(partition.nb_levels, c.nb_levels);
    EXPECT_EQ(partition.nb_coarsest_vertices, c.nb_coarsest_vertices);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, GridPartitionTest, ::testing::Values(
    PartitionCase{"one_rank_cube",   {64, 64, 64}, 1, {1, 1, 1}, 5, 125},
    PartitionCase{"two_ranks",       {64, 64, 64}, 2, {2, 1, 1}, 4, 729},
    PartitionCase{"long_y",          {16, 64, 16}, 4, {1, 4, 1}, 3, 5 * 17 * 5},
    PartitionCase{"six_ranks",       {32, 32, 16}, 6, {3, 2, 1}, 2, 17 * 17 * 9},
    PartitionCase{"odd_cells",       {15, 16, 16}, 1, {1, 1, 1}, 1, 16 * 17 * 17},
    PartitionCase{"three_ranks",     {12, 10, 8},  3, {3, 1, 1}, 1, 13 * 11 * 9}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(GridPartitionErrorTest, RefusesGridsTooSmallForTheRanks) {
    // Three cases: too few cells for the ranks on one axis, a single cell along an axis, and more
    // levels than the grid allows.
    test::expect_error_start(
        [] {
            internal::partition_grid<2>({7, 4}, 3, 0);
        },
        "[DistributedFDMCurvatureMinimization] The grid of 7 x 4 cells is too "
        "small to split over 3 ranks: axis 0 is split over 3 ranks and needs "
        "at least 11 cells.");
    test::expect_error_start(
        [] {
            internal::partition_grid<2>({8, 1}, 1, 0);
        },
        "[DistributedFDMCurvatureMinimization] The grid needs at least 2 cells "
        "along every axis, not 8 x 1.");
    test::expect_error_start(
        [] {
            internal::partition_grid<2>({16, 16}, 1, 5);
        },
        "[DistributedFDMCurvatureMinimization] The grid of 16 x 16 cells on 1 "
        "ranks allows at most 3 multigrid levels, not 5.");
}

// Two levels on 16 x 16 means one halving to 8 cells, so 9 x 9 = 81 coarsest vertices.
TEST(GridPartitionErrorTest, TakesFewerLevelsWhenAsked) {
    const auto partition = internal::partition_grid<2>({16, 16}, 1, 2);
    EXPECT_EQ(partition.nb_levels, 2u);
    EXPECT_EQ(partition.nb_coarsest_vertices, 81u);
}

}  // namespace
}  // namespace quarn
