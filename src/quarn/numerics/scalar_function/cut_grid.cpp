// SPDX-License-Identifier: MIT
// Ghost-node storage of the cut grid, the curvature stencils through ghost
// nodes and the isovalue tests over cell duplicates.
#include "quarn/numerics/scalar_function/cut_grid.hpp"

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>

#include "stencil_cells.hpp"

namespace quarn {

// Impl keeps only the ghost nodes' data. The values of the regular grid nodes stay in the base
// ComputationGrid.
template <index_t dimension>
class CutGrid<dimension>::Impl {
public:
    // Holds the value of ghost k, whose node id is the base grid's value node count plus k. Its
    // size changes only through set_nb_ghost_nodes.
    std::vector<double> ghost_values;
    // Maps a global ghost node id to the indices of the derivative directions whose backward and
    // forward neighbours both exist. compute_ghost_nodes_derivatives fills it, and
    // set_nb_ghost_nodes and node_sets_changed empty it.
    GhostNodesDerivatives ghost_derivatives;
};

template <index_t dimension>
CutGrid<dimension>::CutGrid(ComputationGrid<dimension>&& grid)
    : ComputationGrid<dimension>{std::move(grid)},
      impl_{std::make_unique<Impl>()} {}

template <index_t dimension>
CutGrid<dimension>::CutGrid(const Point<dimension>& origin,
                            const std::array<index_t, dimension>& cells_number,
                            const std::array<double, dimension>& cells_length)
    : ComputationGrid<dimension>{origin, cells_number, cells_length},
      impl_{std::make_unique<Impl>()} {}

// After the move, other.impl_ is null, so no ghost query may be made on the moved-from grid.
template <index_t dimension>
CutGrid<dimension>::CutGrid(CutGrid&& other) noexcept
    : ComputationGrid<dimension>{std::move(other)},
      impl_{std::move(other.impl_)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
CutGrid<dimension>::~CutGrid() = default;

template <index_t dimension>
index_t CutGrid<dimension>::nb_ghost_nodes() const {
    return static_cast<index_t>(impl_->ghost_values.size());
}

template <index_t dimension>
index_t CutGrid<dimension>::nb_value_nodes() const {
    // Ghost ids follow the grid's own value nodes. With 100 grid nodes and 3 ghosts, ids 0 to 99
    // go to the base grid and ids 100 to 102 to ghosts 0 to 2, for a total of 103.
    return ComputationGrid<dimension>::nb_value_nodes() + nb_ghost_nodes();
}

template <index_t dimension>
void CutGrid<dimension>::set_node_value(index_t id, double value) {
    const auto nb_grid_nodes = ComputationGrid<dimension>::nb_value_nodes();
    if (id < nb_grid_nodes) {
        ComputationGrid<dimension>::set_node_value(id, value);
        return;
    }
    const auto ghost = id - nb_grid_nodes;
    // Ids past the last ghost throw instead of growing the storage, because the ghost count is set
    // only by set_nb_ghost_nodes.
    if (ghost >= nb_ghost_nodes()) {
        throw OpenQuarnException{
            "[CutGrid::set_additional_node_value] Current number of "
            "additional value nodes is ",
            nb_ghost_nodes(), ", cannot set value on additional node with id ",
            ghost};
    }
    impl_->ghost_values[ghost] = value;
}

template <index_t dimension>
double CutGrid<dimension>::get_node_value(index_t id) const {
    // The id is split the same way as in set_node_value: below the base count it reads the grid,
    // otherwise it reads ghost_values.
    const auto nb_grid_nodes = ComputationGrid<dimension>::nb_value_nodes();
    if (id < nb_grid_nodes) {
        return ComputationGrid<dimension>::get_node_value(id);
    }
    const auto ghost = id - nb_grid_nodes;
    if (ghost >= nb_ghost_nodes()) {
        throw OpenQuarnException{
            "[CutGrid::set_additional_node_value] Current number of "
            "additional value nodes is ",
            nb_ghost_nodes(), ", cannot get value on additional node with id ",
            ghost};
    }
    return impl_->ghost_values[ghost];
}

template <index_t dimension>
void CutGrid<dimension>::set_nb_ghost_nodes(index_t count) {
    // Resizing keeps the existing leading values and sets new ghosts to 0. The derivative map is
    // dropped because its keys describe the old ghost set.
    impl_->ghost_values.resize(count, 0.);
    impl_->ghost_derivatives.clear();
}

template <index_t dimension>
void CutGrid<dimension>::node_sets_changed() {
    // Until compute_ghost_nodes_derivatives runs again, ghost_nodes_derivatives returns an empty
    // map.
    impl_->ghost_derivatives.clear();
}

template <index_t dimension>
const typename CutGrid<dimension>::GhostNodesDerivatives&
CutGrid<dimension>::ghost_nodes_derivatives() const {
    return impl_->ghost_derivatives;
}

// Position 0 is the backward neighbour along direction, 1 is the ghost itself and 2 is the forward
// neighbour. For 0 or 2, it steps from the ghost's grid vertex by -direction or +direction. It
// then returns the neighbour's node in the first cell holding that step that has a duplicate of
// the ghost. It returns nullopt if the step leaves the grid or no such cell exists.
template <index_t dimension>
std::optional<index_t> CutGrid<dimension>::value_node_surrounding_ghost_node_id(
    index_t ghost_node,
    const Direction& direction,
    local_index_t position) const {
    if (position == 1) {
        return ghost_node;
    }
    // Any position other than 0 and 1 is treated as the forward step.
    const signed_index_t sign = position == 0 ? -1 : 1;
    Direction offset;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        offset[axis] = sign * direction[axis];
    }
    const auto vertex = ghost_node_grid_vertex(ghost_node, direction);
    const auto neighbour =
        internal::stencil_neighbour<dimension>(*this, vertex, offset);
    if (!neighbour) {
        return std::nullopt;
    }
    // Cells are tried in the order cells_holding_stencil_step gives, and the first one holding a
    // duplicate of the ghost decides the node.
    for (const auto& cell : internal::cells_holding_stencil_step<dimension>(
             *this, vertex, offset)) {
        if (const auto duplicate =
                ghost_node_cell_duplicate(ghost_node, cell)) {
            return cell_duplicate_value_node(
                cell, this->cell_local_vertex(cell, *neighbour), *duplicate);
        }
    }
    return std::nullopt;
}

template <index_t dimension>
void CutGrid<dimension>::compute_ghost_nodes_derivatives() {
    auto& derivatives = impl_->ghost_derivatives;
    derivatives.clear();
    derivatives.reserve(nb_ghost_nodes());
    const auto first = ComputationGrid<dimension>::nb_value_nodes();
    constexpr auto NB_DIRECTIONS =
        internal::nb_derivative_directions<dimension>();
    // The loop runs over global ids, so the map keys are the same ids that get_node_value and the
    // solver use.
    for (index_t ghost = first; ghost < first + nb_ghost_nodes(); ++ghost) {
        std::vector<index_t> directions;
        for (local_index_t d = 0; d < NB_DIRECTIONS; ++d) {
            const auto& direction =
                internal::derivative_direction<dimension>(d);
            if (value_node_surrounding_ghost_node_id(ghost, direction, 0) &&
                value_node_surrounding_ghost_node_id(ghost, direction, 2)) {
                directions.push_back(d);
            }
        }
        // Ghosts with no usable direction get no map entry and so no extra curvature row.
        if (!directions.empty()) {
            derivatives.emplace(ghost, std::move(directions));
        }
    }
}

template <index_t dimension>
std::unique_ptr<CutGrid<dimension>> CutGrid<dimension>::coarsen() const {
    return nullptr;
}

template <index_t dimension>
ComputationGrid<dimension> CutGrid<dimension>::coarse_computation_grid() const {
    // The coarse grid keeps the origin, doubles each cell length and halves the cell count,
    // rounding up. For example, 5 cells of 0.1 become 3 cells of 0.2, which cover 0.6 and so
    // enclose the fine extent of 0.5.
    std::array<index_t, dimension> coarse_cells;
    std::array<double, dimension> coarse_lengths;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        coarse_cells[axis] = (this->nb_cells_in_direction(axis) + 1) / 2;
        coarse_lengths[axis] = 2. * this->cell_length_in_direction(axis);
    }
    ComputationGrid<dimension> coarse{this->origin(), coarse_cells,
                                      coarse_lengths};
    // A coarse cell stays active while one of its fine cells is: the coarse
    // unknowns then cover every fine value node.
    std::vector<char> has_active_child(coarse.nb_cells(), 0);
    for (index_t c = 0; c < this->nb_cells(); ++c) {
        const auto cell = this->LightRegularGrid<dimension>::cell_indices(c);
        if (!this->is_cell_active(cell)) {
            continue;
        }
        // Integer halving maps fine cells 4 and 5 to coarse cell 2, and fine cell 5 of 5 to coarse
        // cell 2 of 3.
        CellIndices parent;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            parent[axis] = cell[axis] / 2;
        }
        has_active_child[coarse.LightRegularGrid<dimension>::cell_index(
            parent)] = 1;
    }
    typename ComputationGrid<dimension>::CellSet inactive;
    for (index_t c = 0; c < coarse.nb_cells(); ++c) {
        if (!has_active_child[c]) {
            inactive.insert(
                coarse.LightRegularGrid<dimension>::cell_indices(c));
        }
    }
    coarse.set_inactive_cells(inactive);
    return coarse;
}

template <index_t dimension>
bool CutGrid<dimension>::isovalue_goes_through_cell(const CellIndices& cell,
                                                    double isovalue) const {
    // An inactive cell never reports a crossing, even if its duplicates would.
    if (!this->is_cell_active(cell)) {
        return false;
    }
    const auto nb_duplicates = nb_cell_duplicates(cell);
    for (index_t duplicate = 0; duplicate < nb_duplicates; ++duplicate) {
        if (isovalue_goes_through_cell_duplicate(cell, duplicate, isovalue)) {
            return true;
        }
    }
    return false;
}

template <index_t dimension>
bool CutGrid<dimension>::isovalue_goes_through_cell_duplicate(
    const CellIndices& cell, index_t duplicate, double isovalue) const {
    if (!is_cell_duplicate_active(cell, duplicate)) {
        return false;
    }
    // Every corner node first: a duplicate missing one reports no crossing,
    // whichever corner it misses.
    std::array<index_t, (1u << dimension)> nodes;
    for (local_index_t corner = 0; corner < this->nb_cell_vertices();
         ++corner) {
        const auto node = cell_duplicate_value_node(cell, corner, duplicate);
        if (!node) {
            return false;
        }
        nodes[corner] = *node;
    }
    // above_some records a corner value at or below the isovalue, and below_some records one at or
    // above it. Both being true means the isovalue lies inclusively between the corner minimum and
    // maximum. With corners 0.2 and 0.5 and isovalue 0.5, the second corner sets both flags. A
    // corner equal to the isovalue sets both flags at once.
    bool above_some{false};
    bool below_some{false};
    for (const auto node : nodes) {
        const auto value = get_node_value(node);
        above_some = above_some || isovalue >= value;
        below_some = below_some || isovalue <= value;
        if (above_some && below_some) {
            return true;
        }
    }
    return false;
}

// Only the 2D and 3D grids are compiled into the library.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGrid<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGrid<3>;

}  // namespace quarn
