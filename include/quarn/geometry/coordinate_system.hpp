// Affine coordinate systems: an origin and D independent directions, with the
// conversions between world points and coordinates along those directions.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

template <index_t dimension>
class CoordinateSystem {
    static_assert(dimension == 2 || dimension == 3, "dimension is 2 or 3");

public:
    /// The world system: origin at 0, unit axes.
    CoordinateSystem() {
        for (index_t a = 0; a < dimension; ++a) {
            Vector<dimension> axis;
            axis.set_value(a, 1.);
            directions_[a] = axis;
        }
        compute_inverse();
    }

    /// Throws OpenQuarnException if the directions are not independent.
    CoordinateSystem(const Point<dimension>& origin,
                     const std::array<Vector<dimension>, dimension>& directions)
        : origin_{origin}, directions_(directions) {
        compute_inverse();
    }

    const Point<dimension>& origin() const { return origin_; }
    void set_origin(const Point<dimension>& origin) { origin_ = origin; }

    const Vector<dimension>& direction(local_index_t axis) const {
        QUARN_ASSERT(axis < dimension);
        return directions_[axis];
    }
    const std::array<Vector<dimension>, dimension>& directions() const {
        return directions_;
    }

    /// The coefficients c such that point = origin + sum of c_a x direction_a.
    Point<dimension> coordinates(const Point<dimension>& point) const {
        std::array<double, dimension> shifted;
        for (index_t a = 0; a < dimension; ++a) {
            shifted[a] = point.value(a) - origin_.value(a);
        }
        Point<dimension> result;
        for (index_t r = 0; r < dimension; ++r) {
            double value{0.};
            for (index_t a = 0; a < dimension; ++a) {
                value += inverse_[r][a] * shifted[a];
            }
            result.set_value(r, value);
        }
        return result;
    }

    /// The world point origin + sum of coordinates_a x direction_a.
    Point<dimension> global_coordinates(
        const Point<dimension>& coordinates) const {
        Point<dimension> result{origin_};
        for (index_t a = 0; a < dimension; ++a) {
            for (index_t r = 0; r < dimension; ++r) {
                result.set_value(r, result.value(r) + coordinates.value(a) *
                                                          directions_[a].value(r));
            }
        }
        return result;
    }

private:
    // Gauss-Jordan elimination with partial pivoting on the matrix whose
    // columns are the directions. Axis-aligned directions give exactly
    // 1 / length on the diagonal, so grid coordinates of lattice points come
    // out as close to integers as a single division allows.
    void compute_inverse() {
        std::array<std::array<double, dimension>, dimension> matrix;
        for (index_t r = 0; r < dimension; ++r) {
            for (index_t c = 0; c < dimension; ++c) {
                matrix[r][c] = directions_[c].value(r);
                inverse_[r][c] = r == c ? 1. : 0.;
            }
        }
        double scale{0.};
        for (const auto& direction : directions_) {
            scale = std::max(scale, direction.length());
        }
        for (index_t col = 0; col < dimension; ++col) {
            index_t pivot = col;
            for (index_t r = col + 1; r < dimension; ++r) {
                if (std::fabs(matrix[r][col]) > std::fabs(matrix[pivot][col])) {
                    pivot = r;
                }
            }
            if (!(std::fabs(matrix[pivot][col]) > 1e-12 * scale)) {
                throw OpenQuarnException{
                    "[CoordinateSystem::CoordinateSystem] The directions are "
                    "not linearly independent."};
            }
            std::swap(matrix[pivot], matrix[col]);
            std::swap(inverse_[pivot], inverse_[col]);
            const double divider = matrix[col][col];
            for (index_t c = 0; c < dimension; ++c) {
                matrix[col][c] /= divider;
                inverse_[col][c] /= divider;
            }
            for (index_t r = 0; r < dimension; ++r) {
                const double factor = matrix[r][col];
                if (r == col || factor == 0.) {
                    continue;
                }
                for (index_t c = 0; c < dimension; ++c) {
                    matrix[r][c] -= factor * matrix[col][c];
                    inverse_[r][c] -= factor * inverse_[col][c];
                }
            }
        }
    }

    Point<dimension> origin_;
    std::array<Vector<dimension>, dimension> directions_;
    std::array<std::array<double, dimension>, dimension> inverse_;
};

using CoordinateSystem2D = CoordinateSystem<2>;
using CoordinateSystem3D = CoordinateSystem<3>;

}  // namespace quarn
