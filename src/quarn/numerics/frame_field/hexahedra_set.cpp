// SPDX-License-Identifier: MIT
// The hexahedron-to-block relations of a hexahedra set, kept both ways and
// without repeats.
#include "quarn/numerics/frame_field/internal/hexahedra_set.hpp"

#include <algorithm>

namespace quarn {
namespace internal {

void HexahedronBlockRelations::record(index_t hexahedron, const uuid& block) {
    auto& blocks = hexahedron_blocks[hexahedron];
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end()) {
        return;
    }
    blocks.push_back(block);
    block_hexahedra[block].push_back(hexahedron);
}

}  // namespace internal
}  // namespace quarn
