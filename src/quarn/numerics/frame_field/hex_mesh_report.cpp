// SPDX-License-Identifier: MIT
// Measures of a hexahedral model against its tetrahedral input, and their
// JSON and text forms.
#include "quarn/numerics/frame_field/hex_mesh_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <absl/strings/str_cat.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/vector.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

namespace quarn {
namespace {

// |det[b - a, c - a, d - a]| / 6: the input's tetrahedra need not all turn
// the same way (meshes built in code often mix both orientations).
double tetrahedron_volume(const SolidMesh<3>& mesh, index_t tetrahedron) {
    // Returns the absolute scalar triple product of the three edges from corner 0, divided by six.
    // For example, corners (0,0,0), (1,0,0), (0,1,0) and (0,0,1) give edges along the axes and a
    // triple product of ±1, so the volume is 1/6 whichever way the tetrahedron turns.
    const auto corners = mesh.tetrahedron(tetrahedron);
    const Vector<3> b{corners[0], corners[1]};
    const Vector<3> c{corners[0], corners[2]};
    const Vector<3> d{corners[0], corners[3]};
    return std::fabs(b.dot(c.cross(d))) / 6.;
}

// Sums the unsigned volume of each polyhedron in each block, so opposite orientations never
// cancel. An input with no blocks gives 0, and the caller then sets the volume share to 0.
double input_volume(const BRep& input) {
    double volume{0.};
    for (const auto& block : input.blocks()) {
        const auto& mesh = block.mesh();
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            // Another polyhedron than a tetrahedron only in a model that the
            // mesher would refuse.
            volume += mesh.nb_polyhedron_vertices(p) == 4
                          ? tetrahedron_volume(mesh, p)
                          : std::fabs(mesh.polyhedron_volume(p));
        }
    }
    return volume;
}

/// The new component of an input component, if the mapping has one.
const uuid* new_component(const ModelCopyMapping& mapping,
                          const ComponentType& type,
                          const uuid& input) {
    // Returns null when the mapping has no entry for the component type, or when that entry has no
    // counterpart for this input id. Otherwise it returns the address of the mapped id held by the
    // mapping.
    const auto it = mapping.find(type);
    if (it == mapping.end() || !it->second.has_mapping_input(input)) {
        return nullptr;
    }
    return &it->second.in2out(input);
}

template <typename Range, typename IsMeshed>
HexMeshReport::Coverage coverage(const Range& input_components,
                                 const BRep& hexahedral,
                                 const ModelCopyMapping& mapping,
                                 const IsMeshed& is_meshed) {
    // Each input component adds to nb_total. Only those whose mapped id exists in the hexahedral
    // model and passes is_meshed also add to nb_meshed. For example, 12 input lines with 10 mapped
    // and meshed report 10 of 12.
    HexMeshReport::Coverage result;
    for (const auto& component : input_components) {
        ++result.nb_total;
        const auto* id = new_component(
            mapping, component.component_type_static(), component.id());
        // The existence check runs before is_meshed, so a predicate only ever receives ids that
        // the hexahedral model has. The corner predicate relies on this, because it queries
        // component_mesh without checking first.
        if (id != nullptr && hexahedral.has_component(*id) && is_meshed(*id)) {
            ++result.nb_meshed;
        }
    }
    return result;
}

// Stops at the first four-vertex polygon. An empty mesh, or one made only of triangles, gives
// false.
bool has_quadrangle(const SurfaceMesh<3>& mesh) {
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.nb_polygon_vertices(p) == 4) {
            return true;
        }
    }
    return false;
}

void measure_hexahedra(const BRep& hexahedral, HexMeshReport& report) {
    double sum{0.};
    // Starting at infinity lets the first Jacobian replace the minimum. The counters, the volume
    // and the Jacobian list are only added to here, never reset.
    report.scaled_jacobian_min = std::numeric_limits<double>::infinity();
    for (const auto& block : hexahedral.blocks()) {
        const auto& mesh = block.mesh();
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            // Polyhedra without eight vertices are counted separately and kept out of both the
            // volume and the Jacobian figures. As a result, hex_volume_share covers hexahedra
            // only.
            if (mesh.nb_polyhedron_vertices(p) != 8) {
                ++report.nb_other_polyhedra;
                continue;
            }
            const auto corners = hexahedron_corners(mesh, p);
            report.hexahedra_volume += hexahedron_volume(corners);
            const auto jacobian = hexahedron_min_scaled_jacobian(corners);
            report.scaled_jacobians.push_back(jacobian);
            sum += jacobian;
            report.scaled_jacobian_min =
                std::min(report.scaled_jacobian_min, jacobian);
            // The three thresholds nest. A Jacobian of 0.1 counts as below 0.2 and below 0.5, and
            // one of -0.3 counts in all three.
            report.nb_scaled_jacobian_at_most_0 += jacobian <= 0. ? 1 : 0;
            report.nb_scaled_jacobian_below_0_2 += jacobian < 0.2 ? 1 : 0;
            report.nb_scaled_jacobian_below_0_5 += jacobian < 0.5 ? 1 : 0;
        }
    }
    // Each eight-vertex polyhedron pushes exactly one Jacobian, so the list length is the
    // hexahedron count.
    report.nb_hexahedra = static_cast<index_t>(report.scaled_jacobians.size());
    // With no hexahedra, the minimum would stay at infinity and the mean would be 0/0. Both are
    // set to NaN instead, which prints as null in JSON and as n/a in text.
    if (report.nb_hexahedra == 0) {
        report.scaled_jacobian_min = std::numeric_limits<double>::quiet_NaN();
        report.scaled_jacobian_mean = std::numeric_limits<double>::quiet_NaN();
    } else {
        report.scaled_jacobian_mean = sum / report.nb_hexahedra;
    }
}

// Numbers with ten significant digits, enough for every figure here and
// short enough to read; JSON has no NaN nor infinity, so those are null.
std::string json_number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[32];
    // Ten significant digits in %g form: 0.1234567891234 prints as 0.1234567891, and 1e-12 keeps
    // its exponent.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string json_string(absl::string_view text) {
    std::string result{"\""};
    // Control characters and bytes that are not UTF-8 become "\xNN" first,
    // so that the output stays valid UTF-8 and JSON.
    for (const char c : escape_non_printable(text)) {
        // Escaping runs after escape_non_printable, so the backslash of an introduced "\xNN" is
        // doubled. JSON then reads it back as the literal text \xNN.
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    result += '"';
    return result;
}

std::string json_clean_up(const ExtractionSummary::CleanUp& pass) {
    return absl::StrCat("{\"nb_duplicates\":", pass.nb_duplicates,
                        ",\"nb_bad\":", pass.nb_bad,
                        ",\"nb_intersections\":", pass.nb_intersections, "}");
}

std::string json_coverage(const HexMeshReport::Coverage& coverage) {
    return absl::StrCat("{\"nb_meshed\":", coverage.nb_meshed,
                        ",\"nb_total\":", coverage.nb_total, "}");
}

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "n/a";
    }
    char text[64];
    // Rounds to the given number of decimals; for example, fixed(0.98765, 2) gives "0.99".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string text_clean_up(const ExtractionSummary::CleanUp& pass) {
    return absl::StrCat(pass.nb_duplicates, " duplicates, ", pass.nb_bad,
                        " badly shaped, ", pass.nb_intersections,
                        " intersecting");
}

}  // namespace

HexMeshReport hex_mesh_report(
    const BRep& input,
    const FrameFieldParameterization::ExtractedElements& extracted) {
    const auto& hexahedral = extracted.brep;
    const auto& mapping = extracted.components_mapping;
    HexMeshReport report;
    // This must run before the share is computed, because it fills hexahedra_volume. For example,
    // a hexahedra volume of 950 over an input volume of 1000 gives a share of 0.95.
    measure_hexahedra(hexahedral, report);
    report.input_volume = input_volume(input);
    report.hex_volume_share =
        report.input_volume > 0. ? report.hexahedra_volume / report.input_volume
                                 : 0.;
    // Counts four-vertex polygons on every surface of the hexahedral model, whichever input
    // surface each one came from.
    for (const auto& surface : hexahedral.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            report.nb_surface_quadrangles +=
                mesh.nb_polygon_vertices(p) == 4 ? 1 : 0;
        }
    }
    // A corner counts as meshed when its mesh has a vertex, a line when it has an edge, and a
    // surface when it has a quadrangle.
    report.corners =
        coverage(input.corners(), hexahedral, mapping, [&](const uuid& id) {
            return hexahedral.component_mesh(id).nb_vertices() > 0;
        });
    report.lines =
        coverage(input.lines(), hexahedral, mapping, [&](const uuid& id) {
            return hexahedral.has_line(id) &&
                   hexahedral.line(id).mesh().nb_edges() > 0;
        });
    report.surfaces =
        coverage(input.surfaces(), hexahedral, mapping, [&](const uuid& id) {
            return hexahedral.has_surface(id) &&
                   has_quadrangle(hexahedral.surface(id).mesh());
        });
    // Only lines embedded in at least one block are reported as wells. A well with no entry in
    // well_hexahedra is still listed, with 0 hexahedra.
    for (const auto& line : input.lines()) {
        if (input.embedding_blocks(line).size() == 0) {
            continue;
        }
        const auto it = extracted.summary.well_hexahedra.find(line.id());
        report.wells.push_back(
            {line.id(), line.name(),
             it == extracted.summary.well_hexahedra.end() ? 0 : it->second});
    }
    // The whole summary is copied so that to_json and to_text can read the extraction counts from
    // the report alone.
    report.extraction = extracted.summary;
    return report;
}

std::string HexMeshReport::to_json() const {
    const auto& e = extraction;
    // Keys come out in a fixed order. Counts go to StrCat as they are, while doubles pass through
    // json_number so that NaN and infinity become null.
    std::string json = absl::StrCat(
        "{\"nb_hexahedra\":", nb_hexahedra,
        ",\"nb_other_polyhedra\":", nb_other_polyhedra,
        ",\"input_volume\":", json_number(input_volume),
        ",\"hexahedra_volume\":", json_number(hexahedra_volume),
        ",\"hex_volume_share\":", json_number(hex_volume_share),
        ",\"scaled_jacobian_min\":", json_number(scaled_jacobian_min),
        ",\"scaled_jacobian_mean\":", json_number(scaled_jacobian_mean),
        ",\"nb_scaled_jacobian_at_most_0\":", nb_scaled_jacobian_at_most_0,
        ",\"nb_scaled_jacobian_below_0_2\":", nb_scaled_jacobian_below_0_2,
        ",\"nb_scaled_jacobian_below_0_5\":", nb_scaled_jacobian_below_0_5,
        ",\"nb_surface_quadrangles\":", nb_surface_quadrangles);
    absl::StrAppend(&json, ",\"corners\":", json_coverage(corners),
                    ",\"lines\":", json_coverage(lines),
                    ",\"surfaces\":", json_coverage(surfaces), ",\"wells\":[");
    // A comma goes before every element after the first, so an empty list prints as [].
    for (size_t w = 0; w < wells.size(); ++w) {
        absl::StrAppend(&json, w > 0 ? "," : "",
                        "{\"line\":", json_string(wells[w].line.string()),
                        ",\"name\":", json_string(wells[w].name),
                        ",\"nb_hexahedra\":", wells[w].nb_hexahedra, "}");
    }
    absl::StrAppend(&json, "],\"nb_singular_facets\":", nb_singular_facets,
                    ",\"nb_singular_tetrahedra\":", e.nb_singular_tetrahedra,
                    ",\"nb_candidates\":", e.nb_candidates,
                    ",\"nb_failed_searches\":", e.nb_failed_searches,
                    ",\"nb_cells_found\":",
                    e.nb_candidates >= e.nb_failed_searches
                        ? e.nb_candidates - e.nb_failed_searches
                        : 0,
                    ",\"first_clean_up\":", json_clean_up(e.first_clean_up),
                    ",\"nb_gap_hexahedra\":", e.nb_gap_hexahedra,
                    ",\"second_clean_up\":", json_clean_up(e.second_clean_up),
                    ",\"nb_removed_by_wells\":", e.nb_removed_by_wells,
                    ",\"hexahedra_file_written\":",
                    e.hexahedra_file_written ? "true" : "false",
                    ",\"stage_seconds\":{");
    // Each stage name becomes a key of one object, with its seconds as the value. Names go through
    // json_string like the well names.
    for (size_t s = 0; s < stages.size(); ++s) {
        absl::StrAppend(&json, s > 0 ? "," : "", json_string(stages[s].name),
                        ":", json_number(stages[s].seconds));
    }
    absl::StrAppend(&json, "},\"seconds\":", json_number(seconds), "}");
    return json;
}

std::string HexMeshReport::to_text() const {
    const auto& e = extraction;
    // The share is printed as a percentage with two decimals, so 0.9512 shows as 95.12%. The
    // volumes reuse json_number, so a non-finite volume reads as null.
    std::string text = absl::StrCat(
        "hexahedra:        ", nb_hexahedra, " filling ",
        fixed(100. * hex_volume_share, 2), "% of the model's volume (",
        json_number(hexahedra_volume), " of ", json_number(input_volume), ")",
        nb_other_polyhedra > 0
            ? absl::StrCat(", and ", nb_other_polyhedra, " other polyhedra")
            : "",
        "\n");
    absl::StrAppend(&text, "scaled Jacobian:  min ",
                    fixed(scaled_jacobian_min, 4), ", mean ",
                    fixed(scaled_jacobian_mean, 4), "; ",
                    nb_scaled_jacobian_at_most_0, " at or below 0, ",
                    nb_scaled_jacobian_below_0_2, " below 0.2, ",
                    nb_scaled_jacobian_below_0_5, " below 0.5\n");
    absl::StrAppend(&text, "boundary:         ", nb_surface_quadrangles,
                    " surface quadrangles; corners with a vertex ",
                    corners.nb_meshed, " of ", corners.nb_total,
                    ", lines with edges ", lines.nb_meshed, " of ",
                    lines.nb_total, ", surfaces with quadrangles ",
                    surfaces.nb_meshed, " of ", surfaces.nb_total, "\n");
    absl::StrAppend(&text, "wells:            ");
    // With no wells, a fixed phrase is written so that the line never ends empty.
    if (wells.empty()) {
        absl::StrAppend(&text, "no line inside a block");
    }
    for (size_t w = 0; w < wells.size(); ++w) {
        absl::StrAppend(
            &text, w > 0 ? ", " : "", "'",
            escape_non_printable(wells[w].name.empty() ? wells[w].line.string()
                                                       : wells[w].name),
            "' ", wells[w].nb_hexahedra, " hexahedra");
    }
    absl::StrAppend(&text, "\n");
    absl::StrAppend(&text, "extraction:       ", nb_singular_facets,
                    " singular facets (", e.nb_singular_tetrahedra,
                    " tetrahedra on them); ", e.nb_candidates,
                    " candidate cells, ",
                    e.nb_candidates >= e.nb_failed_searches
                        ? e.nb_candidates - e.nb_failed_searches
                        : 0,
                    " found (", e.nb_failed_searches, " searches failed)\n");
    absl::StrAppend(&text, "filters:          first clean-up removed ",
                    text_clean_up(e.first_clean_up), "; ", e.nb_gap_hexahedra,
                    " gaps filled; second clean-up removed ",
                    text_clean_up(e.second_clean_up), "; ",
                    e.nb_removed_by_wells, " removed for wells\n");
    absl::StrAppend(&text, "time:             ");
    for (const auto& stage : stages) {
        std::string name = stage.name;
        // Underscores become spaces, so a name such as cell_searches reads as "cell searches". The
        // list of stages ends with the total.
        std::replace(name.begin(), name.end(), '_', ' ');
        absl::StrAppend(&text, name, " ", Timer::format_duration(stage.seconds),
                        ", ");
    }
    absl::StrAppend(&text, "total ", Timer::format_duration(seconds), "\n");
    return text;
}

}  // namespace quarn
