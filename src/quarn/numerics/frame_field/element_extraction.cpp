// SPDX-License-Identifier: MIT
// The whole extraction: hexahedra of the integer cells, two clean-up passes
// around the boundary gap filling, the well columns and their clean-up, the
// hexahedra file, then the new model built on the hexahedra.
#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/mesh/io/hybrid_solid_output.hpp>
#include <quarn/numerics/frame_field/internal/boundary_gap_filling.hpp>
#include <quarn/numerics/frame_field/internal/hexes_filter.hpp>
#include <quarn/numerics/frame_field/internal/hexes_to_brep.hpp>
#include <quarn/numerics/frame_field/internal/well_hexahedra.hpp>

#include "quarn/numerics/frame_field/frame_field_parameterization_impl.hpp"

namespace quarn {
namespace {

// The hexahedra, written on every extraction for a person to look at.
constexpr char HEXAHEDRA_FILE[] = "hexes.qn_hso3d";

// Turns the frame field into a new model made of hexahedra, in a fixed order. Hexahedra are built
// on the integer cells and cleaned up once. The border gaps are filled, and a second clean-up
// handles the new hexahedra. Well hexahedra are added and the hexahedra that conflict with them
// are removed. The hexahedra file is written and the blocks and boundaries are built from the set.
// One hexahedra set is passed through every stage. Each stage's counts and time go into one
// ExtractionSummary, which is returned with the model.
ExtractionSummary::CleanUp as_clean_up(const internal::HexesFilterCounts& c) {
    return {c.nb_duplicates, c.nb_bad, c.nb_intersections};
}

// Points are listed in vertex order, so an index returned by a search over this list is the mesh
// vertex index.
std::vector<Point<3>> vertex_points(const HybridSolid<3>& mesh) {
    std::vector<Point<3>> points;
    points.reserve(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        points.push_back(mesh.point(v));
    }
    return points;
}

index_t fill_gaps(const FrameFieldParameterization::Impl& impl,
                  internal::HexahedraSet& set) {
    auto builder = HybridSolidBuilder<3>::create(*set.mesh);
    // Adjacencies are computed before gap filling, which uses them to tell which facets are on the
    // border.
    builder->compute_polyhedron_adjacencies();
    const NNSearch<3> hexahedra_vertices{vertex_points(*set.mesh)};
    const auto block_sets = internal::fill_block_sets(set);
    const auto nb_created = internal::fill_boundary_gaps(
        {set, *builder, impl.field(), impl.vertex_search(), hexahedra_vertices,
         *block_sets});
    // The per-vertex block sets are only needed while gaps are filled, so the attribute is removed
    // before the later stages.
    set.mesh->vertex_attribute_manager().delete_attribute(
        internal::BLOCK_SETS_ATTRIBUTE);
    return nb_created;
}

// The file is a by-product for inspection: a folder that cannot be written
// must not cost the user the model.
bool save_hexahedra(const HybridSolid<3>& mesh, ExtractionSummary& summary) {
    // Any std::exception from writing is turned into a warning and a false result, so extraction
    // goes on without the file.
    try {
        save_hybrid_solid(mesh, HEXAHEDRA_FILE);
        return true;
    } catch (const std::exception& error) {
        Logger::log_warn(
            "[FrameFieldParameterization::extract_elements] "
            "Could not write \"",
            HEXAHEDRA_FILE, "\": ", error.what());
        summary.hexahedra_file_written = false;
        return false;
    }
}

}  // namespace

FrameFieldParameterization::ExtractedElements
FrameFieldParameterization::extract_elements() const {
    const Timer total;
    Logger::log_trace("[FrameFieldParameterization] Extracting elements");
    const auto& impl = *impl_;
    // The metric is applied first, so the tolerance and every later stage work with metric-scaled
    // frames.
    impl.field().apply_metric(impl.metric());
    const auto tolerance = internal::tolerance_frame(impl.field());
    ExtractionSummary summary;

    internal::CellHexahedraCounts cell_counts;
    auto set = internal::build_cell_hexahedra(impl, cell_counts);
    summary.nb_singular_tetrahedra = cell_counts.nb_singular_tetrahedra;
    summary.nb_candidates = cell_counts.nb_candidates;
    summary.nb_failed_searches = cell_counts.nb_failed_searches;
    // The candidate time covers both building candidates and searching the cells.
    summary.candidates_seconds =
        cell_counts.candidates_seconds + cell_counts.cell_searches_seconds;

    Timer step;
    summary.first_clean_up =
        as_clean_up(internal::clean_up_hexahedra(set, tolerance));
    summary.clean_up_seconds = step.seconds();

    step.reset();
    summary.nb_gap_hexahedra = fill_gaps(impl, set);
    summary.gap_filling_seconds = step.seconds();

    step.reset();
    summary.second_clean_up =
        as_clean_up(internal::clean_up_hexahedra(set, tolerance));
    // clean_up_seconds adds up the time of both clean-up passes.
    summary.clean_up_seconds += step.seconds();

    step.reset();
    Logger::log_trace("[FrameFieldParameterization] Extracting well hexes");
    internal::WellHexahedra wells;
    {
        // The builder lives only in this scope, so it is released before the well clean-up edits
        // the mesh again.
        auto builder = HybridSolidBuilder<3>::create(*set.mesh);
        wells = internal::create_well_hexahedra(
            {set, *builder, impl.field().brep(), impl.metric()});
    }
    summary.well_hexahedra = wells.per_line;
    const auto well_counts = internal::clean_up_hexahedra_against_wells(
        set, tolerance, wells.hexahedra);
    // Removals by the wells are reported as one total of the three kinds.
    summary.nb_removed_by_wells = well_counts.nb_duplicates +
                                  well_counts.nb_bad +
                                  well_counts.nb_intersections;
    summary.wells_seconds = step.seconds();
    summary.nb_hexahedra = set.mesh->nb_polyhedra();

    summary.hexahedra_file_written = save_hexahedra(*set.mesh, summary);

    step.reset();
    internal::HexesToBRep converter{impl.field(), tolerance};
    converter.build_blocks(set);
    // The hexahedra set is released once the blocks are built, before the boundaries are made.
    set = {};
    converter.build_boundaries();
    auto result = converter.take_result();
    summary.brep_seconds = step.seconds();
    summary.total_seconds = total.seconds();
    // The summary is moved in last, so total_seconds covers every stage.
    result.summary = std::move(summary);
    Logger::log_trace("[FrameFieldParameterization] Extraction completed in ",
                      total.duration());
    return result;
}

}  // namespace quarn
