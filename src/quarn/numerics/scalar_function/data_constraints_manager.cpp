// SPDX-License-Identifier: MIT
// Statistics of the abstract data-constraints interface.
#include "quarn/numerics/scalar_function/data_constraints_manager.hpp"

#include <algorithm>

namespace quarn {

template <index_t dimension>
DataConstraintsManager<dimension>::DataConstraintsManager() = default;
template <index_t dimension>
DataConstraintsManager<dimension>::~DataConstraintsManager() = default;
template <index_t dimension>
DataConstraintsManager<dimension>::DataConstraintsManager(
    const DataConstraintsManager&) = default;
template <index_t dimension>
DataConstraintsManager<dimension>& DataConstraintsManager<dimension>::operator=(
    const DataConstraintsManager&) = default;

// Sums data_point_value over all nb_data_points points and divides by the count; with no points
// this computes 0.0 / 0.0, which gives NaN.
template <index_t dimension>
double DataConstraintsManager<dimension>::data_points_mean_value() const {
    const auto nb_points = nb_data_points();
    double sum{0.};
    for (index_t p = 0; p < nb_points; ++p) {
        sum += data_point_value(p);
    }
    return sum / static_cast<double>(nb_points);
}

template <index_t dimension>
double DataConstraintsManager<dimension>::data_points_max_weight() const {
    // Starting from 0 means negative weights never raise the result, and no points at all gives 0.
    double result{0.};
    for (index_t p = 0; p < nb_data_points(); ++p) {
        // std::max keeps the running value when the weight is NaN.
        result = std::max(result, data_point_weight(p));
    }
    return result;
}

// Only dimensions 2 and 3 are instantiated.
template class QUARN_NUMERICS_SCALAR_FUNCTION_API DataConstraintsManager<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API DataConstraintsManager<3>;

}  // namespace quarn
