// SPDX-License-Identifier: MIT
// Sweeps a column of hexahedra along every line inside a block (a well):
// a square cross-section sized by the metric at each line vertex, and one
// hexahedron between two consecutive sections.
#pragma once

#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/geometry/metric.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/model/brep.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>

namespace quarn {
namespace internal {

/// What the sweep reads and writes.
struct WellContext {
    HexahedraSet& set;
    HybridSolidBuilder<3>& builder;
    const BRep& model;
    const Metric<3>& metric;
};

struct WellHexahedra {
    /// Every hexahedron created, in creation order.
    std::vector<index_t> hexahedra;
    /// How many of them each swept line received.
    absl::flat_hash_map<uuid, index_t> per_line;
};

/// Sweeps, once, every internal line of the model's blocks that starts at a
/// corner, its hexahedra in the first block listing it; a closed line stops
/// short of its start. Sections lie around the line, so the line keeps only
/// its corner points. Throws OpenQuarnException "[create_well_hexahedra] ..."
/// for a metric length that is not finite and positive.
QUARN_NUMERICS_FRAME_FIELD_API WellHexahedra
create_well_hexahedra(const WellContext& context);

}  // namespace internal
}  // namespace quarn
