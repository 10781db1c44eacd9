// SPDX-License-Identifier: MIT
// Row builders of the cut-grid front end. A stencil step from vertex v to w
// is read in a cell holding both, in the duplicate of that cell on v's side;
// a ghost node's stencil in the ghost node's own duplicate. Node ids come
// from the caller's grid, so each is checked before it reaches the solver.
#include "quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp"

#include <absl/container/inlined_vector.h>

#include <quarn/basic/logger.hpp>
#include <quarn/mesh/grid_shape_functions.hpp>
#include <quarn/numerics/scalar_function/internal/cut_grid_fdm_curvature_minimization_front_end.hpp>

#include "stencil_cells.hpp"

namespace quarn {
namespace {

// These are the second-difference weights for the backward, centre and forward nodes: f(v-h) - 2
// f(v) + f(v+h).
constexpr double STENCIL[3] = {1., -2., 1.};

}  // namespace

// cut_grid_ keeps a reference to grid, so the grid must outlive this object.
template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::Impl::Impl(
    CutGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints)
    : Base{grid, constraints}, cut_grid_(grid) {}

template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::Impl::~Impl() = default;

// Every node id placed in the matrix passes through here. An id at or beyond the solver's variable
// count throws instead of writing outside the system.
template <index_t dimension>
index_t CutGridFDMCurvatureMinimization<dimension>::Impl::checked_node(
    index_t node) const {
    const auto nb_variables = this->solver().nb_variables();
    if (node >= nb_variables) {
        throw OpenQuarnException{
            "[CutGridFDMCurvatureMinimization] The cut grid gave the node id ",
            node, ", beyond its ", nb_variables,
            " value and ghost nodes counted when the computation was set up."};
    }
    return node;
}

// Writes the three coefficients of one second-derivative row at a grid vertex. s = 0, 1, 2 maps to
// offsets -direction, none and +direction, and each coefficient is STENCIL[s] times node_weight
// times the direction's contribution.
template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::Impl::
    add_derivative_matrix_contribution(index_t row,
                                       const VertexIndices& vertex,
                                       local_index_t derivative) {
    const auto& direction =
        internal::derivative_direction<dimension>(derivative);
    for (signed_index_t s = 0; s < 3; ++s) {
        index_t node;
        if (s == 1) {
            // The duplicate holding v's own node gives v's own node: read it
            // from the grid, which also works on the high border where the
            // cell whose low corner is v does not exist.
            node =
                cut_grid_.value_node_from_grid_vertex_indices(vertex).value();
        } else {
            typename CutGrid<dimension>::Direction offset;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                offset[axis] = (s - 1) * direction[axis];
            }
            // .value() throws if the step leaves the grid, so this row may be built only for
            // vertices that have both neighbours in this direction.
            const auto neighbour = internal::stencil_neighbour<dimension>(
                                       cut_grid_, vertex, offset)
                                       .value();
            // Taking the duplicate of v's own corner in the step cell reads the neighbour's node
            // on v's side of a cut.
            const auto cell = step_cell(vertex, offset);
            const auto duplicate = cut_grid_.cell_vertex_duplicate(
                cell, cut_grid_.cell_local_vertex(cell, vertex));
            node = cut_grid_
                       .cell_duplicate_value_node(
                           cell, cut_grid_.cell_local_vertex(cell, neighbour),
                           duplicate)
                       .value();
        }
        this->add_matrix_coefficient(
            row, checked_node(node),
            STENCIL[s] * this->node_weight() *
                this->derivative_contribution(derivative));
    }
}

// Returns the first active cell among those holding both v and v + offset. If none is active, it
// falls back to the first candidate.
template <index_t dimension>
typename CutGridFDMCurvatureMinimization<dimension>::Impl::CellIndices
CutGridFDMCurvatureMinimization<dimension>::Impl::step_cell(
    const VertexIndices& vertex,
    const typename CutGrid<dimension>::Direction& offset) const {
    const auto cells = internal::cells_holding_stencil_step<dimension>(
        cut_grid_, vertex, offset);
    for (const auto& candidate : cells) {
        if (cut_grid_.is_cell_active(candidate)) {
            return candidate;
        }
    }
    return cells.front();
}

template <index_t dimension>
bool CutGridFDMCurvatureMinimization<dimension>::Impl::has_cut_cell_around(
    const VertexIndices& vertex) const {
    // The cache is built on the first call and never rebuilt, so cells that become cut afterwards
    // are not seen.
    if (is_near_cut_.empty()) {
        // The corners of the cut cells, marked once.
        is_near_cut_.assign(cut_grid_.nb_grid_vertices(), 0);
        for (index_t c = 0; c < cut_grid_.nb_cells(); ++c) {
            const auto cell =
                cut_grid_.LightRegularGrid<dimension>::cell_indices(c);
            if (!cut_grid_.is_cell_cut(cell)) {
                continue;
            }
            for (local_index_t k = 0; k < cut_grid_.nb_cell_vertices(); ++k) {
                is_near_cut_[cut_grid_.cell_vertex_index(cell, k)] = 1;
            }
        }
    }
    return is_near_cut_[cut_grid_.vertex_index(vertex)] != 0;
}

// A row is plain unless its backward or forward step is read in a cut cell.
template <index_t dimension>
bool CutGridFDMCurvatureMinimization<dimension>::Impl::is_plain_curvature_row(
    const VertexIndices& vertex, local_index_t derivative) const {
    // The cells a step is read in hold the vertex as a corner: away from
    // the cuts, every row is plain.
    if (!has_cut_cell_around(vertex)) {
        return true;
    }
    const auto& direction =
        internal::derivative_direction<dimension>(derivative);
    for (const signed_index_t sign : {-1, 1}) {
        typename CutGrid<dimension>::Direction offset;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            offset[axis] = sign * direction[axis];
        }
        if (cut_grid_.is_cell_cut(step_cell(vertex, offset))) {
            return false;
        }
    }
    return true;
}

// Adds one row for each pair of ghost and kept direction, starting at row, and returns the next
// free row. The row count therefore equals nb_additional_derivatives, and both walk the same map.
template <index_t dimension>
index_t CutGridFDMCurvatureMinimization<dimension>::Impl::
    add_additional_derivatives_matrix_contribution(index_t row) {
    for (const auto& entry : cut_grid_.ghost_nodes_derivatives()) {
        const auto ghost = entry.first;
        for (const auto d : entry.second) {
            const auto derivative = static_cast<local_index_t>(d);
            const auto& direction =
                internal::derivative_direction<dimension>(derivative);
            // s = 1 yields the ghost's own id, and s = 0 and s = 2 yield its neighbours.
            for (local_index_t s = 0; s < 3; ++s) {
                const auto node =
                    cut_grid_.value_node_surrounding_ghost_node_id(
                        ghost, direction, s);
                if (!node) {
                    throw OpenQuarnException{
                        "Could not find value node for surrounding node ", s,
                        " of ghost node ", ghost};
                }
                this->add_matrix_coefficient(
                    row, checked_node(*node),
                    STENCIL[s] * this->node_weight() *
                        this->derivative_contribution(derivative));
            }
            ++row;
        }
    }
    return row;
}

template <index_t dimension>
index_t CutGridFDMCurvatureMinimization<
    dimension>::Impl::nb_additional_derivatives() const {
    index_t count{0};
    // This sum must match the rows that add_additional_derivatives_matrix_contribution consumes,
    // since both read the same map.
    for (const auto& entry : cut_grid_.ghost_nodes_derivatives()) {
        count += static_cast<index_t>(entry.second.size());
    }
    return count;
}

// Interpolates the data point in each given cell, using that cell's first duplicate containing the
// point. Cells with no such duplicate, or whose duplicate lacks a corner node, are skipped. It
// returns false with the row untouched if no cell remains.
template <index_t dimension>
bool CutGridFDMCurvatureMinimization<dimension>::Impl::
    add_data_matrix_contribution(index_t data_point,
                                 absl::Span<const CellIndices> cells,
                                 index_t row) {
    constexpr auto NB_CORNERS = 1u << dimension;
    const auto& position =
        this->data_constraints().data_point_position(data_point);
    // The corner nodes of the first duplicate holding the point, per cell.
    struct CellNodes {
        CellIndices cell;
        std::array<index_t, NB_CORNERS> nodes;
    };
    // A point lies in at most 2^dimension cells, which happens when it sits on a vertex, so this
    // capacity covers every case without allocating.
    absl::InlinedVector<CellNodes, NB_CORNERS> found;
    for (const auto& cell : cells) {
        const auto duplicates =
            cut_grid_.cell_duplicates_containing_point(cell, position);
        if (duplicates.empty()) {
            continue;
        }
        CellNodes cell_nodes{cell, {}};
        bool is_complete{true};
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            const auto node = cut_grid_.cell_duplicate_value_node(
                cell, corner, duplicates.front());
            if (!node) {
                is_complete = false;
                break;
            }
            cell_nodes.nodes[corner] = checked_node(*node);
        }
        if (!is_complete) {
            Logger::log_warn(
                "[CutGridFDMCurvatureMinimization::Constraints] The duplicate "
                "holding data point ",
                position.string(),
                " lacks a corner node: that cell is left out of its data row.");
            continue;
        }
        found.push_back(cell_nodes);
    }
    if (found.empty()) {
        return false;
    }
    const auto point = cut_grid_.grid_coordinate_system().coordinates(position);
    // The weight is shared evenly among the contributing cells. A point of weight 1 on a face
    // shared by two cells gives 0.5 to each, so the row equals the average of the two
    // interpolations.
    const auto weight = this->data_constraints().data_point_weight(data_point) /
                        static_cast<double>(found.size());
    for (const auto& cell_nodes : found) {
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            this->add_matrix_coefficient(row, cell_nodes.nodes[corner],
                                         shape_function_value<dimension>(
                                             cell_nodes.cell, corner, point) *
                                             weight);
        }
    }
    return true;
}

// Builds a wider row on the 2^dimension cells around the vertex nearest the point, scaled by
// ENLARGED_DATA_WEIGHT_RATIO. It returns false and writes nothing whenever one of the checks below
// fails.
template <index_t dimension>
bool CutGridFDMCurvatureMinimization<
    dimension>::Impl::add_enlarged_data_matrix_contribution(index_t data_point,
                                                            index_t row) {
    constexpr auto NB_CORNERS = 1u << dimension;
    const auto& position =
        this->data_constraints().data_point_position(data_point);
    const auto point_cells = cut_grid_.cells(position);
    if (point_cells.empty()) {
        return false;
    }
    // Without a duplicate holding the point, its side is unknown: no
    // enlarged row.
    const auto duplicates =
        cut_grid_.cell_duplicates_containing_point(point_cells[0], position);
    if (duplicates.empty()) {
        return false;
    }
    const auto vertex = cut_grid_.closest_vertex(position);
    // Round-off may put the nearest vertex off the first cell: no side to
    // compare with, no enlarged row.
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        if (vertex[axis] < point_cells[0][axis] ||
            vertex[axis] > point_cells[0][axis] + 1) {
            return false;
        }
    }
    // The row is built only when the point's duplicate is the one holding the nearest vertex, so
    // the point and the vertex lie on the same side of a cut.
    if (duplicates.front() !=
        cut_grid_.cell_vertex_duplicate(
            point_cells[0],
            cut_grid_.cell_local_vertex(point_cells[0], vertex))) {
        return false;
    }
    const auto cells = cut_grid_.cells_around(vertex);
    // A vertex on the grid border has fewer surrounding cells and gets no enlarged row.
    if (cells.size() != NB_CORNERS) {
        return false;
    }
    for (const auto& cell : cells) {
        if (!cut_grid_.is_cell_active(cell)) {
            return false;
        }
    }
    std::array<index_t, NB_CORNERS> nodes;
    // Entry k takes corner k of cells[k], read in the duplicate that holds the shared vertex.
    for (local_index_t k = 0; k < NB_CORNERS; ++k) {
        const auto& cell = cells[k];
        const auto duplicate = cut_grid_.cell_vertex_duplicate(
            cell, cut_grid_.cell_local_vertex(cell, vertex));
        const auto node =
            cut_grid_.cell_duplicate_value_node(cell, k, duplicate);
        if (!node) {
            return false;
        }
        nodes[k] = checked_node(*node);
    }
    const auto local = this->enlarged_cell_local_coords(
        cut_grid_.grid_coordinate_system().coordinates(position), vertex);
    const auto weight = this->data_constraints().data_point_weight(data_point) *
                        Base::ENLARGED_DATA_WEIGHT_RATIO;
    for (local_index_t k = 0; k < NB_CORNERS; ++k) {
        this->add_matrix_coefficient(
            row, nodes[k],
            weight * this->enlarged_shape_function_value(k, local));
    }
    return true;
}

template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::CutGridFDMCurvatureMinimization(
    CutGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints)
    : impl_{std::make_unique<Impl>(grid, constraints)} {}

template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::CutGridFDMCurvatureMinimization(
    CutGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints,
    const Options& options)
    : impl_{std::make_unique<Impl>(grid, constraints)} {
    // The options are applied right after construction, which is the same as calling set_options.
    impl_->set_options(options);
}

// The destructor is defined here, where Impl is a complete type.
template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::~CutGridFDMCurvatureMinimization() =
    default;

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::set_options(
    const Options& options) {
    impl_->set_options(options);
}

template <index_t dimension>
const typename CutGridFDMCurvatureMinimization<dimension>::Options&
CutGridFDMCurvatureMinimization<dimension>::options() const {
    return impl_->options();
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<
    dimension>::use_scalar_function_preconditioning(absl::string_view name) {
    impl_->use_scalar_function_preconditioning(name);
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::add_boundary_value_condition(
    double value) {
    impl_->add_boundary_value_condition(value);
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::compute_scalar_function(
    absl::string_view name) {
    impl_->compute_scalar_function(name);
}

template <index_t dimension>
const typename CutGridFDMCurvatureMinimization<dimension>::Summary&
CutGridFDMCurvatureMinimization<dimension>::summary() const {
    return impl_->summary();
}

// Also instantiates the nested Impl, exported for the tests that inspect it.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API
    CutGridFDMCurvatureMinimization<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API
    CutGridFDMCurvatureMinimization<3>;

}  // namespace quarn
