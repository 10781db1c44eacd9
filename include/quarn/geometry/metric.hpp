// SPDX-License-Identifier: MIT
// The size field a caller supplies: how long a frame direction pointing one
// way should be at a point.
#pragma once

#include <quarn/geometry/geometry_export.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

/// Interface of a size field. Implementations must be safe for concurrent
/// const calls: frame fields query it from several threads.
template <index_t dimension>
class QUARN_GEOMETRY_API Metric {
public:
    virtual ~Metric();

    /// Length that a direction along the unit vector should have at point.
    virtual double direction_length(
        const Point<dimension>& point,
        const Vector<dimension>& direction) const = 0;

protected:
    Metric() = default;
    Metric(const Metric&) = default;
    Metric& operator=(const Metric&) = default;
};

using Metric2D = Metric<2>;
using Metric3D = Metric<3>;

}  // namespace quarn
