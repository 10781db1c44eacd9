// SPDX-License-Identifier: MIT
// Axis-aligned boxes of the D-dimensional space.
#pragma once

#include <algorithm>
#include <limits>

#include <quarn/geometry/geometry_export.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

template <index_t dimension>
class Segment;
template <index_t dimension>
class Triangle;

template <index_t dimension>
class QUARN_GEOMETRY_API BoundingBox {
public:
    /// An empty box: adding a point makes it that point.
    BoundingBox() {
        for (index_t d = 0; d < dimension; ++d) {
            min_.set_value(d, std::numeric_limits<double>::max());
            max_.set_value(d, std::numeric_limits<double>::lowest());
        }
    }

    const Point<dimension>& min() const { return min_; }
    const Point<dimension>& max() const { return max_; }
    bool is_empty() const { return min_.value(0) > max_.value(0); }

    void add_point(const Point<dimension>& point) {
        for (index_t d = 0; d < dimension; ++d) {
            min_.set_value(d, std::min(min_.value(d), point.value(d)));
            max_.set_value(d, std::max(max_.value(d), point.value(d)));
        }
    }
    void add_box(const BoundingBox& box) {
        if (box.is_empty()) {
            return;
        }
        add_point(box.min_);
        add_point(box.max_);
    }
    /// Grows the box by the distance on every side.
    void extends(double distance) {
        for (index_t d = 0; d < dimension; ++d) {
            min_.set_value(d, min_.value(d) - distance);
            max_.set_value(d, max_.value(d) + distance);
        }
    }

    /// Closed box: points on the boundary are inside.
    bool contains(const Point<dimension>& point) const {
        for (index_t d = 0; d < dimension; ++d) {
            if (point.value(d) < min_.value(d) ||
                point.value(d) > max_.value(d)) {
                return false;
            }
        }
        return true;
    }
    /// Closed boxes: touching boxes intersect.
    bool intersects(const BoundingBox& box) const {
        for (index_t d = 0; d < dimension; ++d) {
            if (max_.value(d) < box.min_.value(d) ||
                box.max_.value(d) < min_.value(d)) {
                return false;
            }
        }
        return true;
    }
    /// Whether the boxes, each grown by epsilon, intersect.
    bool epsilon_intersects(const BoundingBox& box, double epsilon) const {
        for (index_t d = 0; d < dimension; ++d) {
            if (max_.value(d) + epsilon < box.min_.value(d) - epsilon ||
                box.max_.value(d) + epsilon < min_.value(d) - epsilon) {
                return false;
            }
        }
        return true;
    }

    /// Whether the closed segment meets the closed box (slab clipping).
    bool intersects(const Segment<dimension>& segment) const;
    /// Whether the closed triangle meets the closed box (separating axes:
    /// the box axes, the triangle's normal in 3D and the cross products of
    /// their edges); touching counts, up to 1e-12 times the box and
    /// triangle size.
    bool intersects(const Triangle<dimension>& triangle) const;

    Point<dimension> center() const { return (min_ + max_) * 0.5; }
    Vector<dimension> diagonal() const { return Vector<dimension>{min_, max_}; }
    /// Squared distance from the point to the box, 0 inside.
    double distance2(const Point<dimension>& point) const {
        double result{0.};
        for (index_t d = 0; d < dimension; ++d) {
            const auto v = point.value(d);
            if (v < min_.value(d)) {
                result += (min_.value(d) - v) * (min_.value(d) - v);
            } else if (v > max_.value(d)) {
                result += (v - max_.value(d)) * (v - max_.value(d));
            }
        }
        return result;
    }

private:
    Point<dimension> min_;
    Point<dimension> max_;
};

using BoundingBox2D = BoundingBox<2>;
using BoundingBox3D = BoundingBox<3>;

}  // namespace quarn
