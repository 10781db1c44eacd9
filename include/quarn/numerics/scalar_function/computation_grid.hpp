// SPDX-License-Identifier: MIT
// The grid a scalar field is computed on: a light regular grid with inactive
// cells, value nodes (the unknowns), computation nodes (where curvature is
// minimized), border derivatives and a node-value attribute.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/strings/string_view.h>

#include <quarn/mesh/light_regular_grid.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {

template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API ComputationGrid
    : public LightRegularGrid<dimension> {
public:
    using typename LightRegularGrid<dimension>::CellIndices;
    using typename LightRegularGrid<dimension>::VertexIndices;
    using CellSet = absl::flat_hash_set<CellIndices>;
    using BorderDerivatives =
        absl::flat_hash_map<index_t, std::vector<index_t>>;

    /// Takes over the grid. Every grid vertex becomes a value node (id =
    /// vertex index) and the interior vertices computation nodes, numbered
    /// in vertex-index order.
    explicit ComputationGrid(LightRegularGrid<dimension>&& grid);
    ComputationGrid(const Point<dimension>& origin,
                    const std::array<index_t, dimension>& cells_number,
                    const std::array<double, dimension>& cells_length);
    ComputationGrid(ComputationGrid&& other) noexcept;
    ~ComputationGrid() override;

    /// Adds the cells to the inactive set and renumbers the nodes; cells
    /// left without a computation-node corner are inactivated in turn. An
    /// empty set changes nothing.
    void set_inactive_cells(const CellSet& cells);
    /// Inactivates every cell connected to the grid border by face steps
    /// that avoid the given cells (the cells the boundary of the volume of
    /// interest passes through). An empty set inactivates every cell.
    void inactivate_cells_outside_voi(const CellSet& cells);
    bool is_cell_active(const CellIndices& cell) const;
    index_t nb_active_cells() const;

    virtual index_t nb_value_nodes() const;
    index_t nb_computation_nodes() const;
    std::optional<index_t> value_node_from_grid_vertex_indices(
        const VertexIndices& vertex) const;
    std::optional<index_t> computation_node_from_grid_vertex_indices(
        const VertexIndices& vertex) const;
    /// Throws std::out_of_range for an unknown id.
    const VertexIndices& grid_vertex_indices_from_value_node(index_t id) const;
    /// Throws std::out_of_range for an unknown id.
    const VertexIndices& grid_vertex_indices_from_computation_node(
        index_t id) const;
    /// The vertex keeps its value node but gets no curvature equations; the
    /// last computation node takes the freed id. Nothing if the vertex is
    /// not a computation node.
    void remove_computation_node(const VertexIndices& vertex);
    /// Number of second differences written at value nodes that are not
    /// computation nodes.
    index_t nb_border_derivatives() const;
    /// Value-node id -> derivative direction ids whose stencil fits.
    const BorderDerivatives& border_value_nodes_derivatives() const;

    /// Stores the value of a value node in the node-value attribute, binding
    /// "quarn_computed_node_value" first if no name was given. Throws
    /// std::out_of_range for an unknown id.
    virtual void set_node_value(index_t id, double value);
    /// Throws OpenQuarnException if no node value was set or computed, and
    /// std::out_of_range for an unknown id.
    virtual double get_node_value(index_t id) const;
    /// Binds the node values to the double grid-vertex attribute of that name
    /// (created with NaN values if absent). Throws OpenQuarnException if the
    /// name holds an attribute of another type.
    void set_node_values_attribute_name(absl::string_view name);
    /// Precondition: node_values_are_set().
    absl::string_view node_values_attribute_name() const;
    bool node_values_are_set() const;
    /// Whether some corner value is at most and some at least the isovalue;
    /// false for an inactive cell. Precondition: node_values_are_set().
    virtual bool isovalue_goes_through_cell(const CellIndices& cell,
                                            double isovalue) const;

protected:
    /// Makes the value nodes the computation nodes, id for id, and clears
    /// the border derivatives.
    void remove_all_value_nodes_but_computation_nodes();
    /// Called after every change of the value nodes (set_inactive_cells with
    /// a non-empty set, inactivate_cells_outside_voi,
    /// remove_all_value_nodes_but_computation_nodes), so that a derived grid
    /// can drop what it built on the old numbering. Does nothing here.
    virtual void node_sets_changed();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using ComputationGrid2D = ComputationGrid<2>;
using ComputationGrid3D = ComputationGrid<3>;

}  // namespace quarn
