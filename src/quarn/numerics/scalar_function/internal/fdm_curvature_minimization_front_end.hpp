// SPDX-License-Identifier: MIT
// The implementation of the plain front end: central second differences at
// the computation nodes and border derivatives, no additional rows.
#pragma once

#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

namespace quarn {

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
    index_t add_additional_derivatives_matrix_contribution(
        index_t row) override {
        return row;
    }

    index_t nb_additional_derivatives() const override { return 0; }

    bool has_plain_curvature_rows() const override { return true; }

    // node weight x (u(v - d) - 2 u(v) + u(v + d)) / |d|^2, d the direction
    // scaled by the cell lengths.
    void add_derivative_matrix_contribution(
        index_t row,
        const typename Base::VertexIndices& vertex,
        local_index_t derivative) override {
        const auto& direction =
            internal::derivative_direction<dimension>(derivative);
        static constexpr double STENCIL[3] = {1., -2., 1.};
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
            this->add_matrix_coefficient(
                row, node,
                STENCIL[s] * this->node_weight() *
                    this->derivative_contribution(derivative));
        }
    }
};

}  // namespace quarn
