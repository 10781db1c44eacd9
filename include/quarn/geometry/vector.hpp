// SPDX-License-Identifier: MIT
// Vectors of the D-dimensional space: points with a length, a direction and
// the dot and cross products.
#pragma once

#include <quarn/geometry/point.hpp>

namespace quarn {

template <index_t dimension>
class Vector : public Point<dimension> {
public:
    Vector() = default;
    explicit Vector(const std::array<double, dimension>& values)
        : Point<dimension>{values} {}
    explicit Vector(const Point<dimension>& values)
        : Point<dimension>{values} {}
    /// The vector from one point to another.
    Vector(const Point<dimension>& from, const Point<dimension>& to)
        : Point<dimension>{to - from} {}

    double length2() const { return dot(*this); }
    double length() const { return std::sqrt(length2()); }

    /// Unit vector of the same direction; throws OpenQuarnException for a
    /// vector of length not above 1e-30.
    Vector normalize() const { return *this / length(); }

    double dot(const Vector& other) const {
        double result{0.};
        for (index_t d = 0; d < dimension; ++d) {
            result += this->value(d) * other.value(d);
        }
        return result;
    }

    template <index_t D = dimension, typename = std::enable_if_t<D == 3>>
    Vector cross(const Vector& other) const {
        return Vector{
            {this->value(1) * other.value(2) - this->value(2) * other.value(1),
             this->value(2) * other.value(0) - this->value(0) * other.value(2),
             this->value(0) * other.value(1) -
                 this->value(1) * other.value(0)}};
    }

    Vector operator+(const Vector& other) const {
        return Vector{Point<dimension>::operator+(other)};
    }
    Vector operator-(const Vector& other) const {
        return Vector{Point<dimension>::operator-(other)};
    }
    Vector operator-() const { return *this * -1.; }
    Vector operator*(double multiplier) const {
        return Vector{Point<dimension>::operator*(multiplier)};
    }
    Vector operator/(double divider) const {
        return Vector{Point<dimension>::operator/(divider)};
    }
};

template <index_t dimension>
Vector<dimension> operator*(double multiplier,
                            const Vector<dimension>& vector) {
    return vector * multiplier;
}

/// Moves a point along a vector.
template <index_t dimension>
Point<dimension> operator+(const Point<dimension>& point,
                           const Vector<dimension>& vector) {
    return point.Point<dimension>::operator+(vector);
}

/// 2D cross product: the z component of the 3D cross product.
inline double dot_perpendicular(const Vector<2>& a, const Vector<2>& b) {
    return a.value(0) * b.value(1) - a.value(1) * b.value(0);
}

using Vector2D = Vector<2>;
using Vector3D = Vector<3>;

}  // namespace quarn
