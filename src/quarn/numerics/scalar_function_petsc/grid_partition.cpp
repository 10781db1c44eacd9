// SPDX-License-Identifier: MIT
// The split of a grid over the ranks and the multigrid levels it allows.
#include "quarn/numerics/scalar_function_petsc/grid_partition.hpp"

#include <algorithm>

#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {
namespace {

// A rank needs 4 vertices along a split axis: its cells (one fewer on the
// last rank) must cover the cell mask's ghost width of 3, and its vertices
// the vertex layout's of 2.
constexpr index_t MIN_VERTICES_PER_RANK = 4;

// Uses trial division up to the square root of n. Whatever remains above 1 is one last prime
// factor. Sorting in descending order lets partition_grid hand out the largest factors first: 12
// gives {3, 2, 2}. For 0 or 1 the list is empty, which leaves one rank along every axis.
std::vector<index_t> prime_factors(index_t n) {
    std::vector<index_t> factors;
    for (index_t p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            factors.push_back(p);
            n /= p;
        }
    }
    if (n > 1) {
        factors.push_back(n);
    }
    std::sort(factors.rbegin(), factors.rend());
    return factors;
}

template <index_t dimension>
std::string cells_text(const std::array<index_t, dimension>& nb_cells) {
    std::string text;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Joins the counts with " x ", so {8, 4} becomes "8 x 4".
        absl::StrAppend(&text, axis == 0 ? "" : " x ", nb_cells[axis]);
    }
    return text;
}

// Whether the grid of these cells can be halved once more: even counts, at
// least 2 coarse cells and 3 coarse vertices per rank along every axis (PETSc
// gives each rank the coarse vertices under its fine ones).
template <index_t dimension>
bool can_coarsen(const std::array<index_t, dimension>& cells,
                 const std::array<index_t, dimension>& nb_ranks_along) {
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        // Example with {3, 2} ranks: 100 x 50 cells halve to 50 x 25, since 51 >= 12 and 26 >= 8.
        // The result cannot halve again because 25 is odd.
        if (cells[axis] % 2 != 0 || cells[axis] / 2 < 2 ||
            cells[axis] / 2 + 1 <
                MIN_VERTICES_PER_RANK * nb_ranks_along[axis]) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <index_t dimension>
index_t GridPartition<dimension>::first_vertex(local_index_t axis,
                                               index_t r) const {
    index_t first{0};
    // Sums the counts of the lower rank coordinates, so counts {34, 34, 33} give
    // first_vertex(axis, 2) = 68. The cost is linear in r.
    for (index_t i = 0; i < r; ++i) {
        first += vertex_counts[axis][i];
    }
    return first;
}

template <index_t dimension>
index_t GridPartition<dimension>::owner_along(local_index_t axis,
                                              index_t vertex) const {
    index_t end{0};
    // Walks the running end of each rank's range. An index past the total falls through to the
    // last rank coordinate.
    for (index_t r = 0; r < nb_ranks_along[axis]; ++r) {
        end += vertex_counts[axis][r];
        if (vertex < end) {
            return r;
        }
    }
    return nb_ranks_along[axis] - 1;
}

template <index_t dimension>
GridPartition<dimension> partition_grid(
    const std::array<index_t, dimension>& nb_cells,
    index_t nb_ranks,
    index_t nb_levels) {
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        if (nb_cells[axis] < 2) {
            throw OpenQuarnException{
                "[DistributedFDMCurvatureMinimization] The grid needs at least "
                "2 cells along every axis, not ",
                cells_text<dimension>(nb_cells), "."};
        }
    }
    GridPartition<dimension> partition;
    partition.nb_ranks_along.fill(1);
    // Each factor multiplies the axis with the most vertices per rank under integer division. The
    // strict > keeps the lower axis on ties. For 100 x 50 cells on 6 ranks, factor 3 goes to axis
    // 0 (101 > 51). Factor 2 then goes to axis 1 (51 > 101 / 3 = 33), giving {3, 2}.
    for (const auto factor : prime_factors(nb_ranks)) {
        local_index_t best{0};
        for (local_index_t axis = 1; axis < dimension; ++axis) {
            if ((nb_cells[axis] + 1) / partition.nb_ranks_along[axis] >
                (nb_cells[best] + 1) / partition.nb_ranks_along[best]) {
                best = axis;
            }
        }
        partition.nb_ranks_along[best] *= factor;
    }
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        const auto nb_vertices = nb_cells[axis] + 1;
        const auto ranks = partition.nb_ranks_along[axis];
        // With 3 ranks an axis needs at least 12 vertices, which is why the message asks for 11
        // cells.
        if (nb_vertices < MIN_VERTICES_PER_RANK * ranks) {
            throw OpenQuarnException{
                "[DistributedFDMCurvatureMinimization] The grid of ",
                cells_text<dimension>(nb_cells),
                " cells is too small to split over ",
                nb_ranks,
                " ranks: axis ",
                static_cast<unsigned>(axis),
                " is split over ",
                ranks,
                " ranks and needs at least ",
                MIN_VERTICES_PER_RANK * ranks - 1,
                " cells."};
        }
        auto& counts = partition.vertex_counts[axis];
        counts.resize(ranks);
        for (index_t r = 0; r < ranks; ++r) {
            // The remainder goes one vertex each to the first ranks. 101 vertices over 3 ranks
            // give {34, 34, 33}, and the counts always sum to the vertex count.
            counts[r] = nb_vertices / ranks + (r < nb_vertices % ranks ? 1 : 0);
        }
    }
    auto cells = nb_cells;
    // Counts the fine level plus one level per allowed halving. The 100 x 50 grid on {3, 2} ranks
    // allows 2.
    index_t max_levels{1};
    while (can_coarsen<dimension>(cells, partition.nb_ranks_along)) {
        for (auto& count : cells) {
            count /= 2;
        }
        ++max_levels;
    }
    if (nb_levels > max_levels) {
        throw OpenQuarnException{
            "[DistributedFDMCurvatureMinimization] The grid of ",
            cells_text<dimension>(nb_cells),
            " cells on ",
            nb_ranks,
            " ranks allows at most ",
            max_levels,
            " multigrid levels, not ",
            nb_levels,
            "."};
    }
    // A request of 0 means as many levels as the grid allows.
    partition.nb_levels = nb_levels == 0 ? max_levels : nb_levels;
    cells = nb_cells;
    // Halves the cells nb_levels - 1 times. The coarsest vertex count is the product of cells + 1
    // along each axis: 50 x 25 cells give 51 * 26 = 1326.
    for (index_t level = 1; level < partition.nb_levels; ++level) {
        for (auto& count : cells) {
            count /= 2;
        }
    }
    partition.nb_coarsest_vertices = 1;
    for (const auto count : cells) {
        partition.nb_coarsest_vertices *= count + 1;
    }
    return partition;
}

// Explicit, exported instantiations: only the 2D and 3D forms are built.
template struct QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API GridPartition<2>;
template struct QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API GridPartition<3>;
template QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API GridPartition<2>
partition_grid<2>(const std::array<index_t, 2>&, index_t, index_t);
template QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API GridPartition<3>
partition_grid<3>(const std::array<index_t, 3>&, index_t, index_t);

}  // namespace internal
}  // namespace quarn
