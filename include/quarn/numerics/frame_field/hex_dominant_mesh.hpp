// SPDX-License-Identifier: MIT
// The hex-dominant mesher in one call: frame field, smoothing,
// parameterization and extraction of a tetrahedral model, with its report.
#pragma once

#include <functional>

#include <absl/strings/string_view.h>

#include <quarn/model/brep.hpp>
#include <quarn/model/model_mapping.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/frame_field_refinement.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother_options.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother_summary.hpp>
#include <quarn/numerics/frame_field/hex_mesh_report.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

struct QUARN_NUMERICS_FRAME_FIELD_API HexDominantMeshOptions {
    /// Edge length H of the hexahedra, the same everywhere; must be set.
    double size{0.};
    /// Threads the parallel steps may use, the calling one included; 0: as
    /// many as the process allows.
    unsigned nb_threads{0};
    /// Weight of the smoother's alignment with the model's lines and
    /// surfaces (FrameFieldSmoother::add_brep_constraint).
    double boundary_constraint_weight{1.};
    /// How the smoother solves and projects; the default is the library's
    /// default smoothing. nb_threads above overrides its thread count.
    FrameFieldSmootherOptions smoothing;
    /// Whether the smoothed field is refined (FrameFieldSmoother::
    /// refine_frame_field with `refinement`) before the parameterization.
    bool refine{false};
    FrameFieldRefinementOptions refinement;
    FrameFieldParameterizationOptions parameterization;

    /// Throws OpenQuarnException "[hex_dominant_mesh] ..." naming the first
    /// invalid field: a size or weight that is not a positive finite number,
    /// invalid smoothing, refinement or parameterization options.
    void validate() const;
};

/// Told the name of each stage once it has finished ("copy", "frame_field",
/// "smoothing", "parameterization", "extraction", "report") and its
/// wall-clock seconds, on the calling thread.
using HexDominantMeshProgress =
    std::function<void(absl::string_view stage, double seconds)>;

struct QUARN_NUMERICS_FRAME_FIELD_API HexDominantMesh {
    /// The input's components (new ids) meshed by hexahedra, quadrangles,
    /// edges and points.
    BRep brep;
    /// Input component id to new component id, per component type.
    ModelCopyMapping components_mapping;
    /// The figures of the new model; report.extraction is the extraction's
    /// summary.
    HexMeshReport report;
    FrameFieldSmootherSummary smoothing;
    FrameFieldParameterizationSummary parameterization;
};

/// Throws OpenQuarnException "[hex_dominant_mesh] ..." when the options are
/// invalid (see validate) or the model cannot be meshed: no block, a block
/// not meshed by a TetrahedralSolid3D or without tetrahedra, a size larger
/// than the largest extent of the model's bounding box.
QUARN_NUMERICS_FRAME_FIELD_API void check_hex_dominant_mesh_input(
    const BRep& input, const HexDominantMeshOptions& options);

/// Meshes a copy of the input (left unchanged): FrameField, FrameFieldSmoother
/// with the boundary constraint, FrameFieldParameterization with cells of
/// the size everywhere, extract_elements (which writes "hexes.qn_hso3d" into
/// the current directory), hex_mesh_report. Throws as
/// check_hex_dominant_mesh_input, then the errors of the steps.
QUARN_NUMERICS_FRAME_FIELD_API HexDominantMesh
hex_dominant_mesh(const BRep& input,
                  const HexDominantMeshOptions& options,
                  const HexDominantMeshProgress& progress = {});

}  // namespace quarn
