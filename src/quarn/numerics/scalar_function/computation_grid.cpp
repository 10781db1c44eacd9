// SPDX-License-Identifier: MIT
// Node numbering of the computation grid. Node ids are dense, so each id
// maps to its vertex through a vector, and each vertex to its id through a
// vector over the grid's vertex indices (NO_ID where the vertex has none):
// every look-up is a single index, and rebuilding the sets is linear in the
// number of grid vertices.
#include "quarn/numerics/scalar_function/computation_grid.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>

#include <quarn/basic/logger.hpp>
#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>

namespace quarn {
namespace {

// Name of the grid vertex attribute that set_node_value creates when no name has been bound before
// the first value is stored.
constexpr const char* DEFAULT_NODE_VALUES_NAME = "quarn_computed_node_value";

// Reports an id with no node as std::out_of_range, the exception type of a checked map look-up;
// NodeNumbering::vertex is the only caller in this file.
[[noreturn]] void throw_unknown_node() {
    // The text of Abseil's checked look-up, which callers match.
    throw std::out_of_range{"absl::container_internal::raw_hash_map<>::at"};
}

// One-to-one pairing of dense node ids with grid vertices.
template <index_t dimension>
class NodeNumbering {
public:
    using VertexIndices = std::array<index_t, dimension>;

    // Sets ids_ to NO_ID for every grid vertex index and empties vertices_; expected_nodes only
    // reserves room, so a wrong estimate costs reallocations, not correctness.
    void reset(index_t nb_grid_vertices, index_t expected_nodes) {
        vertices_.clear();
        vertices_.reserve(expected_nodes);
        ids_.assign(nb_grid_vertices, NO_ID);
    }
    // The count of paired nodes, which is also the id the next append hands out.
    index_t size() const { return static_cast<index_t>(vertices_.size()); }
    /// Pairs the vertex with the next id.
    void append(const VertexIndices& vertex, index_t vertex_index) {
        // vertex_index must be below the size given to reset, because ids_ is indexed without a
        // bounds check.
        ids_[vertex_index] = size();
        vertices_.push_back(vertex);
        vertex_indices_.push_back(vertex_index);
    }
    // A single vector read: no hashing, but vertex_index must lie within the size given to reset.
    std::optional<index_t> id(index_t vertex_index) const {
        const auto id = ids_[vertex_index];
        if (id == NO_ID) {
            return std::nullopt;
        }
        return id;
    }
    const VertexIndices& vertex(index_t id) const {
        // Only this look-up checks its id; vertex_index(id) and remove(id) index the vectors
        // directly.
        if (id >= vertices_.size()) {
            throw_unknown_node();
        }
        return vertices_[id];
    }
    index_t vertex_index(index_t id) const { return vertex_indices_[id]; }
    /// Unpairs the id; the last id takes its place so ids stay dense.
    void remove(index_t id) {
        // Example: ids 0 to 3 paired with vertex indices 10 to 13; remove(1) clears ids_[11],
        // moves id 3's vertex into slot 1, sets ids_[13] to 1 and shrinks the size to 3. Removing
        // the last id skips the move.
        ids_[vertex_indices_[id]] = NO_ID;
        const auto last = size() - 1;
        if (id != last) {
            vertices_[id] = vertices_[last];
            vertex_indices_[id] = vertex_indices_[last];
            ids_[vertex_indices_[id]] = id;
        }
        vertices_.pop_back();
        vertex_indices_.pop_back();
    }
    // Clears only the ids_ entries that were paired, so the cost follows the node count rather
    // than the grid size, and ids_ keeps its length for later appends.
    void clear_pairs() {
        for (const auto vertex_index : vertex_indices_) {
            ids_[vertex_index] = NO_ID;
        }
        vertices_.clear();
        vertex_indices_.clear();
    }

private:
    // vertices_[id] and vertex_indices_[id] describe the same node; ids_ is the reverse map over
    // all grid vertex indices.
    std::vector<VertexIndices> vertices_;
    std::vector<index_t> vertex_indices_;
    std::vector<index_t> ids_;
};

}  // namespace

// Holds the node numberings, inactive cells, border derivatives and node values of a
// ComputationGrid, and reads the grid only through the grid_ pointer.
template <index_t dimension>
class ComputationGrid<dimension>::Impl {
public:
    using Owner = ComputationGrid<dimension>;

    // Builds the node sets at once, so a new grid starts with no inactive cell, every vertex a
    // value node and every non-border vertex a computation node.
    explicit Impl(Owner& grid) : grid_(&grid) { build_initial_nodes(); }

    void rebind(Owner& grid) { grid_ = &grid; }

    // The empty check spares a hash look-up on grids without inactive cells.
    bool is_cell_active(const CellIndices& cell) const {
        return inactive_cells_.empty() || !inactive_cells_.contains(cell);
    }
    index_t nb_active_cells() const {
        // Each inactive cell counts once, since inactive_cells_ is a set.
        return grid_->nb_cells() - static_cast<index_t>(inactive_cells_.size());
    }

    void set_inactive_cells(const CellSet& cells) {
        // Cells left without a computation-node corner are inactivated in
        // turn, until no such cell remains.
        CellSet to_inactivate = cells;
        // Example: inactivating a cell can leave a neighbour whose every corner touches an
        // inactive cell or the border; the rebuild gives that neighbour no computation node, so
        // the next pass inactivates it, until a pass finds none. Each pass rebuilds both
        // numberings in time linear in grid vertices.
        while (!to_inactivate.empty()) {
            inactive_cells_.insert(to_inactivate.begin(), to_inactivate.end());
            rebuild_nodes();
            to_inactivate = active_cells_without_computation_node();
        }
        // With an empty set the loop never runs, so the border derivatives are kept as they were.
        if (!cells.empty()) {
            compute_border_derivatives();
        }
    }

    void inactivate_cells_outside_voi(const CellSet& boundary_cells) {
        // Breadth-first flood that starts from every border cell and stops at cells in
        // boundary_cells, which are never inactivated themselves; every cell reachable from the
        // grid border without crossing them is inactivated.
        std::deque<CellIndices> queue;
        for (index_t c = 0; c < grid_->nb_cells(); ++c) {
            const auto cell =
                grid_->template LightRegularGrid<dimension>::cell_indices(c);
            if (grid_->is_cell_on_border(cell)) {
                queue.push_back(cell);
            }
        }
        std::vector<bool> reached(grid_->nb_cells(), false);
        CellSet reached_cells;
        while (!queue.empty()) {
            const auto cell = queue.front();
            queue.pop_front();
            const auto index =
                grid_->template LightRegularGrid<dimension>::cell_index(cell);
            // A cell can be queued several times by different neighbours; reached drops the
            // repeats when it is popped, so each cell is expanded once.
            if (reached[index] || boundary_cells.contains(cell)) {
                continue;
            }
            // Only face neighbours are followed; previous_cell and next_cell return nothing past
            // the grid edge.
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                if (const auto previous = grid_->previous_cell(cell, axis)) {
                    queue.push_back(*previous);
                }
                if (const auto next = grid_->next_cell(cell, axis)) {
                    queue.push_back(*next);
                }
            }
            // A boundary cell is never marked, so it is skipped again each time a neighbour queues
            // it.
            reached[index] = true;
            reached_cells.insert(cell);
        }
        // Going through set_inactive_cells also inactivates cells left without a computation node
        // and recomputes the border derivatives.
        set_inactive_cells(reached_cells);
    }

    // Value nodes are vertices with an active cell around them; computation nodes are those among
    // them, off the grid border, with no inactive cell around.
    index_t nb_value_nodes() const { return value_nodes_.size(); }
    index_t nb_computation_nodes() const { return computation_nodes_.size(); }

    std::optional<index_t> value_node(const VertexIndices& vertex) const {
        return value_nodes_.id(vertex_index(vertex));
    }
    std::optional<index_t> computation_node(const VertexIndices& vertex) const {
        return computation_nodes_.id(vertex_index(vertex));
    }
    const VertexIndices& value_node_vertex(index_t id) const {
        return value_nodes_.vertex(id);
    }
    const VertexIndices& computation_node_vertex(index_t id) const {
        return computation_nodes_.vertex(id);
    }

    // A vertex without computation node is ignored. The last computation node takes the removed
    // id, so an id a caller holds for that node changes; value nodes and border derivatives are
    // left as they are.
    void remove_computation_node(const VertexIndices& vertex) {
        if (const auto id = computation_node(vertex)) {
            computation_nodes_.remove(*id);
        }
    }

    // Rebuilds the value numbering in computation-node order, so afterwards value id i and
    // computation id i name the same vertex. Border derivatives are dropped because no value node
    // without computation node remains.
    void remove_all_value_nodes_but_computation_nodes() {
        value_nodes_.clear_pairs();
        for (index_t id = 0; id < computation_nodes_.size(); ++id) {
            value_nodes_.append(computation_nodes_.vertex(id),
                                computation_nodes_.vertex_index(id));
        }
        border_derivatives_.clear();
        nb_border_derivatives_ = 0;
    }

    index_t nb_border_derivatives() const { return nb_border_derivatives_; }
    const BorderDerivatives& border_derivatives() const {
        return border_derivatives_;
    }

    // The value is stored at the vertex's index in a grid vertex attribute, not by node id, so it
    // stays with its vertex when node ids are renumbered.
    void set_node_value(index_t id, double value) {
        if (!node_values_) {
            Logger::log_info(
                "[ComputationGrid::set_node_value] No name was given for node "
                "value attribute, default name will be used.");
            bind_node_values(DEFAULT_NODE_VALUES_NAME);
        }
        // value_node_vertex throws std::out_of_range for an unknown id before anything is written.
        node_values_->set_value(grid_->vertex_index(value_node_vertex(id)),
                                value);
    }

    // Reading before any value was set or any name bound throws instead of creating the attribute.
    double get_node_value(index_t id) const {
        if (!node_values_) {
            throw OpenQuarnException{
                "[ComputationGrid::get_node_value] No node value has been set "
                "or computed on the computation grid."};
        }
        return node_values_->value(grid_->vertex_index(value_node_vertex(id)));
    }

    // find_or_create reuses the values of an existing attribute with that name; new entries
    // default to NaN, so a vertex never set reads NaN.
    void bind_node_values(absl::string_view name) {
        node_values_ =
            grid_->grid_vertex_attribute_manager()
                .template find_or_create_attribute<VariableAttribute, double>(
                    name, std::numeric_limits<double>::quiet_NaN(),
                    AttributeProperties{false, true, true});
    }
    bool node_values_are_set() const { return node_values_ != nullptr; }
    absl::string_view node_values_name() const {
        // Asserted, not checked: callers must test node_values_are_set first.
        QUARN_ASSERT(node_values_);
        return node_values_->name();
    }

    // True when an active cell has a corner at or below the isovalue and a corner at or above it.
    // Example: corners 1, 2, 5 with isovalue 3 gives true at the corner 5; corners 1, 2 with
    // isovalue 3 gives false. A NaN corner fails both comparisons and never counts.
    bool isovalue_goes_through_cell(const CellIndices& cell,
                                    double isovalue) const {
        QUARN_ASSERT(node_values_);
        if (!is_cell_active(cell)) {
            return false;
        }
        bool some_below{false};
        bool some_above{false};
        for (const auto& corner : grid_->cell_vertices(cell)) {
            const auto value = node_values_->value(grid_->vertex_index(corner));
            some_below = some_below || isovalue >= value;
            some_above = some_above || isovalue <= value;
            if (some_below && some_above) {
                return true;
            }
        }
        return false;
    }

private:
    // The lattice numbering, whatever a derived grid does with the virtual
    // one.
    index_t vertex_index(const VertexIndices& vertex) const {
        return grid_->template Grid<dimension>::vertex_index(vertex);
    }

    void build_initial_nodes() {
        const auto nb_vertices = grid_->nb_grid_vertices();
        value_nodes_.reset(nb_vertices, nb_vertices);
        // For a fresh grid these reservations are exact: every vertex is a value node and the
        // interior ones are computation nodes.
        computation_nodes_.reset(nb_vertices,
                                 nb_vertices - grid_->nb_vertices_on_borders());
        for (index_t v = 0; v < nb_vertices; ++v) {
            const auto vertex =
                grid_->template Grid<dimension>::vertex_indices(v);
            // Border vertices get a value node but no computation node.
            if (!grid_->is_grid_vertex_on_border(vertex)) {
                computation_nodes_.append(vertex, v);
            }
            value_nodes_.append(vertex, v);
        }
        // Border value nodes are every value node without computation node, here the grid border
        // vertices.
        compute_border_derivatives();
    }

    void rebuild_nodes() {
        const auto nb_vertices = grid_->nb_grid_vertices();
        const auto nb_inactive = static_cast<index_t>(inactive_cells_.size());
        const auto nb_interior = nb_vertices - grid_->nb_vertices_on_borders();
        // Reservation estimates only; the comparisons keep the subtraction from going below zero,
        // so 16 vertices with 20 inactive cells reserve 0.
        value_nodes_.reset(nb_vertices, nb_vertices > nb_inactive
                                            ? nb_vertices - nb_inactive
                                            : 0);
        computation_nodes_.reset(nb_vertices, nb_interior > nb_inactive
                                                  ? nb_interior - nb_inactive
                                                  : 0);
        for (index_t v = 0; v < nb_vertices; ++v) {
            const auto vertex =
                grid_->template Grid<dimension>::vertex_indices(v);
            bool some_active{false};
            bool some_inactive{false};
            // A vertex needs one active cell around it to be a value node. Example: in 2D, an
            // interior vertex with one of its four cells inactive stays a value node but loses its
            // computation node.
            for (const auto& cell : grid_->cells_around(vertex)) {
                if (is_cell_active(cell)) {
                    some_active = true;
                } else {
                    some_inactive = true;
                }
            }
            if (!some_active) {
                continue;
            }
            value_nodes_.append(vertex, v);
            if (!some_inactive && !grid_->is_grid_vertex_on_border(vertex)) {
                computation_nodes_.append(vertex, v);
            }
        }
    }

    // Cells with no computation-node corner carry no unknown, so set_inactive_cells inactivates
    // them in its next pass.
    CellSet active_cells_without_computation_node() const {
        CellSet result;
        for (index_t c = 0; c < grid_->nb_cells(); ++c) {
            const auto cell =
                grid_->template LightRegularGrid<dimension>::cell_indices(c);
            if (!is_cell_active(cell)) {
                continue;
            }
            bool has_computation_node{false};
            for (const auto& corner : grid_->cell_vertices(cell)) {
                if (computation_node(corner)) {
                    has_computation_node = true;
                    break;
                }
            }
            if (!has_computation_node) {
                result.insert(cell);
            }
        }
        return result;
    }

    // One stencil end: the vertex moved by sign x direction, axis by axis.
    std::optional<VertexIndices> stencil_end(
        const VertexIndices& vertex,
        const std::array<signed_index_t, dimension>& direction,
        signed_index_t sign) const {
        // Steps one vertex per non-zero component of the direction; once a step leaves the grid,
        // end is empty and the loop stops. Example: direction (1, -1) with sign -1 moves to the
        // previous vertex along axis 0, then the next along axis 1.
        std::optional<VertexIndices> end{vertex};
        for (local_index_t axis = 0; axis < dimension && end; ++axis) {
            const auto step = sign * direction[axis];
            if (step > 0) {
                end = grid_->next_vertex(*end, axis);
            } else if (step < 0) {
                end = grid_->previous_vertex(*end, axis);
            }
        }
        return end;
    }

    void compute_border_derivatives() {
        border_derivatives_.clear();
        nb_border_derivatives_ = 0;
        constexpr auto nb_directions =
            internal::nb_derivative_directions<dimension>();
        // Only value nodes without computation node get derivatives: those on the grid border or
        // next to an inactive cell.
        for (index_t id = 0; id < value_nodes_.size(); ++id) {
            const auto& vertex = value_nodes_.vertex(id);
            if (computation_node(vertex)) {
                continue;
            }
            std::vector<index_t> directions;
            for (local_index_t d = 0; d < nb_directions; ++d) {
                const auto& direction =
                    internal::derivative_direction<dimension>(d);
                const auto before = stencil_end(vertex, direction, -1);
                const auto after = stencil_end(vertex, direction, 1);
                // A direction counts only when both ends of the centred stencil exist and are
                // value nodes. Example: on the first vertex layer along x, any direction with a
                // non-zero x component fails, since one end steps back past the grid edge.
                if (before && after && value_node(*before) &&
                    value_node(*after)) {
                    directions.push_back(d);
                }
            }
            if (!directions.empty()) {
                // nb_border_derivatives_ counts directions, not nodes; a node with no usable
                // direction gets no map entry.
                nb_border_derivatives_ +=
                    static_cast<index_t>(directions.size());
                border_derivatives_.emplace(id, std::move(directions));
            }
        }
    }

    // Points to the owning grid; rebind repoints it after a move.
    Owner* grid_;
    // Cells are only ever added; no call in this file reactivates a cell.
    CellSet inactive_cells_;
    NodeNumbering<dimension> value_nodes_;
    NodeNumbering<dimension> computation_nodes_;
    BorderDerivatives border_derivatives_;
    index_t nb_border_derivatives_{0};
    // Empty until a name is bound or the first set_node_value; node_values_are_set reports whether
    // it is set.
    std::shared_ptr<VariableAttribute<double>> node_values_;
};

// The base is built before impl_, so Impl's constructor can already read the grid's size and
// borders.
template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(LightRegularGrid<dimension>&& grid)
    : LightRegularGrid<dimension>{std::move(grid)},
      impl_{std::make_unique<Impl>(*this)} {}

template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(
    const Point<dimension>& origin,
    const std::array<index_t, dimension>& cells_number,
    const std::array<double, dimension>& cells_length)
    : LightRegularGrid<dimension>{origin, cells_number, cells_length},
      impl_{std::make_unique<Impl>(*this)} {}

// The implementation refers to its grid: a moved grid gets a fresh one with
// the same state.
template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(ComputationGrid&& other) noexcept
    : LightRegularGrid<dimension>{std::move(other)},
      impl_{std::move(other.impl_)} {
    // Impl reaches the grid only through its pointer, so it must point at this object; the
    // moved-from grid keeps a null impl_.
    impl_->rebind(*this);
}

// Defaulted here, where Impl is complete, as destroying a std::unique_ptr of it requires.
template <index_t dimension>
ComputationGrid<dimension>::~ComputationGrid() = default;

template <index_t dimension>
void ComputationGrid<dimension>::set_inactive_cells(const CellSet& cells) {
    impl_->set_inactive_cells(cells);
    // node_sets_changed runs after the node sets change; an empty set changes nothing and skips
    // it.
    if (!cells.empty()) {
        node_sets_changed();
    }
}

template <index_t dimension>
void ComputationGrid<dimension>::inactivate_cells_outside_voi(
    const CellSet& cells) {
    impl_->inactivate_cells_outside_voi(cells);
    // Called even when the flood reaches no cell.
    node_sets_changed();
}

template <index_t dimension>
bool ComputationGrid<dimension>::is_cell_active(const CellIndices& cell) const {
    return impl_->is_cell_active(cell);
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_active_cells() const {
    return impl_->nb_active_cells();
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_value_nodes() const {
    return impl_->nb_value_nodes();
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_computation_nodes() const {
    return impl_->nb_computation_nodes();
}

template <index_t dimension>
std::optional<index_t>
ComputationGrid<dimension>::value_node_from_grid_vertex_indices(
    const VertexIndices& vertex) const {
    return impl_->value_node(vertex);
}

template <index_t dimension>
std::optional<index_t>
ComputationGrid<dimension>::computation_node_from_grid_vertex_indices(
    const VertexIndices& vertex) const {
    return impl_->computation_node(vertex);
}

template <index_t dimension>
const typename ComputationGrid<dimension>::VertexIndices&
ComputationGrid<dimension>::grid_vertex_indices_from_value_node(
    index_t id) const {
    return impl_->value_node_vertex(id);
}

template <index_t dimension>
const typename ComputationGrid<dimension>::VertexIndices&
ComputationGrid<dimension>::grid_vertex_indices_from_computation_node(
    index_t id) const {
    return impl_->computation_node_vertex(id);
}

template <index_t dimension>
void ComputationGrid<dimension>::remove_computation_node(
    const VertexIndices& vertex) {
    impl_->remove_computation_node(vertex);
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_border_derivatives() const {
    return impl_->nb_border_derivatives();
}

template <index_t dimension>
const typename ComputationGrid<dimension>::BorderDerivatives&
ComputationGrid<dimension>::border_value_nodes_derivatives() const {
    return impl_->border_derivatives();
}

template <index_t dimension>
void ComputationGrid<
    dimension>::remove_all_value_nodes_but_computation_nodes() {
    impl_->remove_all_value_nodes_but_computation_nodes();
    node_sets_changed();
}

template <index_t dimension>
void ComputationGrid<dimension>::node_sets_changed() {}

template <index_t dimension>
void ComputationGrid<dimension>::set_node_value(index_t id, double value) {
    // The id is a value-node id, not a computation-node id.
    impl_->set_node_value(id, value);
}

template <index_t dimension>
double ComputationGrid<dimension>::get_node_value(index_t id) const {
    return impl_->get_node_value(id);
}

template <index_t dimension>
void ComputationGrid<dimension>::set_node_values_attribute_name(
    absl::string_view name) {
    impl_->bind_node_values(name);
}

template <index_t dimension>
absl::string_view ComputationGrid<dimension>::node_values_attribute_name()
    const {
    return impl_->node_values_name();
}

template <index_t dimension>
bool ComputationGrid<dimension>::node_values_are_set() const {
    return impl_->node_values_are_set();
}

template <index_t dimension>
bool ComputationGrid<dimension>::isovalue_goes_through_cell(
    const CellIndices& cell, double isovalue) const {
    return impl_->isovalue_goes_through_cell(cell, isovalue);
}

// The members defined in this file are compiled for the 2D and 3D grids only.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API ComputationGrid<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API ComputationGrid<3>;

}  // namespace quarn
