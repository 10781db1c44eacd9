// SPDX-License-Identifier: MIT
// The hexahedra that the extraction steps hand to each other: a hybrid solid
// of hexahedra and the blocks of the input model each one belongs to.
#pragma once

#include <memory>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/basic/small_set.hpp>
#include <quarn/basic/uuid.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {
namespace internal {

/// Which blocks of the input model each hexahedron belongs to, and the
/// reverse relation, both without repeats.
struct QUARN_NUMERICS_FRAME_FIELD_API HexahedronBlockRelations {
    absl::flat_hash_map<index_t, absl::InlinedVector<uuid, 1>>
        hexahedron_blocks;
    absl::flat_hash_map<uuid, absl::InlinedVector<index_t, 4>> block_hexahedra;

    /// Appends the block to the hexahedron's list and the hexahedron to the
    /// block's, unless the hexahedron's list holds the block already.
    void record(index_t hexahedron, const uuid& block);
};

/// Hexahedra with their blocks. Every polyhedron of the mesh is a hexahedron
/// whose vertices 0, 1, 2, 3 go counter-clockwise around its lower face (in
/// the third parameter coordinate) and 4, 5, 6, 7 around its upper face,
/// vertex i + 4 above vertex i.
struct QUARN_NUMERICS_FRAME_FIELD_API HexahedraSet {
    std::unique_ptr<HybridSolid<3>> mesh;
    HexahedronBlockRelations relations;
};

/// The blocks of the hexahedra around a hexahedra vertex.
using BlockSet = SmallSet<uuid, 10>;

/// The temporary vertex attribute of the hexahedra mesh that holds each
/// vertex's block set during the gap filling and the well sweep.
inline constexpr char BLOCK_SETS_ATTRIBUTE[] = "Blocks containing vertices";

/// Finds or creates the block sets and adds, for every hexahedron in index
/// order, its first block to the sets of its eight vertices. Throws
/// OpenQuarnException naming a hexahedron without block.
QUARN_NUMERICS_FRAME_FIELD_API std::shared_ptr<VariableAttribute<BlockSet>>
fill_block_sets(HexahedraSet& set);

}  // namespace internal
}  // namespace quarn
