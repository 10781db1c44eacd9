// SPDX-License-Identifier: MIT
// The size field a caller supplies: how long a frame direction pointing one
// way should be at a point; and the size field of one length everywhere.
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

/// The same length at every point and in every direction.
template <index_t dimension>
class QUARN_GEOMETRY_API ConstantMetric final : public Metric<dimension> {
public:
    /// Throws OpenQuarnException "[ConstantMetric] The length must be
    /// positive and finite, not <length>" otherwise.
    explicit ConstantMetric(double length);

    double direction_length(const Point<dimension>& point,
                            const Vector<dimension>& direction) const final;
    double length() const { return length_; }

private:
    double length_;
};

using Metric2D = Metric<2>;
using Metric3D = Metric<3>;
using ConstantMetric2D = ConstantMetric<2>;
using ConstantMetric3D = ConstantMetric<3>;

}  // namespace quarn
