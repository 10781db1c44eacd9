// SPDX-License-Identifier: MIT
// Frames (D direction vectors, not necessarily unit nor orthogonal) and the
// matching of directions between two frames.
#pragma once

#include <array>

#include <quarn/geometry/geometry_export.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

/// D directions indexed 0..D-1; by default the coordinate axes.
template <index_t dimension>
class QUARN_GEOMETRY_API Frame {
public:
    /// The coordinate axes: direction d is the unit vector of axis d.
    Frame();
    explicit Frame(const std::array<Vector<dimension>, dimension>& directions);

    const Vector<dimension>& direction(local_index_t index) const {
        return directions_[index];
    }
    void set_direction(local_index_t index,
                       const Vector<dimension>& direction) {
        directions_[index] = direction;
    }
    const std::array<Vector<dimension>, dimension>& directions() const {
        return directions_;
    }

    /// The frame with every direction multiplied by the factor.
    Frame rescale(double factor) const;
    /// The frame with every direction made unit; throws OpenQuarnException
    /// ("[Point::operator/] ... (Frame::normalize: direction 2 has length
    /// 0)") for a direction not longer than 1e-30.
    Frame normalize() const;
    /// Adds the directions one by one.
    Frame operator+(const Frame& other) const;
    /// The vector of the dot products of each direction with the vector.
    Vector<dimension> operator*(const Vector<dimension>& vector) const;

private:
    std::array<Vector<dimension>, dimension> directions_;
};

/// Matches each direction j of a first frame with the direction h_j =
/// direction(j) of a second frame closest to it up to sign (the permutation
/// maximizing the sum of |cos| between matched directions; on ties the
/// first permutation in lexicographic order, so identical frames give the
/// identity) and the sign s_j = orientation(j) with which they agree
/// (+1 when their dot product is not negative).
template <index_t dimension>
class QUARN_GEOMETRY_API FrameTransform {
public:
    FrameTransform(const Frame<dimension>& from, const Frame<dimension>& to);

    /// Index h_j of the direction of the second frame matched with j.
    local_index_t direction(local_index_t index) const {
        return directions_[index];
    }
    /// +1 or -1: the sign s_j between direction j of the first frame and
    /// its match; indexed by the first frame's direction.
    signed_index_t orientation(local_index_t index) const {
        return orientations_[index];
    }

    /// The frame whose direction j is s_j times direction h_j of the given
    /// frame: re-expresses it from the second frame's axes in the first's.
    Frame<dimension> apply(const Frame<dimension>& frame) const;
    /// The vector whose component j is s_j times component h_j.
    Vector<dimension> apply(const Vector<dimension>& vector) const;
    /// The point whose coordinate j is s_j times coordinate h_j.
    Point<dimension> apply(const Point<dimension>& point) const;

private:
    std::array<local_index_t, dimension> directions_;
    std::array<signed_index_t, dimension> orientations_;
};

using Frame2D = Frame<2>;
using Frame3D = Frame<3>;
using FrameTransform2D = FrameTransform<2>;
using FrameTransform3D = FrameTransform<3>;

}  // namespace quarn
