// SPDX-License-Identifier: MIT
// The quality of a frame field: its singular edges and curves, the
// singularities of its cross field on the boundary, alignment and smoothness.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <quarn/basic/common.hpp>
#include <quarn/geometry/point.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

class FrameField;

/// A singular edge: an interior solid edge around which the frame matchings
/// do not close. valence is 3 when the frames turn by +90 degrees about the
/// edge's direction (from vertices[0] to vertices[1]) as one goes once
/// around it counterclockwise (right-hand rule), 5 for -90 degrees, and 0
/// for any other turn ("other").
struct QUARN_NUMERICS_FRAME_FIELD_API SingularEdge {
    index_t edge{NO_ID};
    std::array<index_t, 2> vertices{{NO_ID, NO_ID}};
    int valence{0};
};

/// Singular edges chained through vertices with exactly two singular edges
/// of the same valence; a chain stops at branch points, at valence changes
/// and at ends. vertices holds the nb_edges + 1 vertices in chain order (a
/// closed chain repeats its first vertex at the end). With frames at the
/// vertices, one singular line is circled by several edges' rings, so it
/// shows as a bundle of short chains: SingularLine follows it instead.
struct QUARN_NUMERICS_FRAME_FIELD_API SingularCurve {
    int valence{0};
    index_t nb_edges{0};
    double length{0.};
    std::vector<index_t> vertices;
    bool is_closed{false};
    /// Whether the first and the last vertex lie on the solid's border.
    bool starts_on_boundary{false};
    bool ends_on_boundary{false};
};

/// A singular line through the tetrahedra: a chain of singular facets
/// (triangles around whose three vertices the frame matchings do not
/// close), joined through the tetrahedra that have exactly two of them. It
/// ends on the border (a singular border facet) or in a junction (a
/// tetrahedron with three or four singular facets), or closes on itself.
/// valence is 3 or 5 as for edges (a +90 or -90 degree turn about the
/// direction in which the line crosses the facet), taken as the valence of
/// most of its facets (0 when other turns or a tie win).
struct QUARN_NUMERICS_FRAME_FIELD_API SingularLine {
    int valence{0};
    index_t nb_facets{0};
    /// Of the polyline points: the facet barycenters and, between them,
    /// the barycenters of the tetrahedra crossed (and of an end junction).
    double length{0.};
    std::vector<Point<3>> points;
    /// The singular facets in order, each as its three solid vertices.
    std::vector<std::array<index_t, 3>> facets;
    bool is_closed{false};
    bool starts_on_boundary{false};
    bool ends_on_boundary{false};
};

/// A border triangle around which the tangential cross field turns: index
/// in quarter turns (+1 is a corner of a cube, where three quadrangles
/// meet; -1 where five meet).
struct QUARN_NUMERICS_FRAME_FIELD_API BoundarySingularity {
    std::array<index_t, 3> vertices{{NO_ID, NO_ID, NO_ID}};
    Point<3> barycenter;
    int index{0};
};

/// Angles in degrees over a set of values (all zero when count is 0);
/// percentile is the nearest-rank one that the report names.
struct QUARN_NUMERICS_FRAME_FIELD_API AngleStatistics {
    index_t count{0};
    double mean{0.};
    double percentile{0.};
    double max{0.};
};

/// Filled by frame_field_quality.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldQualityReport {
    /// Solid edges not on the border whose ring of tetrahedra closes around
    /// them; only these are tested.
    index_t nb_interior_edges{0};
    /// In edge index order.
    std::vector<SingularEdge> singular_edges;
    index_t nb_valence_3_edges{0};
    index_t nb_valence_5_edges{0};
    index_t nb_other_singular_edges{0};
    /// Chains of singular edges, ordered by their smallest edge index.
    std::vector<SingularCurve> curves;

    /// Triangles of the solid (each counted once, border ones included)
    /// around which the frame matchings do not close.
    index_t nb_singular_facets{0};
    /// The singular lines through them, ordered by their first facet.
    std::vector<SingularLine> lines;

    /// The border triangles of the solid (tetrahedron facets without a
    /// neighbour) and their Euler characteristic V - E + F, which the sum
    /// of the boundary indices must equal (in quarters: 4 chi).
    index_t nb_boundary_vertices{0};
    index_t nb_boundary_edges{0};
    index_t nb_boundary_triangles{0};
    int euler_characteristic{0};
    /// Triangles of nonzero index, in border-triangle order, and the sum of
    /// all indices in quarter turns.
    std::vector<BoundarySingularity> boundary_singularities;
    int boundary_index_sum{0};

    /// Angle between a surface normal and the nearest frame direction at
    /// the vertices of the model's surfaces that are on no line (percentile
    /// 99), and between a line tangent and the nearest direction at line
    /// vertices that are no corner (percentile 99).
    AngleStatistics surface_alignment;
    AngleStatistics line_alignment;
    /// Per interior edge, the smallest rotation angle taking the frame of
    /// one end onto the frame of the other up to the 24 rotations of the
    /// cube (percentile 95).
    AngleStatistics smoothness;

    /// Wall-clock seconds of frame_field_quality.
    double seconds{0.};

    /// Edge chains with more than nb_edges edges, and their total length.
    index_t nb_curves_longer_than(index_t nb_edges) const;
    double total_curve_length() const;
    /// Singular lines through more than nb_facets facets, those of a
    /// valence (0 for other), and their total length.
    index_t nb_lines_longer_than(index_t nb_facets) const;
    index_t nb_lines_of_valence(int valence) const;
    double total_line_length() const;

    /// The figures on a few lines, for consoles and logs.
    std::string to_text() const;
    /// One JSON object: the counts, the statistics, the edge chains and the
    /// singular lines (without their vertices or points) and the boundary
    /// singularities.
    std::string to_json() const;
};

/// Measures the frame field on its solid. Frames need not be unit nor
/// orthogonal (they are made orthonormal for the angles); the solid's
/// edges must be enabled (a FrameField's are). Runs in parallel loops and
/// gives the same report on any number of threads.
QUARN_NUMERICS_FRAME_FIELD_API FrameFieldQualityReport
frame_field_quality(const FrameField& field);

/// Writes the singular lines and edges as a VTK PolyData file (".vtp") of
/// line cells, for ParaView: one per segment of a singular line (cell data
/// "kind" 0, "curve" the line's index) and one per singular edge ("kind" 1,
/// "curve" the index of its edge chain), with their "valence". Throws
/// OpenQuarnException if the extension is not ".vtp" or the file cannot be
/// written.
QUARN_NUMERICS_FRAME_FIELD_API void save_singular_curves_vtk(
    const FrameFieldQualityReport& report,
    const FrameField& field,
    absl::string_view filename);

}  // namespace quarn
