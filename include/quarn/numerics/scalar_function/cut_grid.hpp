// SPDX-License-Identifier: MIT
// A computation grid whose cut cells are split into duplicates, each of which
// may use its own node at a corner: ghost nodes, numbered after the grid's own
// value nodes, carry the field on the far side of a cut.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <quarn/numerics/scalar_function/computation_grid.hpp>

namespace quarn {

/// Abstract: a derived class says how cells are cut through the pure
/// operations below. Value-node ids 0 ... B - 1 are the grid's own value nodes
/// (B = ComputationGrid::nb_value_nodes()), ids B ... B + G - 1 the G ghost
/// nodes. Set-up of a derived grid: inactive cells first, then
/// set_nb_ghost_nodes and compute_ghost_nodes_derivatives. Any later change
/// of the node sets (inactive cells) renumbers the grid's value nodes and so
/// shifts the ghost ids: it clears the ghost derivatives (node_sets_changed),
/// and the ghost set-up must be redone before a computation.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API CutGrid
    : public ComputationGrid<dimension> {
public:
    using typename ComputationGrid<dimension>::CellIndices;
    using typename ComputationGrid<dimension>::VertexIndices;
    using Direction = std::array<signed_index_t, dimension>;
    using CellDuplicates = absl::InlinedVector<index_t, 2>;
    using GhostNodesDerivatives =
        absl::flat_hash_map<index_t, std::vector<index_t>>;

    ~CutGrid() override;
    CutGrid(const CutGrid&) = delete;
    CutGrid& operator=(const CutGrid&) = delete;

    /// Grid value nodes plus ghost nodes.
    index_t nb_value_nodes() const override;
    /// A ghost node id stores into the ghost values. Throws
    /// OpenQuarnException for an id at or beyond nb_value_nodes(), and the
    /// grid's errors for a grid value node.
    void set_node_value(index_t id, double value) override;
    /// Throws as set_node_value.
    double get_node_value(index_t id) const override;
    /// Whether the isovalue goes through an active duplicate of the cell;
    /// false for an inactive cell.
    bool isovalue_goes_through_cell(const CellIndices& cell,
                                    double isovalue) const override;

    /// Whether the cell is split by a cut, so that its corners cannot all be
    /// read from the grid's own value nodes.
    virtual bool is_cell_cut(const CellIndices& cell) const = 0;
    virtual index_t nb_cell_duplicates(const CellIndices& cell) const = 0;
    /// Whether the duplicate takes part in evaluation.
    virtual bool is_cell_duplicate_active(const CellIndices& cell,
                                          index_t duplicate) const = 0;
    /// The value node (grid value node or ghost node) giving the field at
    /// that corner of that duplicate; empty if the duplicate has none there.
    virtual std::optional<index_t> cell_duplicate_value_node(
        const CellIndices& cell,
        local_index_t corner,
        index_t duplicate) const = 0;
    /// The duplicates whose part of the cell holds the point (world
    /// coordinates); empty if none does.
    virtual CellDuplicates cell_duplicates_containing_point(
        const CellIndices& cell, const Point<dimension>& point) const = 0;
    /// The duplicate holding the grid's own value node of that corner.
    virtual index_t cell_vertex_duplicate(const CellIndices& cell,
                                          local_index_t corner) const = 0;
    /// The grid vertex where the ghost node sits, asked with the direction of
    /// the stencil being built.
    virtual VertexIndices ghost_node_grid_vertex(
        index_t ghost_node, const Direction& direction) const = 0;
    /// The duplicate of the cell in which the ghost node is a corner node;
    /// empty if it is no node of the cell.
    virtual std::optional<index_t> ghost_node_cell_duplicate(
        index_t ghost_node, const CellIndices& cell) const = 0;
    /// The same cuts on the grid of coarse_computation_grid(), its ghost
    /// set-up done, for multilevel solves that follow the cuts. Null when
    /// the derived grid cannot coarsen (the default): those solves then use
    /// coarse levels that know nothing of the cuts.
    virtual std::unique_ptr<CutGrid<dimension>> coarsen() const;

    index_t nb_ghost_nodes() const;
    /// Resizes the ghost values (kept values stay, new ones are 0) and clears
    /// the ghost derivatives, which compute_ghost_nodes_derivatives rebuilds.
    void set_nb_ghost_nodes(index_t count);
    /// Lists, for each ghost node, the directions whose three-point stencil
    /// exists (value_node_surrounding_ghost_node_id at positions 0 and 2).
    /// Call once the ghost nodes and the pure operations' answers are in
    /// place.
    void compute_ghost_nodes_derivatives();
    /// Ghost node id -> direction ids; only ghost nodes with a direction.
    const GhostNodesDerivatives& ghost_nodes_derivatives() const;
    /// The value node at position 0, 1 or 2 of the curvature stencil along
    /// the direction through the ghost node (position 1: the ghost node
    /// itself), read in the ghost node's duplicate of a cell holding the
    /// ghost node's vertex and the neighbour. Empty if the stencil leaves the
    /// grid or no such cell has the ghost node as a node.
    std::optional<index_t> value_node_surrounding_ghost_node_id(
        index_t ghost_node,
        const Direction& direction,
        local_index_t position) const;
    /// Whether the duplicate is active, has all its corner nodes, and some
    /// corner value is at most and some at least the isovalue.
    bool isovalue_goes_through_cell_duplicate(const CellIndices& cell,
                                              index_t duplicate,
                                              double isovalue) const;

protected:
    /// Takes over the grid with its inactive cells and node sets; no ghost
    /// node.
    explicit CutGrid(ComputationGrid<dimension>&& grid);
    CutGrid(const Point<dimension>& origin,
            const std::array<index_t, dimension>& cells_number,
            const std::array<double, dimension>& cells_length);
    CutGrid(CutGrid&& other) noexcept;

    /// The grid with the same origin, half the cells per axis (rounded up,
    /// so that it may reach one fine cell beyond this grid) of twice the
    /// length, and inactive exactly the coarse cells whose fine cells are
    /// all inactive (or beyond this grid).
    ComputationGrid<dimension> coarse_computation_grid() const;

    /// Clears the ghost derivatives: the ghost ids moved with the grid's
    /// value nodes. A derived grid that overrides it calls it too.
    void node_sets_changed() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using CutGrid2D = CutGrid<2>;
using CutGrid3D = CutGrid<3>;

}  // namespace quarn
