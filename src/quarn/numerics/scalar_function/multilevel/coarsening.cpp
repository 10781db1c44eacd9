// SPDX-License-Identifier: MIT
// The coarse levels of the hierarchy, one after the other, each with the
// Galerkin operator of the level above. Semi-coarsening keeps point
// smoothing effective on stretched cells.
#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"

#include "quarn/numerics/scalar_function/multilevel/galerkin_operator.hpp"

namespace quarn {
namespace internal {

// Appends coarse levels after levels.back(), which must already exist, until max_levels is reached
// or no axis can be halved.
template <index_t dimension>
void build_coarse_levels(std::vector<Level<dimension>>& levels,
                         const typename Level<dimension>::Lengths& cell_lengths,
                         std::size_t max_levels) {
    using Indices = typename Level<dimension>::Indices;
    auto lengths = cell_lengths;
    while (levels.size() < max_levels) {
        auto& fine = levels.back();
        Indices coarse_nb;
        bool is_coarsened{false};
        double shortest{0.};
        // shortest is the least cell length among axes that still have enough cells to coarsen.
        for (index_t axis = 0; axis < dimension; ++axis) {
            if (fine.nb[axis] - 1 >= MIN_CELLS_TO_COARSEN &&
                (shortest == 0. || lengths[axis] < shortest)) {
                shortest = lengths[axis];
            }
        }
        for (index_t axis = 0; axis < dimension; ++axis) {
            const auto nb_cells = fine.nb[axis] - 1;
            // Only axes within twice the shortest length are halved: lengths (1, 3) halve axis 0
            // alone, giving (2, 3), after which both are halved.
            if (nb_cells >= MIN_CELLS_TO_COARSEN &&
                lengths[axis] <= 2. * shortest) {
                fine.factor[axis] = 2;
                // Cells round up when halved: 7 or 8 fine cells both become 4 coarse cells, 5
                // vertices.
                coarse_nb[axis] = (nb_cells + 1) / 2 + 1;
                lengths[axis] *= 2.;
                is_coarsened = true;
            } else {
                coarse_nb[axis] = fine.nb[axis];
            }
        }
        if (!is_coarsened) {
            break;
        }
        Level<dimension> coarse{coarse_nb};
        // The operator is built before push_back, since growing the vector can invalidate the fine
        // reference.
        galerkin_operator(levels.back(), coarse);
        levels.push_back(std::move(coarse));
    }
    // Work vectors come after the hierarchy is complete; only the finest level passes false.
    for (std::size_t l = 0; l < levels.size(); ++l) {
        levels[l].allocate_work(l > 0);
    }
}

template QUARN_NUMERICS_SCALAR_FUNCTION_API void build_coarse_levels<2>(
    std::vector<Level<2>>&, const std::array<double, 2>&, std::size_t);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void build_coarse_levels<3>(
    std::vector<Level<3>>&, const std::array<double, 3>&, std::size_t);

}  // namespace internal
}  // namespace quarn
