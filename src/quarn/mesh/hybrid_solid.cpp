// SPDX-License-Identifier: MIT
// Hybrid solids: a solid mesh type of tetrahedra, hexahedra, prisms and
// pyramids.
#include "quarn/mesh/hybrid_solid.hpp"

#include "mesh_type.hpp"

namespace quarn {

template <index_t dimension>
HybridSolid<dimension>::HybridSolid() = default;
template <index_t dimension>
HybridSolid<dimension>::~HybridSolid() = default;

QUARN_DEFINE_MESH_TYPE(HybridSolid, "qn_hso")

template class QUARN_MESH_API HybridSolid<3>;

}  // namespace quarn
