// SPDX-License-Identifier: MIT
// A cut grid for the tests: cells report no cut and one duplicate whose
// corner nodes are the grid's value nodes, unless a test changes an answer
// (a cell reported cut, a missing or overridden corner node, a second
// duplicate holding points, ghost nodes at chosen vertices).
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <quarn/numerics/scalar_function/cut_grid.hpp>

namespace quarn {
namespace test {

template <index_t dimension>
class TestCutGrid : public CutGrid<dimension> {
public:
    using typename CutGrid<dimension>::CellIndices;
    using typename CutGrid<dimension>::VertexIndices;
    using typename CutGrid<dimension>::Direction;
    using typename CutGrid<dimension>::CellDuplicates;
    using CellCorner = std::pair<CellIndices, local_index_t>;

    TestCutGrid(const std::array<index_t, dimension>& cells_number,
                const std::array<double, dimension>& cells_length)
        : CutGrid<dimension>{Point<dimension>{}, cells_number, cells_length} {}

    /// Ghost nodes sitting at these vertices, ids from B on, each a node of
    /// duplicate 0 of every cell around its vertex unless is_detached.
    void set_ghost_vertices(std::vector<VertexIndices> vertices) {
        ghost_vertices_ = std::move(vertices);
        this->set_nb_ghost_nodes(static_cast<index_t>(ghost_vertices_.size()));
    }

    /// Answers that tests change.
    std::set<CellIndices> cells_reported_cut;
    std::set<CellCorner> missing_corner_nodes;
    std::map<CellCorner, index_t> corner_node_overrides;
    /// Points in these cells are in duplicate 1, which has no node.
    std::set<CellIndices> cells_holding_points_in_empty_duplicate;
    /// Ghost nodes that are a node of no cell.
    std::set<index_t> detached_ghosts;

    bool is_cell_cut(const CellIndices& cell) const override {
        return cells_reported_cut.count(cell) > 0;
    }
    index_t nb_cell_duplicates(const CellIndices& cell) const override {
        return cells_holding_points_in_empty_duplicate.count(cell) > 0 ? 2 : 1;
    }
    /// Duplicate 0 of every cell, inactive cells included: the callers'
    /// own activity checks are under test.
    bool is_cell_duplicate_active(const CellIndices&,
                                  index_t duplicate) const override {
        return duplicate == 0;
    }
    std::optional<index_t> cell_duplicate_value_node(
        const CellIndices& cell,
        local_index_t corner,
        index_t duplicate) const override {
        if (duplicate != 0 || missing_corner_nodes.count({cell, corner}) > 0) {
            return std::nullopt;
        }
        const auto found = corner_node_overrides.find({cell, corner});
        if (found != corner_node_overrides.end()) {
            return found->second;
        }
        return this->value_node_from_grid_vertex_indices(
            this->cell_vertex_indices(cell, corner));
    }
    CellDuplicates cell_duplicates_containing_point(
        const CellIndices& cell, const Point<dimension>&) const override {
        if (cells_holding_points_in_empty_duplicate.count(cell) > 0) {
            return {1};
        }
        return {0};
    }
    index_t cell_vertex_duplicate(const CellIndices&,
                                  local_index_t) const override {
        return 0;
    }
    VertexIndices ghost_node_grid_vertex(index_t ghost_node,
                                         const Direction&) const override {
        return ghost_vertices_.at(ghost_node - first_ghost());
    }
    std::optional<index_t> ghost_node_cell_duplicate(
        index_t ghost_node, const CellIndices& cell) const override {
        if (detached_ghosts.count(ghost_node) > 0) {
            return std::nullopt;
        }
        const auto& vertex = ghost_vertices_.at(ghost_node - first_ghost());
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) {
                return std::nullopt;
            }
        }
        return 0;
    }

    index_t first_ghost() const {
        return this->ComputationGrid<dimension>::nb_value_nodes();
    }

private:
    std::vector<VertexIndices> ghost_vertices_;
};

}  // namespace test
}  // namespace quarn
