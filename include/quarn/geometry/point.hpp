// SPDX-License-Identifier: MIT
// Points of the D-dimensional space: plain copyable values with the usual
// arithmetic, an inexact comparison and a text form.
#pragma once

#include <array>
#include <cmath>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <quarn/basic/common.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

// Coordinates are held by value in a fixed array, so points copy cheaply; the static_assert limits
// the dimension to 1, 2 or 3 at compile time.
template <index_t dimension>
class Point {
    static_assert(dimension >= 1 && dimension <= 3, "dimension is 1, 2 or 3");

public:
    static constexpr index_t dim = dimension;

    // Zero-fills the array, since a default-built std::array of doubles would otherwise hold
    // indeterminate values.
    Point() { values_.fill(0.); }
    explicit Point(const std::array<double, dimension>& values)
        : values_(values) {}

    double value(local_index_t axis) const {
        QUARN_ASSERT(axis < dimension);
        return values_[axis];
    }
    void set_value(local_index_t axis, double value) {
        QUARN_ASSERT(axis < dimension);
        values_[axis] = value;
    }
    const std::array<double, dimension>& values() const { return values_; }

    // Compares every coordinate exactly with double ==, so 0.0 equals -0.0 and a NaN coordinate
    // never equals anything; use inexact_equal for a tolerance.
    bool operator==(const Point& other) const {
        return values_ == other.values_;
    }
    bool operator!=(const Point& other) const { return !(*this == other); }
    /// Lexicographic order, for sorting and ordered containers.
    bool operator<(const Point& other) const { return values_ < other.values_; }

    // Each binary operator copies *this and applies the matching compound operator, so the
    // arithmetic lives only in the compound forms.
    Point operator+(const Point& other) const {
        Point result{*this};
        result += other;
        return result;
    }
    Point operator-(const Point& other) const {
        Point result{*this};
        result -= other;
        return result;
    }
    Point operator*(double multiplier) const {
        Point result{*this};
        result *= multiplier;
        return result;
    }
    /// Throws OpenQuarnException if |divider| is not above 1e-30.
    Point operator/(double divider) const {
        Point result{*this};
        result /= divider;
        return result;
    }
    Point& operator+=(const Point& other) {
        for (index_t d = 0; d < dimension; ++d) {
            values_[d] += other.values_[d];
        }
        return *this;
    }
    Point& operator-=(const Point& other) {
        for (index_t d = 0; d < dimension; ++d) {
            values_[d] -= other.values_[d];
        }
        return *this;
    }
    Point& operator*=(double multiplier) {
        for (auto& value : values_) {
            value *= multiplier;
        }
        return *this;
    }
    Point& operator/=(double divider) {
        // The check runs before any coordinate is divided, so a throw leaves the point unchanged;
        // a divider of 1e-31 throws while 1e-29 divides.
        if (std::fabs(divider) <= 1e-30) {
            throw OpenQuarnException{
                "[Point::operator/] Cannot divide Point by something close "
                "to zero"};
        }
        for (auto& value : values_) {
            value /= divider;
        }
        return *this;
    }

    /// Whether the Euclidean distance to other is at most epsilon.
    bool inexact_equal(const Point& other,
                       double epsilon = GLOBAL_EPSILON) const {
        // Compares squared distance with epsilon squared to avoid a square root; for (0, 0) and
        // (3, 4) with epsilon 5, 25 <= 25 holds, so a distance exactly equal to epsilon counts as
        // equal.
        double squared{0.};
        for (index_t d = 0; d < dimension; ++d) {
            const auto diff = values_[d] - other.values_[d];
            squared += diff * diff;
        }
        return squared <= epsilon * epsilon;
    }

    /// Coordinates separated by spaces, as in "1.5 2 -3".
    std::string string() const { return absl::StrJoin(values_, " "); }

    // Hashes the raw coordinate array, matching the exact operator==; points equal only under
    // inexact_equal can hash differently.
    template <typename H>
    friend H AbslHashValue(H h, const Point& point) {
        return H::combine(std::move(h), point.values_);
    }

private:
    std::array<double, dimension> values_;
};

// Lets the scalar come first: 2. * p forwards to p * 2.
template <index_t dimension>
Point<dimension> operator*(double multiplier, const Point<dimension>& point) {
    return point * multiplier;
}

using Point1D = Point<1>;
using Point2D = Point<2>;
using Point3D = Point<3>;

}  // namespace quarn
