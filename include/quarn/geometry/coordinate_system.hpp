// SPDX-License-Identifier: MIT
// Affine coordinate systems: an origin and D directions forming a possibly
// non-orthogonal basis, with the change of coordinates both ways.
#pragma once

#include <array>

#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// The origin and D directions of a basis; coordinates(x) are the c with
/// origin + sum_d c_d direction_d = x.
template <index_t dimension>
class QUARN_GEOMETRY_API CoordinateSystem {
public:
    /// The coordinate axes at the origin (0, ..., 0).
    CoordinateSystem();
    CoordinateSystem(const std::array<Vector<dimension>, dimension>& directions,
                     const Point<dimension>& origin);
    /// The frame's directions as axes.
    CoordinateSystem(const Frame<dimension>& frame,
                     const Point<dimension>& origin);

    const Point<dimension>& origin() const { return origin_; }
    const Vector<dimension>& direction(local_index_t index) const {
        return directions_[index];
    }
    /// Whether the directions form a basis (a determinant above 1e-30
    /// relative to the product of their lengths).
    bool is_valid() const { return is_valid_; }

    /// Coordinates of a global point in this basis. Throws
    /// OpenQuarnException "[CoordinateSystem::coordinates] ..." if the
    /// directions are not a basis.
    Point<dimension> coordinates(const Point<dimension>& global) const;
    /// Coordinates of a vector (a difference of points) in this basis.
    Vector<dimension> vector_coordinates(const Vector<dimension>& global) const;
    /// The global point of the given coordinates.
    Point<dimension> global_coordinates(const Point<dimension>& local) const;

private:
    Point<dimension> origin_;
    std::array<Vector<dimension>, dimension> directions_;
    /// Rows of the inverse of the matrix whose columns are the directions.
    std::array<std::array<double, dimension>, dimension> inverse_{};
    bool is_valid_{false};
};

using CoordinateSystem2D = CoordinateSystem<2>;
using CoordinateSystem3D = CoordinateSystem<3>;

}  // namespace quarn
