// SPDX-License-Identifier: MIT
// How a grid's vertices are split over the ranks, and how many multigrid
// levels the split allows; plain arithmetic, the same on every rank.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function_petsc/numerics_scalar_function_petsc_export.hpp>

namespace quarn {
namespace internal {

/// Ranks form a grid, x fastest (the rank order of a PETSc DMDA); rank
/// coordinate r along an axis owns vertex_counts[axis][r] consecutive
/// vertices, and the cells whose lowest corner it owns.
template <index_t dimension>
struct GridPartition {
    std::array<index_t, dimension> nb_ranks_along{};
    std::array<std::vector<index_t>, dimension> vertex_counts;
    index_t nb_levels{1};
    /// Vertices of the coarsest level.
    std::uint64_t nb_coarsest_vertices{0};

    /// First vertex owned by rank coordinate r along the axis.
    index_t first_vertex(local_index_t axis, index_t r) const;
    /// Rank coordinate along the axis owning the vertex (or the cell).
    index_t owner_along(local_index_t axis, index_t vertex) const;
};

/// Splits the grid: the rank count's prime factors go, largest first, to
/// the axis with the most vertices per rank. Throws OpenQuarnException for
/// fewer than 2 cells along an axis, a rank with fewer than 3 vertices
/// along an axis, or more levels requested (nb_levels > 0) than allowed.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API GridPartition<dimension>
partition_grid(const std::array<index_t, dimension>& nb_cells,
               index_t nb_ranks,
               index_t nb_levels);

}  // namespace internal
}  // namespace quarn
