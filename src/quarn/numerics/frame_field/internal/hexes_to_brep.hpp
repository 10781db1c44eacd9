// SPDX-License-Identifier: MIT
// Turns the final hexahedra set into a new model with the input model's
// components: hexahedral blocks, quadrangle surfaces, edge lines and
// one-point corners, snapped onto the input model.
#pragma once

#include <memory>

#include <quarn/geometry/frame.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>

namespace quarn {

class FrameField;

namespace internal {

/// Usage, once per extraction: construct, build_blocks (the hexahedra set
/// may be released afterwards), then build_boundaries, then take_result.
/// Calling them out of this order throws OpenQuarnException.
class QUARN_NUMERICS_FRAME_FIELD_API HexesToBRep {
public:
    /// Copies the input model's components into a new model. The tolerance
    /// frame spans, around a point, the ellipsoid within which two points
    /// count as the same.
    HexesToBRep(const FrameField& field, const Frame<3>& tolerance);
    ~HexesToBRep();
    HexesToBRep(const HexesToBRep&) = delete;
    HexesToBRep& operator=(const HexesToBRep&) = delete;

    /// One unique vertex per hexahedra vertex, and per input block the
    /// hexahedral mesh of its hexahedra with vertices snapped into the
    /// block's tetrahedra.
    void build_blocks(const HexahedraSet& set);

    /// Corners, line vertices and edges, surface vertices and outward
    /// quadrangles, then the point updates. Throws OpenQuarnException when
    /// two vertices match one input corner, when an input surface is not
    /// triangulated or when no input triangle can orient a quadrangle.
    void build_boundaries();

    /// Moves the model and the mappings out (the summary is left empty).
    FrameFieldParameterization::ExtractedElements take_result();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace internal
}  // namespace quarn
