// SPDX-License-Identifier: MIT
// Short streamlines of a frame field through the inside of its solid, for
// looking at a field.
#pragma once

#include <memory>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>

namespace quarn {

/// Traces lines along the frame directions of a FrameField. From every solid
/// vertex not yet near a line of the same direction index, two lines leave,
/// one each way, of 10 steps of half the mean edge length each, switching
/// from frame to frame through the matching of directions (FrameTransform).
/// A line whose step lands nearest to a border vertex, or to a vertex that an
/// earlier line of the same direction index passed through (within 1e-6), is
/// dropped whole. The vertices
/// within twice the mean edge length of a traced point are marked and seed
/// no line of that direction index, in this call and the later ones. The
/// field and its solid must outlive the object and stay unchanged (changed
/// frames only affect later traces). Not copyable.
class QUARN_NUMERICS_FRAME_FIELD_API FieldLines {
public:
    /// Prepares the nearest-vertex search, the border marks and the lengths.
    explicit FieldLines(const FrameField& field);
    ~FieldLines();
    FieldLines(const FieldLines&) = delete;
    FieldLines& operator=(const FieldLines&) = delete;

    /// A new curve of the lines traced now: each line is 11 vertices joined
    /// by 10 edges, in the order of direction index, seed vertex and way
    /// (backward first). Empty when no line can be traced.
    std::unique_ptr<EdgedCurve<3>> compute_lines();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
