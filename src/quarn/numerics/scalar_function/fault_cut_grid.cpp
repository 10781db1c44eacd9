// SPDX-License-Identifier: MIT
// The fault cut grid: one side flag per grid vertex and one cut flag per
// cell, computed once; ghost nodes are the corners of active cut cells seen
// from the other side, numbered in the order the cells and their corners are
// met, and found again through a hash map keyed by (vertex index, side).
#include "quarn/numerics/scalar_function/fault_cut_grid.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

// Rejects a normal of zero, infinite or NaN length; !(length > 0.) also catches NaN. The normal is
// kept unnormalised, since side() uses only the sign of the dot product.
template <index_t dimension>
Vector<dimension> checked_normal(const Vector<dimension>& normal) {
    const auto length = normal.length();
    if (!(length > 0.) || !std::isfinite(length)) {
        throw OpenQuarnException{
            "[FaultCutGrid] The fault normal must be a finite non-zero "
            "vector, not (",
            normal.string(), ")."};
    }
    return normal;
}

}  // namespace

template <index_t dimension>
class FaultCutGrid<dimension>::Impl {
public:
    // The normal is validated before anything is stored, so construction throws on a bad normal.
    Impl(const Point<dimension>& fault_point, const Vector<dimension>& normal)
        : fault_point_(fault_point), normal_(checked_normal(normal)) {}

    // Side is the sign of (point - fault_point) · normal, and points exactly on the plane count as
    // side 1. For example, with fault point (0,0) and normal (1,0), point (-0.5,2) gives -0.5,
    // which is side 0, while (0,3) gives 0, which is side 1.
    index_t side(const Point<dimension>& point) const {
        double signed_distance{0.};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            signed_distance += (point.value(axis) - fault_point_.value(axis)) *
                               normal_.value(axis);
        }
        return signed_distance < 0. ? 0 : 1;
    }

    /// Sides of the vertices and cut flags of the cells: the geometry, which
    /// no change of the node sets affects.
    void classify(const FaultCutGrid& grid) {
        // One byte per grid vertex, indexed by the linear vertex index and holding side 0 or 1.
        vertex_sides_.resize(grid.nb_grid_vertices());
        for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
            vertex_sides_[v] = static_cast<std::uint8_t>(side(grid.grid_point(
                grid.LightRegularGrid<dimension>::vertex_indices(v))));
        }
        cut_cells_.assign(grid.nb_cells(), false);
        nb_cut_cells_ = 0;
        // A cell is cut when any corner's side differs from corner 0's; the break counts each cut
        // cell once.
        for (index_t c = 0; c < grid.nb_cells(); ++c) {
            const auto cell = grid.LightRegularGrid<dimension>::cell_indices(c);
            const auto first = vertex_side(grid, cell, 0);
            for (local_index_t corner = 1; corner < grid.nb_cell_vertices();
                 ++corner) {
                if (vertex_side(grid, cell, corner) != first) {
                    cut_cells_[c] = true;
                    ++nb_cut_cells_;
                    break;
                }
            }
        }
    }

    /// One ghost node per corner of an active cut cell and per side other
    /// than the corner's own.
    void number_ghost_nodes(const FaultCutGrid& grid) {
        // Cleared so that a renumbering after a node set change starts again from ghost 0.
        ghost_ids_.clear();
        ghost_vertices_.clear();
        ghost_sides_.clear();
        for (index_t c = 0; c < grid.nb_cells(); ++c) {
            const auto cell = grid.LightRegularGrid<dimension>::cell_indices(c);
            // Inactive or uncut cells get no ghosts.
            if (!cut_cells_[c] || !grid.is_cell_active(cell)) {
                continue;
            }
            for (local_index_t corner = 0; corner < grid.nb_cell_vertices();
                 ++corner) {
                const auto vertex_index = grid.cell_vertex_index(cell, corner);
                // Sides are 0 or 1, so the ghost stands for the vertex seen from the opposite
                // side.
                const auto ghost_side = 1 - vertex_sides_[vertex_index];
                // A vertex shared by several cut cells finds its existing entry, so each (vertex,
                // side) pair gets one ghost. New ghosts are numbered by the current count, giving
                // consecutive numbers in the order the cells and corners are met.
                const auto inserted = ghost_ids_.emplace(
                    ghost_key(vertex_index, ghost_side),
                    static_cast<index_t>(ghost_vertices_.size()));
                if (inserted.second) {
                    ghost_vertices_.push_back(
                        grid.cell_vertex_indices(cell, corner));
                    ghost_sides_.push_back(
                        static_cast<std::uint8_t>(ghost_side));
                }
            }
        }
    }

    index_t nb_ghost_nodes() const {
        return static_cast<index_t>(ghost_vertices_.size());
    }
    index_t nb_cut_cells() const { return nb_cut_cells_; }

    index_t vertex_side(const FaultCutGrid& grid,
                        const CellIndices& cell,
                        local_index_t corner) const {
        return vertex_sides_[grid.cell_vertex_index(cell, corner)];
    }
    index_t vertex_side(index_t vertex_index) const {
        return vertex_sides_[vertex_index];
    }
    bool is_cut(const FaultCutGrid& grid, const CellIndices& cell) const {
        return cut_cells_[grid.LightRegularGrid<dimension>::cell_index(cell)];
    }

    /// Local ghost number of the vertex seen from that side, if any.
    std::optional<index_t> ghost(index_t vertex_index, index_t side) const {
        const auto found = ghost_ids_.find(ghost_key(vertex_index, side));
        if (found == ghost_ids_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    const VertexIndices& ghost_vertex(index_t ghost) const {
        return ghost_vertices_[ghost];
    }
    index_t ghost_side(index_t ghost) const { return ghost_sides_[ghost]; }
    const Point<dimension>& fault_point() const { return fault_point_; }
    const Vector<dimension>& normal() const { return normal_; }

private:
    // Vertex index shifted left one bit with the side in the low bit; for example, vertex 5 on
    // side 1 gives key 11. The side must be 0 or 1.
    static std::uint64_t ghost_key(index_t vertex_index, index_t side) {
        return (static_cast<std::uint64_t>(vertex_index) << 1) | side;
    }

    Point<dimension> fault_point_;
    Vector<dimension> normal_;
    std::vector<std::uint8_t> vertex_sides_;
    std::vector<bool> cut_cells_;
    index_t nb_cut_cells_{0};
    // Maps (vertex, side) keys to local ghost numbers, which index ghost_vertices_ and
    // ghost_sides_ in parallel.
    absl::flat_hash_map<std::uint64_t, index_t> ghost_ids_;
    std::vector<VertexIndices> ghost_vertices_;
    std::vector<std::uint8_t> ghost_sides_;
};

template <index_t dimension>
FaultCutGrid<dimension>::FaultCutGrid(
    const Point<dimension>& origin,
    const std::array<index_t, dimension>& cells_number,
    const std::array<double, dimension>& cells_length,
    const Point<dimension>& fault_point,
    const Vector<dimension>& fault_normal)
    : CutGrid<dimension>{origin, cells_number, cells_length},
      impl_{std::make_unique<Impl>(fault_point, fault_normal)} {
    // Classification must come first, because the ghost numbering reads the cut flags and vertex
    // sides.
    impl_->classify(*this);
    // Runs this class's update: the base update, then ghost numbering and ghost derivatives.
    node_sets_changed();
}

template <index_t dimension>
FaultCutGrid<dimension>::FaultCutGrid(ComputationGrid<dimension>&& grid,
                                      const Point<dimension>& fault_point,
                                      const Vector<dimension>& fault_normal)
    : CutGrid<dimension>{std::move(grid)},
      impl_{std::make_unique<Impl>(fault_point, fault_normal)} {
    impl_->classify(*this);
    node_sets_changed();
}

// The moved-from grid is left without an Impl, which node_sets_changed checks for.
template <index_t dimension>
FaultCutGrid<dimension>::FaultCutGrid(FaultCutGrid&& other) noexcept
    : CutGrid<dimension>{std::move(other)}, impl_{std::move(other.impl_)} {}

// Not defaulted inline because Impl is incomplete in the header.
template <index_t dimension>
FaultCutGrid<dimension>::~FaultCutGrid() = default;

// The order matters: the base update comes first, then the ghosts are renumbered, their count is
// passed on, and only then are the ghost derivatives computed, since those need the count.
template <index_t dimension>
void FaultCutGrid<dimension>::node_sets_changed() {
    CutGrid<dimension>::node_sets_changed();
    // A moved-from grid has no implementation left.
    if (!impl_) {
        return;
    }
    impl_->number_ghost_nodes(*this);
    this->set_nb_ghost_nodes(impl_->nb_ghost_nodes());
    this->compute_ghost_nodes_derivatives();
}

template <index_t dimension>
index_t FaultCutGrid<dimension>::fault_side(
    const Point<dimension>& point) const {
    return impl_->side(point);
}

template <index_t dimension>
index_t FaultCutGrid<dimension>::vertex_side(
    const VertexIndices& vertex) const {
    return impl_->vertex_side(this->vertex_index(vertex));
}

template <index_t dimension>
index_t FaultCutGrid<dimension>::nb_cut_cells() const {
    return impl_->nb_cut_cells();
}

template <index_t dimension>
bool FaultCutGrid<dimension>::is_cell_cut(const CellIndices& cell) const {
    return impl_->is_cut(*this, cell);
}

template <index_t dimension>
index_t FaultCutGrid<dimension>::nb_cell_duplicates(
    const CellIndices& cell) const {
    // A cut cell has one duplicate per side; an uncut cell has one.
    return is_cell_cut(cell) ? 2 : 1;
}

template <index_t dimension>
bool FaultCutGrid<dimension>::is_cell_duplicate_active(
    const CellIndices& cell, index_t duplicate) const {
    return this->is_cell_active(cell) && duplicate < nb_cell_duplicates(cell);
}

// An uncut cell answers only for duplicate 0, using the plain value node. In a cut cell, a corner
// lying on the duplicate's side uses its own value node; otherwise its ghost on that side is used.
// Ghost ids follow the value nodes, so with 100 value nodes, local ghost 3 is node 103.
template <index_t dimension>
std::optional<index_t> FaultCutGrid<dimension>::cell_duplicate_value_node(
    const CellIndices& cell, local_index_t corner, index_t duplicate) const {
    const auto vertex = this->cell_vertex_indices(cell, corner);
    if (!is_cell_cut(cell)) {
        if (duplicate != 0) {
            return std::nullopt;
        }
        return this->value_node_from_grid_vertex_indices(vertex);
    }
    if (duplicate > 1) {
        return std::nullopt;
    }
    const auto vertex_index = this->vertex_index(vertex);
    if (impl_->vertex_side(vertex_index) == duplicate) {
        return this->value_node_from_grid_vertex_indices(vertex);
    }
    if (const auto ghost = impl_->ghost(vertex_index, duplicate)) {
        return ComputationGrid<dimension>::nb_value_nodes() + *ghost;
    }
    // Nullopt when no ghost was numbered for the pair, for example because no active cut cell
    // contains the vertex.
    return std::nullopt;
}

template <index_t dimension>
typename FaultCutGrid<dimension>::CellDuplicates
FaultCutGrid<dimension>::cell_duplicates_containing_point(
    const CellIndices& cell, const Point<dimension>& point) const {
    if (!is_cell_cut(cell)) {
        return {0};
    }
    // In a cut cell, the duplicate is the point's side of the fault.
    return {impl_->side(point)};
}

template <index_t dimension>
index_t FaultCutGrid<dimension>::cell_vertex_duplicate(
    const CellIndices& cell, local_index_t corner) const {
    if (!is_cell_cut(cell)) {
        return 0;
    }
    // In a cut cell, a corner's duplicate is its own side.
    return impl_->vertex_side(*this, cell, corner);
}

template <index_t dimension>
typename FaultCutGrid<dimension>::VertexIndices
FaultCutGrid<dimension>::ghost_node_grid_vertex(
    index_t ghost_node, const Direction& /*direction*/) const {
    const auto first = ComputationGrid<dimension>::nb_value_nodes();
    // Ghost ids lie in [nb_value_nodes, nb_value_nodes + ghost count); anything else throws. The
    // direction is not used, because a ghost sits on one grid vertex.
    if (ghost_node < first || ghost_node - first >= impl_->nb_ghost_nodes()) {
        throw std::out_of_range{
            "[FaultCutGrid::ghost_node_grid_vertex] Not a ghost node id"};
    }
    return impl_->ghost_vertex(ghost_node - first);
}

template <index_t dimension>
std::optional<index_t> FaultCutGrid<dimension>::ghost_node_cell_duplicate(
    index_t ghost_node, const CellIndices& cell) const {
    const auto first = ComputationGrid<dimension>::nb_value_nodes();
    // Gives nullopt for ids that are not ghosts and for cells that are uncut or inactive.
    if (ghost_node < first || ghost_node - first >= impl_->nb_ghost_nodes() ||
        !is_cell_cut(cell) || !this->is_cell_active(cell)) {
        return std::nullopt;
    }
    const auto ghost = ghost_node - first;
    const auto& vertex = impl_->ghost_vertex(ghost);
    // The ghost's vertex must be a corner of the cell, so each index lies in [cell, cell + 1]. For
    // example, with cell (2,3), vertex (3,3) passes and vertex (4,3) fails.
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) {
            return std::nullopt;
        }
    }
    // The ghost's side is the duplicate of the cell it belongs to.
    return impl_->ghost_side(ghost);
}

template <index_t dimension>
std::unique_ptr<CutGrid<dimension>> FaultCutGrid<dimension>::coarsen() const {
    // Taking over the coarse grid classifies its vertices and cells and
    // numbers its ghost nodes.
    return std::make_unique<FaultCutGrid<dimension>>(
        this->coarse_computation_grid(), impl_->fault_point(), impl_->normal());
}

// Only dimensions 2 and 3 are instantiated.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FaultCutGrid<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FaultCutGrid<3>;

}  // namespace quarn
