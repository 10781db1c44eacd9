// SPDX-License-Identifier: MIT
// The implementation of the plain front end: central second differences at
// the computation nodes and border derivatives, no additional rows.
#pragma once

#include <cmath>

#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

namespace quarn {

// The plain front end: every curvature row is the central second difference over the grid's own
// value nodes, so has_plain_curvature_rows() lets the multilevel solve build them straight from
// the grid, and the only additional rows are the full Hessian's mixed ones.
template <index_t dimension>
class FDMCurvatureMinimization<dimension>::Impl
    : public internal::FDMCurvatureMinimizationImpl<dimension> {
    using Base = internal::FDMCurvatureMinimizationImpl<dimension>;

public:
    Impl(ComputationGrid<dimension>& grid,
         const DataConstraintsManager<dimension>& constraints)
        : Base{grid, constraints} {}
    ~Impl() override = default;

protected:
    // The full Hessian's mixed rows at the computation nodes, one per pair
    // of axes a < b: node weight x sqrt(2) x (u(+a+b) - u(+a-b) - u(-a+b) +
    // u(-a-b)) / (4 h_a h_b). Nothing under the directional operator.
    index_t add_additional_derivatives_matrix_contribution(
        index_t row) override {
        // Under the directional operator nothing is written and the row comes back unchanged,
        // matching the zero of nb_additional_derivatives().
        if (!this->uses_full_hessian()) {
            return row;
        }
        const auto& grid = this->grid();
        for (index_t node = 0; node < this->nb_computation_nodes(); ++node) {
            const auto vertex =
                grid.grid_vertex_indices_from_computation_node(node);
            for (local_index_t a = 0; a < dimension; ++a) {
                for (local_index_t b = a + 1; b < dimension; ++b) {
                    // The sqrt(2) stands for the two equal mixed entries of the Hessian in one
                    // row; with unit cells and node weight 1 the scale is sqrt(2) / 4, about
                    // 0.354.
                    const auto scale = this->node_weight() * std::sqrt(2.) /
                                       (4. * grid.cell_length_in_direction(a) *
                                        grid.cell_length_in_direction(b));
                    // Bit 0 of corner gives the sign along a and bit 1 the sign along b, so
                    // corners 0 and 3 get +scale, and corners 1 and 2 get -scale.
                    for (local_index_t corner = 0; corner < 4; ++corner) {
                        const signed_index_t sa = (corner & 1u) ? 1 : -1;
                        const signed_index_t sb = (corner & 2u) ? 1 : -1;
                        auto stencil_vertex = vertex;
                        stencil_vertex[a] += static_cast<index_t>(sa);
                        stencil_vertex[b] += static_cast<index_t>(sb);
                        // value() expects every diagonal neighbour of a computation node to be a
                        // value node.
                        const auto stencil_node =
                            grid.value_node_from_grid_vertex_indices(
                                    stencil_vertex)
                                .value();
                        this->add_matrix_coefficient(row, stencil_node,
                                                     sa * sb * scale);
                    }
                    // Rows run node by node, then over the pairs in order: (0,1) in 2D; (0,1),
                    // (0,2), (1,2) in 3D.
                    ++row;
                }
            }
        }
        return row;
    }

    index_t nb_additional_derivatives() const override {
        // Must equal the rows written above: one per node in 2D, three in 3D.
        return this->uses_full_hessian() ? this->nb_computation_nodes() *
                                               dimension * (dimension - 1) / 2
                                         : 0;
    }

    bool has_plain_curvature_rows() const override { return true; }

    bool supports_full_hessian() const override { return true; }

    // node weight x (u(v - d) - 2 u(v) + u(v + d)) / |d|^2, d the direction
    // scaled by the cell lengths.
    void add_derivative_matrix_contribution(
        index_t row,
        const typename Base::VertexIndices& vertex,
        local_index_t derivative) override {
        const auto& direction =
            internal::derivative_direction<dimension>(derivative);
        static constexpr double STENCIL[3] = {1., -2., 1.};
        // s = 0, 1, 2 steps -1, 0, +1 along the direction: at vertex (4,5) along (1,1) the nodes
        // are (3,4), (4,5) and (5,6), weighted 1, -2, 1.
        for (signed_index_t s = 0; s < 3; ++s) {
            auto stencil_vertex = vertex;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                stencil_vertex[axis] +=
                    static_cast<index_t>((s - 1) * direction[axis]);
            }
            const auto node =
                this->grid()
                    .value_node_from_grid_vertex_indices(stencil_vertex)
                    .value();
            // Under the full Hessian the diagonal directions give 0 here, so their rows are still
            // written but hold only zero coefficients.
            this->add_matrix_coefficient(
                row, node,
                STENCIL[s] * this->node_weight() *
                    this->derivative_contribution(derivative));
        }
    }
};

}  // namespace quarn
