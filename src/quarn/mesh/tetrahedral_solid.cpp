// SPDX-License-Identifier: MIT
// Tetrahedral solids: a solid mesh type whose builder accepts tetrahedra only.
#include "quarn/mesh/tetrahedral_solid.hpp"

#include "mesh_type.hpp"

namespace quarn {

template <index_t dimension>
TetrahedralSolid<dimension>::TetrahedralSolid() = default;
template <index_t dimension>
TetrahedralSolid<dimension>::~TetrahedralSolid() = default;

QUARN_DEFINE_MESH_TYPE(TetrahedralSolid, "qn_tso")

template class QUARN_MESH_API TetrahedralSolid<3>;

}  // namespace quarn
