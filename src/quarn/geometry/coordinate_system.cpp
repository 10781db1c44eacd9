// SPDX-License-Identifier: MIT
// Affine coordinate systems: the inverse of the direction matrix is kept,
// so a change of coordinates is a small matrix product.
#include "quarn/geometry/coordinate_system.hpp"

#include <cmath>

namespace quarn {
namespace {

// Row-major square matrix; in vector_coordinates row r of the inverse, multiplied by the global
// vector, gives local coordinate r.
template <index_t dimension>
using Matrix = std::array<std::array<double, dimension>, dimension>;

// Inverse of the matrix whose columns are the directions (adjugate over
// determinant); false when the determinant is negligible.
bool invert(const std::array<Vector<2>, 2>& columns, Matrix<2>& inverse) {
    // a and c are the two components of the first direction, and b and d those of the second, so
    // the columns give the matrix [[a, b], [c, d]].
    const auto a = columns[0].value(0), c = columns[0].value(1);
    const auto b = columns[1].value(0), d = columns[1].value(1);
    const auto det = a * d - b * c;
    const auto scale = columns[0].length() * columns[1].length();
    // The determinant is compared with the product of the column lengths, so the test does not
    // depend on scale: the ratio is the sine of the angle between the directions. The negated form
    // also rejects NaN. For example, (1,0) and (1,1e-31) give det 1e-31 against about 1.4e-30 and
    // are refused.
    if (!(scale > 0.) || !(std::fabs(det) > 1e-30 * scale)) {
        return false;
    }
    // Adjugate over determinant. For example, columns (2,0) and (0,4) give det 8 and the inverse
    // {{0.5, 0}, {0, 0.25}}.
    inverse = {{{d / det, -b / det}, {-c / det, a / det}}};
    return true;
}

bool invert(const std::array<Vector<3>, 3>& columns, Matrix<3>& inverse) {
    // Rows of the inverse are the cross products of the other columns.
    const auto r0 = columns[1].cross(columns[2]);
    const auto r1 = columns[2].cross(columns[0]);
    const auto r2 = columns[0].cross(columns[1]);
    // The triple product c0·(c1×c2). Row i of the inverse dotted with column j gives det when i
    // equals j and zero otherwise, which is why dividing by it inverts the matrix.
    const auto det = columns[0].dot(r0);
    const auto scale =
        columns[0].length() * columns[1].length() * columns[2].length();
    // The same relative test as in 2D, against the product of the three lengths; it fails for
    // nearly coplanar directions or for a zero direction.
    if (!(scale > 0.) || !(std::fabs(det) > 1e-30 * scale)) {
        return false;
    }
    for (local_index_t k = 0; k < 3; ++k) {
        inverse[0][k] = r0.value(k) / det;
        inverse[1][k] = r1.value(k) / det;
        inverse[2][k] = r2.value(k) / det;
    }
    return true;
}

}  // namespace

// Delegates with a default Frame, whose constructor sets component d of direction d to 1, and a
// default-constructed origin.
template <index_t dimension>
CoordinateSystem<dimension>::CoordinateSystem()
    : CoordinateSystem{Frame<dimension>{}, Point<dimension>{}} {}

template <index_t dimension>
CoordinateSystem<dimension>::CoordinateSystem(
    const std::array<Vector<dimension>, dimension>& directions,
    const Point<dimension>& origin)
    : origin_{origin}, directions_(directions) {
    // On failure inverse_ is left untouched. Only vector_coordinates checks is_valid_;
    // global_coordinates uses directions_ directly and works either way.
    is_valid_ = invert(directions_, inverse_);
}

template <index_t dimension>
CoordinateSystem<dimension>::CoordinateSystem(const Frame<dimension>& frame,
                                              const Point<dimension>& origin)
    : CoordinateSystem{frame.directions(), origin} {}

template <index_t dimension>
Vector<dimension> CoordinateSystem<dimension>::vector_coordinates(
    const Vector<dimension>& global) const {
    if (!is_valid_) {
        throw OpenQuarnException{
            "[CoordinateSystem::coordinates] The directions of the "
            "coordinate system are not a basis"};
    }
    Vector<dimension> result;
    // local = inverse_ × global. With directions (2,0) and (0,4), the global vector (6,8) gives
    // (3,2).
    for (index_t r = 0; r < dimension; ++r) {
        double value{0.};
        for (index_t c = 0; c < dimension; ++c) {
            value +=
                inverse_[r][c] * global.value(static_cast<local_index_t>(c));
        }
        result.set_value(static_cast<local_index_t>(r), value);
    }
    return result;
}

template <index_t dimension>
Point<dimension> CoordinateSystem<dimension>::coordinates(
    const Point<dimension>& global) const {
    // A point is the offset from origin_ to it, converted as a vector, so origin_ maps to local
    // zero and an invalid system throws here too.
    return vector_coordinates(Vector<dimension>{origin_, global});
}

template <index_t dimension>
Point<dimension> CoordinateSystem<dimension>::global_coordinates(
    const Point<dimension>& local) const {
    // The inverse map: origin_ plus each direction weighted by its local value. With the same
    // directions, local (3,2) gives origin_ + (6,8).
    Point<dimension> result{origin_};
    for (index_t d = 0; d < dimension; ++d) {
        result += directions_[d] * local.value(static_cast<local_index_t>(d));
    }
    return result;
}

// Explicit instantiations; only dimensions 2 and 3 exist, matching the two invert overloads.
template class QUARN_GEOMETRY_API CoordinateSystem<2>;
template class QUARN_GEOMETRY_API CoordinateSystem<3>;

}  // namespace quarn
