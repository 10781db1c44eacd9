// SPDX-License-Identifier: MIT
// The plain front end, forwarding to its implementation.
#include "quarn/numerics/scalar_function/fdm_curvature_minimization.hpp"

#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_front_end.hpp>

namespace quarn {

// Builds the implementation with default options. The Impl constructor throws when there are no
// data points, or when there are fewer data points plus curvature equations than value nodes.
template <index_t dimension>
FDMCurvatureMinimization<dimension>::FDMCurvatureMinimization(
    ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints)
    : impl_{std::make_unique<Impl>(grid, constraints)} {}

// The options go through Impl::set_options, so they are validated just as with a later set_options
// call. A full-Hessian request that the implementation does not support throws here.
template <index_t dimension>
FDMCurvatureMinimization<dimension>::FDMCurvatureMinimization(
    ComputationGrid<dimension>& grid,
    const DataConstraintsManager<dimension>& constraints,
    const Options& options)
    : impl_{std::make_unique<Impl>(grid, constraints)} {
    impl_->set_options(options);
}

// Defaulted in this file, where Impl is a complete type, because destroying the
// std::unique_ptr<Impl> needs its definition.
template <index_t dimension>
FDMCurvatureMinimization<dimension>::~FDMCurvatureMinimization() = default;

// Throws once compute_scalar_function has been called, because options cannot change after the
// computation has started.
template <index_t dimension>
void FDMCurvatureMinimization<dimension>::set_options(const Options& options) {
    impl_->set_options(options);
}

template <index_t dimension>
const typename FDMCurvatureMinimization<dimension>::Options&
FDMCurvatureMinimization<dimension>::options() const {
    return impl_->options();
}

template <index_t dimension>
void FDMCurvatureMinimization<dimension>::use_scalar_function_preconditioning(
    absl::string_view name) {
    impl_->use_scalar_function_preconditioning(name);
}

template <index_t dimension>
void FDMCurvatureMinimization<dimension>::compute_scalar_function(
    absl::string_view name) {
    impl_->compute_scalar_function(name);
}

template <index_t dimension>
const typename FDMCurvatureMinimization<dimension>::Summary&
FDMCurvatureMinimization<dimension>::summary() const {
    return impl_->summary();
}

// Only dimensions 2 and 3 are instantiated, so other dimensions have no definitions to link
// against.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimization<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API FDMCurvatureMinimization<3>;

}  // namespace quarn
