// SPDX-License-Identifier: MIT
// Closes holes of the hexahedra set along its border: where the four
// vertices one element size across a border facet already exist, a
// hexahedron is made on them.
#pragma once

#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/numerics/frame_field/internal/hexahedra_set.hpp>

namespace quarn {

class FrameField;

namespace internal {

/// What the gap filling reads and writes. The frame field's frames are in
/// the metric state (directions of the element's lengths); both searches and
/// the block sets are built before the step, and the mesh's adjacencies are
/// computed.
struct GapFillingContext {
    HexahedraSet& set;
    HybridSolidBuilder<3>& builder;
    const FrameField& field;
    /// Over the frame field's solid vertices, in vertex order.
    const NNSearch<3>& solid_vertex_search;
    /// Over the hexahedra mesh's vertex points, in vertex order.
    const NNSearch<3>& hexahedra_vertex_search;
    const VariableAttribute<BlockSet>& block_sets;
};

/// Walks the border facets of the hexahedra that exist at the start and
/// creates the hexahedra that close gaps; returns how many it created.
/// Throws OpenQuarnException "[fill_boundary_gaps] ..." for a frame that
/// gives no finite positive element size, or a block set holding a block
/// that is not the model's.
QUARN_NUMERICS_FRAME_FIELD_API index_t
fill_boundary_gaps(const GapFillingContext& context);

}  // namespace internal
}  // namespace quarn
