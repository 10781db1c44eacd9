// SPDX-License-Identifier: MIT
// A field of 3D frames on one tetrahedral solid that covers every block of a
// BRep model, one frame per vertex.
#pragma once

#include <memory>

#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/metric.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/component_mesh_element.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// One frame (three direction vectors, neither unit nor orthogonal by force)
/// per vertex of a tetrahedral solid merged from the blocks of a BRep: solid
/// vertex v is the model's unique vertex v, so vertices shared by blocks,
/// surfaces, lines or corners appear once. The field keeps a reference to the
/// model, which must outlive it and stay unchanged. Movable (the source is
/// then empty and may only be destroyed), not copyable. Needs
/// NumericsFrameFieldLibrary::initialize().
class QUARN_NUMERICS_FRAME_FIELD_API FrameField {
public:
    /// Checks that every block is meshed by a non-empty TetrahedralSolid3D,
    /// refines the blocks IN PLACE until no tetrahedron has an edge between
    /// two corners, a facet with its three vertices on lines or its four
    /// vertices on surfaces, then merges them into the solid, with default
    /// frames. Throws OpenQuarnException "[FrameField] Only Blocks with
    /// TetrahedralSolid3D are supported" or "[FrameField] Only meshed Blocks
    /// are supported" before changing anything; errors of the refinement
    /// propagate and may leave the model partly refined.
    explicit FrameField(BRep& brep);
    FrameField(FrameField&& other) noexcept;
    ~FrameField();
    FrameField(const FrameField&) = delete;
    FrameField& operator=(const FrameField&) = delete;
    FrameField& operator=(FrameField&&) = delete;

    /// The merged solid; its edges are enabled.
    const TetrahedralSolid<3>& solid() const;
    const BRep& brep() const;
    /// Number of solid vertices, that is of frames.
    index_t nb_vertices() const;

    /// The block (mesh_id) and the tetrahedron of that block's mesh
    /// (element_id) that solid tetrahedron `tetrahedron` was made from.
    /// Indices are not checked.
    const MeshElement& block_element(index_t tetrahedron) const;
    /// The frame of a solid vertex (not checked).
    const Frame<3>& frame(index_t vertex) const;
    /// Replaces the frame of a solid vertex (not checked).
    void set_frame(index_t vertex, Frame<3> frame);

    // The three transforms run over the vertices in parallel. A direction not
    // longer than 1e-30 throws OpenQuarnException "[Point::operator/] Cannot
    // divide Point by something close to zero" followed by the frame, as in
    // "(FrameField::normalize: direction 1 of the frame of vertex 12 has
    // length 0)", once the loop has stopped; the frames already done keep
    // their new value.

    /// Makes every direction of every frame unit.
    void normalize();
    /// Sets every direction to its unit direction u times
    /// metric.direction_length(vertex point, u). The metric is called from
    /// several threads at once.
    void apply_metric(const Metric<3>& metric);
    /// Sets every direction to its unit direction u divided by
    /// metric.direction_length(vertex point, u).
    void apply_inverse_metric(const Metric<3>& metric);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
