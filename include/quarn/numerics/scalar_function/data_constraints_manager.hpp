// SPDX-License-Identifier: MIT
// The data points a scalar field is fitted to, read through an abstract
// interface so that a caller can feed points from any store.
#pragma once

#include <quarn/geometry/point.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

namespace quarn {

/// Data point ids are 0 ... nb_data_points() - 1; ids are not checked.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API DataConstraintsManager {
public:
    virtual ~DataConstraintsManager();
    /// Copies nothing: the interface has no data.
    DataConstraintsManager(const DataConstraintsManager&);
    DataConstraintsManager& operator=(const DataConstraintsManager&);

    virtual index_t nb_data_points() const = 0;
    /// Mean of the values; NaN without points.
    virtual double data_points_mean_value() const;
    /// Largest weight, at least 0 (NaN weights are passed over).
    virtual double data_points_max_weight() const;
    virtual const Point<dimension>& data_point_position(index_t id) const = 0;
    virtual double data_point_value(index_t id) const = 0;
    virtual double data_point_weight(index_t id) const = 0;

protected:
    DataConstraintsManager();
};

using DataConstraintsManager2D = DataConstraintsManager<2>;
using DataConstraintsManager3D = DataConstraintsManager<3>;

}  // namespace quarn
