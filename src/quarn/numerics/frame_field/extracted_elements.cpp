// SPDX-License-Identifier: MIT
// The vertex-to-element mappings of an extraction and the report of its
// stages.
#include <algorithm>

#include <absl/strings/str_cat.h>

#include <quarn/basic/timer.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>

namespace quarn {

// Keeps a two-way mapping between vertices and elements, and turns an extraction summary into a
// one-line report. record adds a vertex–element pair to both maps only the first time it is seen,
// so repeating a pair changes neither map. Each element's vertex list stays in the order the pairs
// were first recorded.
void VertexElementMapping::record(index_t vertex, index_t element) {
    auto& elements = vertex_to_elements[vertex];
    if (std::find(elements.begin(), elements.end(), element) !=
        elements.end()) {
        return;
    }
    elements.push_back(element);
    element_to_vertices[element].push_back(vertex);
}

std::string ExtractionSummary::brief_report() const {
    index_t nb_wells{0};
    // Each entry maps a well line to its number of hexahedra, so this sum is the total, while
    // well_hexahedra.size() counts the lines.
    for (const auto& line : well_hexahedra) {
        nb_wells += line.second;
    }
    const auto removals = [](const CleanUp& pass) {
        return absl::StrCat(pass.nb_duplicates, " duplicates, ", pass.nb_bad,
                            " bad, ", pass.nb_intersections, " intersecting");
    };
    return absl::StrCat(
        nb_candidates, " candidate cells (", nb_singular_tetrahedra,
        " tetrahedra on singular facets), ", nb_failed_searches,
        " failed searches; first clean-up removed ", removals(first_clean_up),
        "; ", nb_gap_hexahedra, " gaps filled; second clean-up removed ",
        removals(second_clean_up), "; ", nb_wells, " well hexahedra on ",
        well_hexahedra.size(), " lines removed ", nb_removed_by_wells, "; ",
        nb_hexahedra, " hexahedra; candidates ",
        Timer::format_duration(candidates_seconds), ", clean-up ",
        Timer::format_duration(clean_up_seconds), ", gaps ",
        Timer::format_duration(gap_filling_seconds), ", wells ",
        Timer::format_duration(wells_seconds), ", model ",
        Timer::format_duration(brep_seconds), ", total ",
        Timer::format_duration(total_seconds));
}

}  // namespace quarn
