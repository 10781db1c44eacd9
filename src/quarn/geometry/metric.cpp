// SPDX-License-Identifier: MIT
// The size-field interface: its destructor anchors the virtual table in
// the geometry library.
#include "quarn/geometry/metric.hpp"

namespace quarn {

template <index_t dimension>
Metric<dimension>::~Metric() = default;

template class QUARN_GEOMETRY_API Metric<2>;
template class QUARN_GEOMETRY_API Metric<3>;

}  // namespace quarn
