// SPDX-License-Identifier: MIT
// Frames and the matching of directions between two frames: the matching
// tries every permutation, which is 2 or 6 candidates.
#include "quarn/geometry/frame.hpp"

#include <algorithm>
#include <cmath>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

template <index_t dimension>
Frame<dimension>::Frame() {
    for (index_t d = 0; d < dimension; ++d) {
        // Only the diagonal component is set; the other components keep the Vector default.
        directions_[d].set_value(static_cast<local_index_t>(d), 1.);
    }
}

template <index_t dimension>
Frame<dimension>::Frame(
    const std::array<Vector<dimension>, dimension>& directions)
    : directions_(directions) {}

template <index_t dimension>
Frame<dimension> Frame<dimension>::rescale(double factor) const {
    Frame result{*this};
    for (auto& direction : result.directions_) {
        // Scales every direction by the same factor; a factor of zero gives directions that
        // normalize later refuses.
        direction = direction * factor;
    }
    return result;
}

template <index_t dimension>
Frame<dimension> Frame<dimension>::normalize() const {
    Frame result{*this};
    for (index_t d = 0; d < dimension; ++d) {
        auto& direction = result.directions_[d];
        const auto length = direction.length();
        // The division error that callers match, followed by the direction.
        if (std::fabs(length) <= 1e-30) {
            throw OpenQuarnException{
                "[Point::operator/] Cannot divide Point by something close to "
                "zero (Frame::normalize: direction ",
                d, " has length ", length, ")"};
        }
        // After this each direction has unit length; the frame is a copy, so *this is unchanged.
        direction = direction / length;
    }
    return result;
}

template <index_t dimension>
Frame<dimension> Frame<dimension>::operator+(const Frame& other) const {
    Frame result{*this};
    for (index_t d = 0; d < dimension; ++d) {
        // Adds matching directions pairwise, direction d to direction d.
        result.directions_[d] = result.directions_[d] + other.directions_[d];
    }
    return result;
}

template <index_t dimension>
Vector<dimension> Frame<dimension>::operator*(
    const Vector<dimension>& vector) const {
    Vector<dimension> result;
    for (index_t d = 0; d < dimension; ++d) {
        // Component d is the dot product with direction d; for an orthonormal frame these are the
        // vector's coordinates in it.
        result.set_value(static_cast<local_index_t>(d),
                         directions_[d].dot(vector));
    }
    return result;
}

template <index_t dimension>
FrameTransform<dimension>::FrameTransform(const Frame<dimension>& from,
                                          const Frame<dimension>& to) {
    // Cosines between every direction of the first frame and every
    // direction of the second; a zero direction matches nothing.
    std::array<std::array<double, dimension>, dimension> cosines{};
    for (index_t i = 0; i < dimension; ++i) {
        const auto& a = from.direction(static_cast<local_index_t>(i));
        for (index_t j = 0; j < dimension; ++j) {
            const auto& b = to.direction(static_cast<local_index_t>(j));
            // The product of squared lengths under one root; below 1e-30 the cosine is taken as
            // zero, so such a pair adds nothing to any score.
            const auto lengths = std::sqrt(a.length2() * b.length2());
            cosines[i][j] = lengths > 1e-30 ? a.dot(b) / lengths : 0.;
        }
    }
    // Starting from the sorted identity is required: next_permutation then visits all 2 or 6
    // orders before returning false.
    std::array<local_index_t, dimension> permutation;
    for (index_t d = 0; d < dimension; ++d) {
        permutation[d] = static_cast<local_index_t>(d);
    }
    // Scores are sums of absolute cosines and never negative, so the first, identity, permutation
    // is always recorded.
    double best{-1.};
    do {
        double score{0.};
        for (index_t i = 0; i < dimension; ++i) {
            score += std::fabs(cosines[i][permutation[i]]);
        }
        // Strictly better only, so that the identity wins ties.
        if (score > best + 1e-12) {
            best = score;
            // directions_[i] is the index in the second frame matched to direction i of the first.
            // Example: first frame x, y and second frame y, −x give cosines [[0, −1], [1, 0]]; the
            // swap scores 2 against 0 and wins.
            directions_ = permutation;
        }
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    for (index_t i = 0; i < dimension; ++i) {
        // The sign records an opposed match. In the example above, cosine[0][1] = −1 gives
        // orientation −1 for the first direction and +1 for the second.
        orientations_[i] = cosines[i][directions_[i]] < 0. ? -1 : 1;
    }
}

template <index_t dimension>
Frame<dimension> FrameTransform<dimension>::apply(
    const Frame<dimension>& frame) const {
    Frame<dimension> result;
    for (index_t j = 0; j < dimension; ++j) {
        // Direction j of the result is the direction of the argument at index directions_[j],
        // flipped by orientations_[j].
        result.set_direction(static_cast<local_index_t>(j),
                             frame.direction(directions_[j]) *
                                 static_cast<double>(orientations_[j]));
    }
    return result;
}

template <index_t dimension>
Vector<dimension> FrameTransform<dimension>::apply(
    const Vector<dimension>& vector) const {
    // Reuses the Point overload, since the mapping only permutes and flips components.
    return Vector<dimension>{
        apply(static_cast<const Point<dimension>&>(vector))};
}

template <index_t dimension>
Point<dimension> FrameTransform<dimension>::apply(
    const Point<dimension>& point) const {
    Point<dimension> result;
    for (index_t j = 0; j < dimension; ++j) {
        // Component j is component directions_[j] of the input times orientations_[j].
        result.set_value(static_cast<local_index_t>(j),
                         orientations_[j] * point.value(directions_[j]));
    }
    return result;
}

template class QUARN_GEOMETRY_API Frame<2>;
template class QUARN_GEOMETRY_API Frame<3>;
template class QUARN_GEOMETRY_API FrameTransform<2>;
template class QUARN_GEOMETRY_API FrameTransform<3>;

}  // namespace quarn
