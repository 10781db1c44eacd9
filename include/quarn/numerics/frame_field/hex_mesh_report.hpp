// SPDX-License-Identifier: MIT
// What a hexahedral model made from a tetrahedral one is worth: volume filled,
// hexahedron shapes, boundary received, where the extraction's cells went.
#pragma once

#include <string>
#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/basic/uuid.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// Figures of a hexahedral model against the tetrahedral model it was made
/// from; hex_mesh_report fills them, hex_dominant_mesh adds the singular
/// facets and the stage times.
struct QUARN_NUMERICS_FRAME_FIELD_API HexMeshReport {
    /// Components of one kind of the input model, and how many of them got
    /// a non-empty mesh in the new model: vertices for corners, edges for
    /// lines, quadrangles for surfaces.
    struct Coverage {
        index_t nb_meshed{0};
        index_t nb_total{0};
    };
    /// A line of the input model inside a block, and the well hexahedra
    /// swept along it.
    struct Well {
        uuid line;
        std::string name;
        index_t nb_hexahedra{0};
    };
    /// A step of the mesher and its wall-clock time.
    struct Stage {
        std::string name;
        double seconds{0.};
    };

    /// Polyhedra of the new blocks with eight vertices, and the others.
    index_t nb_hexahedra{0};
    index_t nb_other_polyhedra{0};
    /// Input volume: |det[b - a, c - a, d - a]| / 6 summed over the input
    /// blocks' tetrahedra. Hexahedra volume: signed trilinear volume by 2x2x2
    /// Gauss points, so that an inverted hexahedron takes volume away.
    /// Share: their ratio (0 for an input without volume).
    double input_volume{0.};
    double hexahedra_volume{0.};
    double hex_volume_share{0.};
    /// Per hexahedron (blocks in model order, then mesh order), the least of
    /// its eight corner scaled Jacobians (hexahedron_min_scaled_jacobian).
    std::vector<double> scaled_jacobians;
    /// Over the hexahedra; NaN without hexahedra (null in JSON).
    double scaled_jacobian_min{0.};
    double scaled_jacobian_mean{0.};
    index_t nb_scaled_jacobian_at_most_0{0};
    index_t nb_scaled_jacobian_below_0_2{0};
    index_t nb_scaled_jacobian_below_0_5{0};
    /// Polygons with four vertices over the new surfaces.
    index_t nb_surface_quadrangles{0};
    Coverage corners;
    Coverage lines;
    Coverage surfaces;
    /// Every line of the input inside a block, in model order.
    std::vector<Well> wells;
    /// Facets the parameterization marked singular.
    index_t nb_singular_facets{0};
    /// Counts and times of the extraction's stages.
    ExtractionSummary extraction;
    /// The mesher's stages in the order they ran, and the whole run.
    std::vector<Stage> stages;
    double seconds{0.};

    /// One line of JSON (no line break) with every figure above but the
    /// per-hexahedron list; keys in docs/mesher.md.
    std::string to_json() const;
    /// Several lines for people, each ending with a line break.
    std::string to_text() const;
};

/// Measures the model extract_elements made from `input` (the tetrahedral
/// model as it was given, before any refinement): hexahedra, their volume
/// and shape, surface quadrangles, the input components that got a mesh
/// (through the components mapping), the wells and the extraction summary.
/// The singular facets and stages are left for the caller.
QUARN_NUMERICS_FRAME_FIELD_API HexMeshReport
hex_mesh_report(const BRep& input,
                const FrameFieldParameterization::ExtractedElements& extracted);

}  // namespace quarn
