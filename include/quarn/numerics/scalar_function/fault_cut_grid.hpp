// SPDX-License-Identifier: MIT
// A cut grid cut by one fault: a plane in 3D, a line in 2D, across the whole
// grid. Cells the fault crosses get one duplicate per side.
#pragma once

#include <memory>

#include <quarn/geometry/vector.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>

namespace quarn {

/// The fault separates side 0, where (x - fault_point) . fault_normal < 0,
/// from side 1, where it is >= 0 (points on the fault are on side 1). A cell
/// whose corners are not all on one side is cut: duplicate s is its part on
/// side s, and its corners on the other side are ghost nodes of side s, so
/// each side's field extends smoothly into the cut cells and the field may
/// jump across the fault. Other cells have one duplicate, their grid nodes.
///
/// The ghost set-up is redone by the grid itself when its inactive cells
/// change (node_sets_changed); a solver front end built before such a change
/// must be rebuilt.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API FaultCutGrid
    : public CutGrid<dimension> {
public:
    using typename CutGrid<dimension>::CellIndices;
    using typename CutGrid<dimension>::VertexIndices;
    using typename CutGrid<dimension>::Direction;
    using typename CutGrid<dimension>::CellDuplicates;

    /// Throws OpenQuarnException if the normal is not a finite non-zero
    /// vector, and the grid's errors for a bad origin, count or length.
    FaultCutGrid(const Point<dimension>& origin,
                 const std::array<index_t, dimension>& cells_number,
                 const std::array<double, dimension>& cells_length,
                 const Point<dimension>& fault_point,
                 const Vector<dimension>& fault_normal);
    /// Takes over the grid with its inactive cells; throws as above.
    FaultCutGrid(ComputationGrid<dimension>&& grid,
                 const Point<dimension>& fault_point,
                 const Vector<dimension>& fault_normal);
    FaultCutGrid(FaultCutGrid&& other) noexcept;
    ~FaultCutGrid() override;

    /// 0 or 1, the side of the fault holding the point.
    index_t fault_side(const Point<dimension>& point) const;
    /// The side of the grid vertex.
    index_t vertex_side(const VertexIndices& vertex) const;
    index_t nb_cut_cells() const;

    bool is_cell_cut(const CellIndices& cell) const override;
    /// 2 for a cut cell, 1 otherwise.
    index_t nb_cell_duplicates(const CellIndices& cell) const override;
    /// Every duplicate of an active cell.
    bool is_cell_duplicate_active(const CellIndices& cell,
                                  index_t duplicate) const override;
    std::optional<index_t> cell_duplicate_value_node(
        const CellIndices& cell,
        local_index_t corner,
        index_t duplicate) const override;
    /// The point's side in a cut cell, duplicate 0 otherwise.
    CellDuplicates cell_duplicates_containing_point(
        const CellIndices& cell, const Point<dimension>& point) const override;
    index_t cell_vertex_duplicate(const CellIndices& cell,
                                  local_index_t corner) const override;
    /// Throws std::out_of_range for an id that is not a ghost node.
    VertexIndices ghost_node_grid_vertex(
        index_t ghost_node, const Direction& direction) const override;
    /// The ghost node's side, in an active cut cell having the ghost node's
    /// vertex as a corner.
    std::optional<index_t> ghost_node_cell_duplicate(
        index_t ghost_node, const CellIndices& cell) const override;
    /// The same fault on the coarse computation grid (CutGrid's).
    std::unique_ptr<CutGrid<dimension>> coarsen() const override;

protected:
    /// Redoes the ghost set-up on the new value-node numbering.
    void node_sets_changed() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using FaultCutGrid2D = FaultCutGrid<2>;
using FaultCutGrid3D = FaultCutGrid<3>;

}  // namespace quarn
