// SPDX-License-Identifier: MIT
// The size-field interface, whose destructor anchors the virtual table in
// the geometry library, and the constant size field.
#include "quarn/geometry/metric.hpp"

#include <cmath>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

template <index_t dimension>
Metric<dimension>::~Metric() = default;

template <index_t dimension>
ConstantMetric<dimension>::ConstantMetric(double length) : length_{length} {
    // Written so that NaN fails too.
    if (!(length > 0.) || !std::isfinite(length)) {
        throw OpenQuarnException{
            "[ConstantMetric] The length must be positive and finite, not ",
            length};
    }
}

template <index_t dimension>
double ConstantMetric<dimension>::direction_length(
    const Point<dimension>& /*point*/,
    const Vector<dimension>& /*direction*/) const {
    return length_;
}

template class QUARN_GEOMETRY_API Metric<2>;
template class QUARN_GEOMETRY_API Metric<3>;
template class QUARN_GEOMETRY_API ConstantMetric<2>;
template class QUARN_GEOMETRY_API ConstantMetric<3>;

}  // namespace quarn
