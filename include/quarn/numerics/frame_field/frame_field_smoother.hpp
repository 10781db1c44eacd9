// SPDX-License-Identifier: MIT
// Smooths the frames of a frame field under alignment constraints from the
// model's surfaces, lines and scalar attributes.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include <quarn/model/line.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/numerics/frame_field/frame_field_refinement.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother_options.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother_summary.hpp>

namespace quarn {

class FrameField;

/// Usage: construct on a frame field (which must outlive the smoother), add
/// constraints, then smooth_frame_field, which overwrites every frame.
///
/// A constraint asks the frame of a unique vertex of the model to have one
/// axis along a direction, with a weight: the line's tangent at a line
/// vertex, the surface's normal at a surface vertex, a smoothed gradient in
/// a block. A vertex with exactly one constraint of non-zero weight aligns
/// with it; a vertex with several constraints (where surfaces meet) aligns
/// with the tangent of its first line, with weight 1, unless it is on a
/// corner; other vertices are free. Constraints accumulate and are never
/// removed; adding the same component twice gives its vertices two
/// constraints each. Frames are smooth where free: the solve minimizes the
/// differences of the frames' nine harmonic coefficients along the edges,
/// plus (100 weight)^2 times the distance of each aligned vertex's
/// coefficients to the frames with an axis along its direction.
class QUARN_NUMERICS_FRAME_FIELD_API FrameFieldSmoother {
public:
    using Options = FrameFieldSmootherOptions;
    using Summary = FrameFieldSmootherSummary;

    /// The default options: least-squares conjugate gradient and fixed-step
    /// projection.
    explicit FrameFieldSmoother(FrameField& field);
    /// Throws OpenQuarnException "[FrameFieldSmoother] ..." for invalid
    /// options.
    FrameFieldSmoother(FrameField& field, const Options& options);
    ~FrameFieldSmoother();
    FrameFieldSmoother(const FrameFieldSmoother&) = delete;
    FrameFieldSmoother& operator=(const FrameFieldSmoother&) = delete;

    /// add_lines_constraint, then add_surfaces_constraint.
    void add_brep_constraint(double weight);
    /// add_line_constraint for every line of the model.
    void add_lines_constraint(double weight);
    /// add_surface_constraint for every surface of the model.
    void add_surfaces_constraint(double weight);
    /// A constraint at every vertex of the line's mesh.
    void add_line_constraint(const Line3D& line, double weight);
    /// A constraint at every vertex of the surface's mesh.
    void add_surface_constraint(const Surface3D& surface, double weight);
    /// One constraint at a vertex of the line's mesh. Throws
    /// OpenQuarnException "[FrameFieldSmoother::add_vertex_constraint] ..."
    /// for a vertex with no unique vertex (beyond the mesh), and the model's
    /// error for a component it does not know.
    void add_line_vertex_constraint(const Line3D& line,
                                    index_t vertex,
                                    double weight);
    /// One constraint at a vertex of the surface's mesh; throws as
    /// add_line_vertex_constraint.
    void add_surface_vertex_constraint(const Surface3D& surface,
                                       index_t vertex,
                                       double weight);

    /// Gradient constraints from the double vertex attribute of that name on
    /// the block meshes (blocks without it, or with another value type, are
    /// skipped): the base library stores its gradient as the vector
    /// attribute name + "_gradient", which is smoothed once in place (half
    /// the value, half the inverse-distance mean of the neighbours) and
    /// kept; every vertex not on its block mesh's border and whose smoothed
    /// gradient is longer than 1e-30 gets a constraint along it. The
    /// constraints are added once every block is done.
    void add_gradient_constraint(absl::string_view attribute_name,
                                 double weight);

    /// Derives the alignments from the constraints (after adding
    /// add_brep_constraint(1.0) if there is none at all), solves for the
    /// harmonic coefficients and projects them to a frame at every vertex
    /// of the field. Each call starts from the constraints only, so a
    /// second call gives the same field. When no vertex is aligned (every
    /// constraint has weight 0, for instance) nothing is solved: every
    /// frame becomes the coordinate axes, the smoothest field, and a
    /// warning is logged. A surface vertex without normal (polygons of both
    /// orientations around it, for instance) gets no alignment and a
    /// warning naming the surface and the vertex; the summary counts them.
    /// A vertex whose projection does not converge gets the coordinate axes
    /// and an error line in the log. Throws OpenQuarnException
    /// "[Point::operator/] ..." for a degenerate line tangent (naming the
    /// line and its vertex) or all-zero solved coefficients at a vertex, and
    /// the solver's error when it does not converge (frames unchanged); the
    /// preconditioned method throws OpenQuarnException
    /// "[FrameFieldSmoother::smooth_frame_field] ..." when it does not reach
    /// its tolerance within its iteration cap (frames unchanged).
    void smooth_frame_field();

    /// Optional, after smooth_frame_field: rounds in which every frame is
    /// replaced by the projection to a frame of (a relaxation towards) the
    /// mean harmonic of its neighbours, all vertices at once. Aligned
    /// vertices only turn about their direction (they end exactly aligned),
    /// corners without alignment keep their frame. Removes most of the
    /// singular edges and boundary singularities that the single projection
    /// leaves on smooth shapes. Gives the same frames on any number of
    /// threads. Throws the options' error (the field is then unchanged) and
    /// OpenQuarnException "[FrameFieldSmoother::refine_frame_field] ..."
    /// when the field has not been smoothed.
    void refine_frame_field(const FrameFieldRefinementOptions& options = {});

    /// The figures of the last smooth_frame_field (zero before).
    const Summary& summary() const;
    /// The figures of the last refine_frame_field (zero before).
    const FrameFieldRefinementSummary& refinement_summary() const;

    /// The implementation; its definition is private to the library (its
    /// own tests inspect the constraints and alignments through it) and is
    /// not installed.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
