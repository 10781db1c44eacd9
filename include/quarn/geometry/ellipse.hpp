// SPDX-License-Identifier: MIT
// Ellipses and ellipsoids given by a center and the frame of their
// semi-axes (the image of the unit ball by the frame's directions).
#pragma once

#include <cmath>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/coordinate_system.hpp>

namespace quarn {

/// The points center + sum_d a_d direction_d with |a| <= 1.
template <index_t dimension>
class Ellipse {
public:
    Ellipse(const Point<dimension>& center, const Frame<dimension>& axes)
        : center_{center}, axes_{axes} {}

    const Point<dimension>& center() const { return center_; }
    const Frame<dimension>& axes() const { return axes_; }

    /// The tightest axis-aligned box: along axis k the half-width is
    /// sqrt(sum_d direction_d[k]^2).
    BoundingBox<dimension> bounding_box() const {
        Point<dimension> extent;
        for (index_t k = 0; k < dimension; ++k) {
            double sum{0.};
            for (index_t d = 0; d < dimension; ++d) {
                const auto value = axes_.direction(d).value(k);
                sum += value * value;
            }
            extent.set_value(k, std::sqrt(sum));
        }
        BoundingBox<dimension> box;
        box.add_point(center_ - extent);
        box.add_point(center_ + extent);
        return box;
    }

    /// Whether the point is inside or on the ellipse; throws
    /// OpenQuarnException if the axes are not a basis.
    bool contains(const Point<dimension>& point) const {
        const CoordinateSystem<dimension> system{axes_, center_};
        return Vector<dimension>{system.coordinates(point)}.length2() <= 1.;
    }

private:
    Point<dimension> center_;
    Frame<dimension> axes_;
};

using Ellipse2D = Ellipse<2>;
using Ellipse3D = Ellipse<3>;

}  // namespace quarn
