// SPDX-License-Identifier: MIT
// The hexahedron-to-block relations of a hexahedra set, kept both ways and
// without repeats.
#include "quarn/numerics/frame_field/internal/hexahedra_set.hpp"

#include <algorithm>
#include <string>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace internal {

// Returns before touching either map when the block is already listed for this hexahedron, so
// neither direction ever holds a repeat; checking only this side is enough because block_hexahedra
// gains an entry only together with hexahedron_blocks. The [] lookups create an empty list for a
// hexahedron or block seen for the first time.
void HexahedronBlockRelations::record(index_t hexahedron, const uuid& block) {
    auto& blocks = hexahedron_blocks[hexahedron];
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) {
        return;
    }
    blocks.push_back(block);
    block_hexahedra[block].push_back(hexahedron);
}

std::shared_ptr<VariableAttribute<BlockSet>> fill_block_sets(
    HexahedraSet& set) {
    // Each vertex holds a set of blocks, starting from an empty BlockSet when the attribute is
    // created here.
    auto sets = set.mesh->vertex_attribute_manager()
                    .find_or_create_attribute<VariableAttribute, BlockSet>(
                        BLOCK_SETS_ATTRIBUTE, BlockSet{}, {false, false, true});
    // Every polyhedron of the mesh must have at least one recorded block, or the whole fill stops
    // with an exception.
    for (index_t h = 0; h < set.mesh->nb_polyhedra(); ++h) {
        const auto blocks = set.relations.hexahedron_blocks.find(h);
        if (blocks == set.relations.hexahedron_blocks.end() ||
            blocks->second.empty()) {
            throw OpenQuarnException{"[fill_block_sets] Hexahedron ",
                                     std::to_string(h), " belongs to no block"};
        }
        // Only the first recorded block of a hexahedron reaches its vertices; a vertex shared by
        // hexahedra of two blocks collects both through the set insert.
        const auto& block = blocks->second.front();
        for (const auto vertex : set.mesh->polyhedron_vertices(h)) {
            sets->modify_value(
                vertex, [&block](BlockSet& value) { value.insert(block); });
        }
    }
    return sets;
}

}  // namespace internal
}  // namespace quarn
