// SPDX-License-Identifier: MIT
// The implementation of the cut-grid front end: the five row builders of the
// shared assembly, reading every node in the right duplicate of a cut cell.
#pragma once

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>

namespace quarn {

template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API
    CutGridFDMCurvatureMinimization<dimension>::Impl
    : public internal::FDMCurvatureMinimizationImpl<dimension> {
    using Base = internal::FDMCurvatureMinimizationImpl<dimension>;

public:
    using typename Base::CellIndices;
    using typename Base::VertexIndices;

    Impl(CutGrid<dimension>& grid,
         const DataConstraintsManager<dimension>& constraints);
    ~Impl() override;

protected:
    const CutGrid<dimension>& cut_grid() const { return cut_grid_; }

    /// One row per listed direction of each ghost node.
    index_t add_additional_derivatives_matrix_contribution(
        index_t row) override;
    /// Each step of the stencil is read in the duplicate on the vertex's side
    /// of a cell holding both ends.
    void add_derivative_matrix_contribution(index_t row,
                                            const VertexIndices& vertex,
                                            local_index_t derivative) override;
    index_t nb_additional_derivatives() const override;
    /// Where both steps of the stencil are read in uncut cells.
    bool is_plain_curvature_row(const VertexIndices& vertex,
                                local_index_t derivative) const override;

private:
    /// Interpolation in the first duplicate holding the point, over the
    /// point's active cells; cells whose duplicate lacks a corner node are
    /// left out.
    bool add_data_matrix_contribution(index_t data_point,
                                      absl::Span<const CellIndices> cells,
                                      index_t row) override;
    /// Only where the point and its nearest vertex are on one side of any
    /// cut of the point's first cell.
    bool add_enlarged_data_matrix_contribution(index_t data_point,
                                               index_t row) override;
    /// The node id handed by the grid, checked against the unknowns.
    index_t checked_node(index_t node) const;
    /// The cell a stencil step from the vertex is read in: the first active
    /// one holding both ends, the first one if none is active.
    CellIndices step_cell(
        const VertexIndices& vertex,
        const typename CutGrid<dimension>::Direction& offset) const;
    /// Whether a cell with the vertex as a corner is cut, from flags of the
    /// vertices taken once.
    bool has_cut_cell_around(const VertexIndices& vertex) const;

    CutGrid<dimension>& cut_grid_;
    mutable std::vector<char> is_near_cut_;
};

}  // namespace quarn
