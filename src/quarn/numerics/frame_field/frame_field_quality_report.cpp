// SPDX-License-Identifier: MIT
// The text and JSON forms of a frame-field quality report, and the singular
// curves as a VTK file.
#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/mesh/builder/edged_curve_builder.hpp>
#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/io/vtk_output.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_quality.hpp>

namespace quarn {
namespace {

// Formats one statistic for the text report. The percentile argument is only the label printed
// before s.percentile, so "p99" gives "mean 1.20, p99 4.50, max 9.00 degrees over 812". A
// statistic with count 0 prints "none" instead of zeros.
std::string text(const AngleStatistics& s, absl::string_view percentile) {
    if (s.count == 0) {
        return "none";
    }
    return absl::StrFormat("mean %.2f, %s %.2f, max %.2f degrees over %u",
                           s.mean, std::string{percentile}, s.percentile, s.max,
                           s.count);
}

// Unlike the text form, a statistic with count 0 is still written with all four fields. The label
// becomes a JSON key unescaped, so callers pass plain labels such as "p99".
std::string json(const AngleStatistics& s, absl::string_view percentile) {
    return absl::StrFormat(
        "{\"count\": %u, \"mean\": %.6g, \"%s\": %.6g, \"max\": %.6g}", s.count,
        s.mean, std::string{percentile}, s.percentile, s.max);
}

// Gives the JSON literals for the per-curve and per-line flags.
const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

// The comparison is strict. With nb_edges 3, a curve of 3 edges is not counted and a curve of 4
// edges is.
index_t FrameFieldQualityReport::nb_curves_longer_than(index_t nb_edges) const {
    index_t count{0};
    for (const auto& curve : curves) {
        count += curve.nb_edges > nb_edges ? 1 : 0;
    }
    return count;
}

// Sums the stored lengths of the curves, giving 0 when there are none.
double FrameFieldQualityReport::total_curve_length() const {
    double length{0.};
    for (const auto& curve : curves) {
        length += curve.length;
    }
    return length;
}

// Uses the same strict comparison as nb_curves_longer_than, counting facets instead of edges.
index_t FrameFieldQualityReport::nb_lines_longer_than(index_t nb_facets) const {
    index_t count{0};
    for (const auto& line : lines) {
        count += line.nb_facets > nb_facets ? 1 : 0;
    }
    return count;
}

// Matches exactly. The reports pass 0 for "other", so that figure counts lines stored with valence
// 0, not every line outside 3 and 5.
index_t FrameFieldQualityReport::nb_lines_of_valence(int valence) const {
    index_t count{0};
    for (const auto& line : lines) {
        count += line.valence == valence ? 1 : 0;
    }
    return count;
}

double FrameFieldQualityReport::total_line_length() const {
    double length{0.};
    for (const auto& line : lines) {
        length += line.length;
    }
    return length;
}

// Builds one line per section, each ending in a newline except the final timing line.
std::string FrameFieldQualityReport::to_text() const {
    // Counts only chains whose two ends both lie on the boundary.
    index_t nb_both_ends{0};
    for (const auto& curve : curves) {
        nb_both_ends +=
            curve.starts_on_boundary && curve.ends_on_boundary ? 1 : 0;
    }
    std::string result =
        absl::StrCat("singular edges: ", singular_edges.size(), " of ",
                     nb_interior_edges, " interior edges (", nb_valence_3_edges,
                     " valence 3, ", nb_valence_5_edges, " valence 5, ",
                     nb_other_singular_edges, " other)\n");
    absl::StrAppend(&result, "singular edge chains: ", curves.size(), " (",
                    nb_curves_longer_than(3), " of more than 3 edges, ",
                    nb_both_ends, " with both ends on the boundary), length ",
                    absl::StrFormat("%.4g", total_curve_length()), "\n");
    // Each line adds 0, 1 or 2 boundary ends, so a line with both ends on the boundary counts
    // twice here.
    index_t nb_line_ends{0};
    index_t nb_closed{0};
    for (const auto& line : lines) {
        nb_line_ends +=
            (line.starts_on_boundary ? 1 : 0) + (line.ends_on_boundary ? 1 : 0);
        nb_closed += line.is_closed ? 1 : 0;
    }
    absl::StrAppend(
        &result, "singular lines: ", lines.size(), " through ",
        nb_singular_facets, " singular facets (", nb_lines_longer_than(3),
        " of more than 3 facets; valence 3: ", nb_lines_of_valence(3),
        ", 5: ", nb_lines_of_valence(5), ", other: ", nb_lines_of_valence(0),
        "; ", nb_line_ends, " ends on the boundary, ", nb_closed,
        " closed), length ", absl::StrFormat("%.4g", total_line_length()),
        "\n");
    // boundary_index_sum is kept in quarters and is also shown divided by 4, so 8 prints as "8/4 =
    // 2.00". The Euler characteristic is printed beside the vertex, edge and triangle counts that
    // follow it.
    absl::StrAppend(&result,
                    "boundary singularities: ", boundary_singularities.size(),
                    " triangles, index sum ", boundary_index_sum,
                    "/4 = ", absl::StrFormat("%.2f", boundary_index_sum / 4.),
                    " (Euler characteristic ", euler_characteristic, ": ",
                    nb_boundary_vertices, " - ", nb_boundary_edges, " + ",
                    nb_boundary_triangles, ")\n");
    // Both alignment statistics are labelled p99 and smoothness is labelled p95, in both output
    // forms.
    absl::StrAppend(
        &result, "surface alignment: ", text(surface_alignment, "p99"), "\n");
    absl::StrAppend(&result, "line alignment: ", text(line_alignment, "p99"),
                    "\n");
    absl::StrAppend(&result, "smoothness: ", text(smoothness, "p95"), "\n");
    absl::StrAppend(&result, "measured in ", Timer::format_duration(seconds));
    return result;
}

// Builds a single JSON object by concatenation in a fixed key order. Counts are written as
// integers and reals with %.6g.
std::string FrameFieldQualityReport::to_json() const {
    std::string result = absl::StrCat(
        "{\"nb_interior_edges\": ", nb_interior_edges,
        ", \"nb_singular_edges\": ", singular_edges.size(),
        ", \"nb_valence_3_edges\": ", nb_valence_3_edges,
        ", \"nb_valence_5_edges\": ", nb_valence_5_edges,
        ", \"nb_other_singular_edges\": ", nb_other_singular_edges,
        ", \"nb_curves\": ", curves.size(),
        ", \"nb_curves_longer_than_3_edges\": ", nb_curves_longer_than(3),
        ", \"total_curve_length\": ",
        absl::StrFormat("%.6g", total_curve_length()), ", \"curves\": [");
    // Writes a comma before every element but the first, so an empty vector yields "[]".
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const auto& c = curves[i];
        absl::StrAppend(
            &result, i == 0 ? "" : ", ", "{\"valence\": ", c.valence,
            ", \"nb_edges\": ", c.nb_edges,
            ", \"length\": ", absl::StrFormat("%.6g", c.length),
            ", \"is_closed\": ", boolean(c.is_closed),
            ", \"starts_on_boundary\": ", boolean(c.starts_on_boundary),
            ", \"ends_on_boundary\": ", boolean(c.ends_on_boundary), "}");
    }
    // The leading "]" closes the curves array opened above.
    absl::StrAppend(
        &result, "], \"nb_singular_facets\": ", nb_singular_facets,
        ", \"nb_lines\": ", lines.size(),
        ", \"nb_lines_longer_than_3_facets\": ", nb_lines_longer_than(3),
        ", \"nb_valence_3_lines\": ", nb_lines_of_valence(3),
        ", \"nb_valence_5_lines\": ", nb_lines_of_valence(5),
        ", \"nb_other_lines\": ", nb_lines_of_valence(0),
        ", \"total_line_length\": ",
        absl::StrFormat("%.6g", total_line_length()), ", \"lines\": [");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        absl::StrAppend(
            &result, i == 0 ? "" : ", ", "{\"valence\": ", l.valence,
            ", \"nb_facets\": ", l.nb_facets,
            ", \"length\": ", absl::StrFormat("%.6g", l.length),
            ", \"is_closed\": ", boolean(l.is_closed),
            ", \"starts_on_boundary\": ", boolean(l.starts_on_boundary),
            ", \"ends_on_boundary\": ", boolean(l.ends_on_boundary), "}");
    }
    // Inside this nested object the index sum stays in quarters, with no division by 4 as in the
    // text form.
    absl::StrAppend(&result,
                    "], \"boundary\": {\"nb_vertices\": ", nb_boundary_vertices,
                    ", \"nb_edges\": ", nb_boundary_edges,
                    ", \"nb_triangles\": ", nb_boundary_triangles,
                    ", \"euler_characteristic\": ", euler_characteristic,
                    ", \"index_sum_quarters\": ", boundary_index_sum,
                    ", \"singularities\": [");
    // Each singularity lists its three vertex ids, its barycenter and its index in quarters.
    for (std::size_t i = 0; i < boundary_singularities.size(); ++i) {
        const auto& s = boundary_singularities[i];
        absl::StrAppend(
            &result, i == 0 ? "" : ", ", "{\"vertices\": [", s.vertices[0],
            ", ", s.vertices[1], ", ", s.vertices[2], "], \"barycenter\": [",
            absl::StrFormat("%.6g, %.6g, %.6g", s.barycenter.value(0),
                            s.barycenter.value(1), s.barycenter.value(2)),
            "], \"index_quarters\": ", s.index, "}");
    }
    // "]}" closes the singularities array and the boundary object before the statistics are
    // written.
    absl::StrAppend(
        &result, "]}, \"surface_alignment\": ", json(surface_alignment, "p99"),
        ", \"line_alignment\": ", json(line_alignment, "p99"),
        ", \"smoothness\": ", json(smoothness, "p95"),
        ", \"seconds\": ", absl::StrFormat("%.6g", seconds), "}");
    return result;
}

// Collects the report's lines and curves as edges of one 3D edged curve. Each edge carries a
// valence, its position in its own list ("curve") and its kind, 0 for lines and 1 for curves; the
// curve is then written with save_vtk.
void save_singular_curves_vtk(const FrameFieldQualityReport& report,
                              const FrameField& field,
                              absl::string_view filename) {
    // Checks the suffix before building anything. A name shorter than four characters also throws,
    // rather than taking a substring before its start.
    if (filename.size() < 4 || filename.substr(filename.size() - 4) != ".vtp") {
        throw OpenQuarnException{
            "[save_singular_curves_vtk] The file name must end in .vtp: ",
            filename};
    }
    auto curve = EdgedCurve<3>::create();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    const auto& solid = field.solid();
    // The defaults (valence 0, curve -1, kind 0) apply only to edges never set, and every edge
    // created below sets all three.
    auto valence =
        curve->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, int>("valence", 0);
    auto index =
        curve->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, int>("curve", -1);
    auto kind =
        curve->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, int>("kind", 0);
    // The lines first (kind 0), as polylines of their own points.
    for (std::size_t l = 0; l < report.lines.size(); ++l) {
        const auto& line = report.lines[l];
        // An empty line is skipped. A line with one point still adds a point but no edge.
        if (line.points.empty()) {
            continue;
        }
        // Points are not shared between lines, so lines that meet get separate points. A line of 5
        // points adds 5 points and 4 edges.
        auto previous = builder->create_point(line.points.front());
        for (std::size_t i = 1; i < line.points.size(); ++i) {
            const auto point = builder->create_point(line.points[i]);
            const auto e = builder->create_edge(previous, point);
            valence->set_value(e, line.valence);
            index->set_value(e, static_cast<int>(l));
            kind->set_value(e, 0);
            previous = point;
        }
    }
    // One curve vertex per solid vertex on a curve, so that curves meeting
    // at a branch point share it.
    absl::flat_hash_map<index_t, index_t> vertices;
    // Looks the solid vertex up in the map or creates its point, so every chain that passes
    // through the same solid vertex reuses one curve point.
    const auto vertex = [&](index_t v) {
        const auto it = vertices.find(v);
        if (it != vertices.end()) {
            return it->second;
        }
        const auto created = builder->create_point(solid.point(v));
        vertices.emplace(v, created);
        return created;
    };
    for (std::size_t c = 0; c < report.curves.size(); ++c) {
        const auto& chain = report.curves[c].vertices;
        // The i + 1 bound avoids unsigned underflow on an empty chain. A chain of n vertices gives
        // n - 1 edges, and a single-vertex chain creates no point at all.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            const auto e =
                builder->create_edge(vertex(chain[i]), vertex(chain[i + 1]));
            valence->set_value(e, report.curves[c].valence);
            // The "curve" indices of curves restart at 0 and overlap those of lines, so "kind" is
            // needed to tell the two apart.
            index->set_value(e, static_cast<int>(c));
            kind->set_value(e, 1);
        }
    }
    save_vtk(*curve, filename);
}

}  // namespace quarn
