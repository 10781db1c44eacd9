// SPDX-License-Identifier: MIT
// The periodic integer-grid parameterization that follows a frame field, and
// the hexahedra of its integer cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/common.hpp>
#include <quarn/basic/uuid.hpp>
#include <quarn/geometry/metric.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/model/model_mapping.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

class FrameField;

/// How compute_parameterization solves its least-squares system. All
/// methods minimize the same residual with the same locked variables, from
/// the same start (the free variables at 0).
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldParameterizationOptions {
    enum class Method {
        /// LinearSolver: least-squares conjugate gradient on the tall
        /// system, diagonal preconditioner, relative normal residual 1e-6, at
        /// most 10 iterations per unknown. The tolerance, iteration cap and
        /// threads below do not apply to it.
        least_squares_conjugate_gradient,
        /// The same conjugate gradient with the tolerance and iteration cap
        /// below, to trade accuracy for time (threads do not apply).
        conjugate_gradient,
        /// Conjugate gradient on the normal equations, assembled once as 2x2
        /// blocks over the complex unknowns, preconditioned by the inverses
        /// of the diagonal blocks plus an exact solve on aggregates of
        /// neighbouring unknowns; parallel over fixed chunks, so the result
        /// is the same on any number of threads. Uses all options below.
        normal_equations_conjugate_gradient
    };

    Method method{Method::least_squares_conjugate_gradient};
    /// The iterative methods: relative residual of the normal equations to
    /// reach, |A^T (b - A x)| / |A^T b|, in (0, 1).
    double tolerance{1e-6};
    /// The iterative methods: iteration cap; 0 means 10 per unknown.
    index_t max_iterations{0};
    /// normal_equations_conjugate_gradient: worker threads; 0 means every
    /// thread of the shared pool, 1 runs on the calling thread only.
    index_t nb_threads{0};

    /// Throws OpenQuarnException "[FrameFieldParameterizationOptions] ..."
    /// naming the first invalid field.
    void validate() const;

    /// The method's name in snake case, as in the enumeration.
    static std::string method_name(Method method);
};

/// What the last compute_parameterization did (all zero before).
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldParameterizationSummary {
    /// The solve method that ran.
    FrameFieldParameterizationOptions::Method method{
        FrameFieldParameterizationOptions::Method::
            least_squares_conjugate_gradient};
    /// Unknowns (6 per solid vertex), of them the locked ones, and rows (6
    /// per solid edge).
    index_t nb_variables{0};
    index_t nb_locked_variables{0};
    index_t nb_rows{0};
    /// Conjugate-gradient iterations and the solver's estimated relative
    /// error (relative normal residual) when it stopped.
    index_t nb_iterations{0};
    double estimated_error{0.};
    /// Facets marked singular, and tetrahedra that got corner parameters.
    index_t nb_singular_facets{0};
    index_t nb_regular_tetrahedra{0};
    /// Wall-clock seconds: edge offsets, locking and rows (for the normal
    /// equations: their block assembly), solve (the iterations), singular
    /// facets, corner parameters, the whole call.
    double offsets_seconds{0.};
    double assembly_seconds{0.};
    double solve_seconds{0.};
    double singular_facets_seconds{0.};
    double corner_parameters_seconds{0.};
    double total_seconds{0.};
    /// Processor seconds of every thread of the process during the solve:
    /// compared with solve_seconds, shows the threads' share and, on a busy
    /// machine, the time lost waiting for a processor.
    double solve_cpu_seconds{0.};

    /// The figures in one line, for logs and consoles.
    std::string brief_report() const;
};

/// Usage: construct on a smoothed frame field and a metric (both must
/// outlive the object), compute_parameterization, then read the solid
/// attributes "Frame Parameterization at corners" (per tetrahedron, the
/// parameters of its four corners in the chart of its local vertex 0) and
/// "Frame Parameterization Singularities" (per facet, whether the frames or
/// the integer jumps do not close around it), or extract_hexahedra. The
/// parameter iso-surfaces follow the frames, spaced by the metric's lengths;
/// corners are integer points and a surface is an integer iso-surface of the
/// coordinate whose direction lies within pi/8 of its normal.
/// The attributes and the frames' scaling live as long as the object: its
/// destruction makes the frames unit again and deletes both attributes.
/// Which input mesh elements each new mesh vertex was projected onto, and the
/// reverse relation, both without repeats.
struct QUARN_NUMERICS_FRAME_FIELD_API VertexElementMapping {
    absl::flat_hash_map<index_t, std::vector<index_t>> vertex_to_elements;
    absl::flat_hash_map<index_t, std::vector<index_t>> element_to_vertices;

    /// Does nothing if the vertex already lists the element.
    void record(index_t vertex, index_t element);
};

/// What each stage of extract_elements made and removed, so that a user sees
/// where volume went.
struct QUARN_NUMERICS_FRAME_FIELD_API ExtractionSummary {
    /// Filter removals of one clean-up pass.
    struct CleanUp {
        index_t nb_duplicates{0};
        index_t nb_bad{0};
        index_t nb_intersections{0};
    };

    index_t nb_singular_tetrahedra{0};
    index_t nb_candidates{0};
    index_t nb_failed_searches{0};
    CleanUp first_clean_up;
    index_t nb_gap_hexahedra{0};
    CleanUp second_clean_up;
    /// Well hexahedra per swept internal line of the input model.
    absl::flat_hash_map<uuid, index_t> well_hexahedra;
    /// Ordinary hexahedra removed because they meet a well hexahedron.
    index_t nb_removed_by_wells{0};
    index_t nb_hexahedra{0};
    /// Whether "hexes.qn_hso3d" was written (a failed write is a warning).
    bool hexahedra_file_written{false};
    double candidates_seconds{0.};
    double clean_up_seconds{0.};
    double gap_filling_seconds{0.};
    double wells_seconds{0.};
    double brep_seconds{0.};
    double total_seconds{0.};

    std::string brief_report() const;
};

class QUARN_NUMERICS_FRAME_FIELD_API FrameFieldParameterization {
public:
    using Options = FrameFieldParameterizationOptions;
    using Summary = FrameFieldParameterizationSummary;

    /// The hexahedra of the integer cells, cleaned up, before any model is
    /// built from them.
    struct ExtractedHexahedra {
        /// Hexahedra whose vertices 0-3 go counter-clockwise around the face
        /// at the lower third parameter and 4-7 above them.
        std::unique_ptr<HybridSolid<3>> mesh;
        /// Per hexahedron, the block of the model it lies in.
        std::vector<uuid> hexahedron_blocks;
        /// Candidate cells (integer cells near a regular tetrahedron, one per
        /// tetrahedron that finds it), searches that failed, and hexahedra
        /// kept after the clean-up.
        index_t nb_candidates{0};
        index_t nb_failed_searches{0};
        index_t nb_hexahedra{0};
        /// What the clean-up removed: duplicates, badly shaped hexahedra,
        /// intersecting facet pairs.
        index_t nb_duplicates{0};
        index_t nb_bad{0};
        index_t nb_intersections{0};
        /// Wall-clock seconds: enumerating the candidates, the cell
        /// searches, the clean-up, the whole call.
        double candidates_seconds{0.};
        double cell_searches_seconds{0.};
        double clean_up_seconds{0.};
        double total_seconds{0.};
    };

    /// Finds or creates the two solid attributes (default values: four
    /// origin points, false) and builds the search over the solid's
    /// vertices. Throws OpenQuarnException for invalid options.
    /// The hexahedral model made by extract_elements, and how its vertices
    /// were snapped onto the input model.
    struct ExtractedElements {
        /// The input model's components, with hexahedral block meshes,
        /// quadrangle surface meshes, edge line meshes and one-point corners.
        BRep brep;
        /// Input component to new component, per component type.
        ModelCopyMapping components_mapping;
        /// Per new line: the input line edges its vertices were projected on.
        absl::flat_hash_map<uuid, VertexElementMapping> lines_mappings;
        /// Per new surface: the input triangles its vertices were projected on.
        absl::flat_hash_map<uuid, VertexElementMapping> surfaces_mappings;
        /// Per new block: the input tetrahedra its vertices were snapped into.
        absl::flat_hash_map<uuid, VertexElementMapping> blocks_mappings;
        /// Counts and times of each stage.
        ExtractionSummary summary;
    };

    FrameFieldParameterization(FrameField& field, const Metric<3>& metric);
    FrameFieldParameterization(FrameField& field,
                               const Metric<3>& metric,
                               const Options& options);
    /// Normalizes the frames and deletes both attributes; an error of the
    /// normalization is logged at error level, never thrown.
    ~FrameFieldParameterization();
    FrameFieldParameterization(const FrameFieldParameterization&) = delete;
    FrameFieldParameterization& operator=(const FrameFieldParameterization&) =
        delete;

    /// Scales the frames by the inverse metric (they keep that scaling),
    /// solves for the vertex parameters modulo 1, marks the singular facets
    /// (clearing marks of facets that now pass) and writes the corner
    /// parameters of every tetrahedron without a singular facet. Throws
    /// OpenQuarnException "[Point::operator/] ..." for a frame direction
    /// not longer than 1e-30, and the solver's error when it fails.
    void compute_parameterization();

    /// The figures of the last compute_parameterization.
    const Summary& summary() const;

    /// Scales the frames by the metric (they keep it), builds one hexahedron
    /// per integer cell near a regular tetrahedron, located through the
    /// tetrahedra of its block around it (none for a cell that meets a
    /// singular or degenerate tetrahedron), and cleans them up. Needs
    /// compute_parameterization; writes no file.
    ExtractedHexahedra extract_hexahedra() const;

    /// Builds the hexahedra of the integer cells, cleans them up, fills gaps
    /// along the boundary, sweeps hexahedra along the lines inside blocks,
    /// writes the hexahedra to "hexes.qn_hso3d" in the current directory (a
    /// failed write is logged as a warning), and converts them into a new
    /// model with the input's components. Leaves the frame field scaled by
    /// the metric. Throws OpenQuarnException before compute_parameterization
    /// or when the hexahedra cannot be matched to the input model (two near
    /// one corner).
    ExtractedElements extract_elements() const;

    /// The implementation, shared by the parameterization and the
    /// extraction sources.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
