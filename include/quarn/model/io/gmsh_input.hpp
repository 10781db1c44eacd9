// SPDX-License-Identifier: MIT
// Loading BRep models from Gmsh meshes: .msh files of format 4.1, ASCII or
// binary.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/model/brep.hpp>

namespace quarn {

/// Reads a Gmsh MSH 4.1 file into a new BRep, one component per entity in
/// file order: points -> corners, curves -> lines, surfaces -> surfaces
/// (triangulated, or polygonal with quadrangles), volumes -> blocks
/// (tetrahedral, or hybrid with hexahedra, prisms or pyramids); degenerate
/// curves (no elements, ends and box at one point) are left out with a
/// warning, their points kept. Boundaries come from $Entities, embedded
/// entities become internal components, names come from the physical groups
/// ("Surface 12" for an entity without a named group), and each node in use
/// becomes one unique vertex shared by the component meshes using it;
/// docs/file-formats.md has the details.
/// Throws OpenQuarnException "[load_brep_msh] ..." naming the file and the
/// line (the byte past the header of a binary file) for a missing,
/// truncated or malformed file, another version than 4.1, an element type
/// other than the first-order ones above, or a node or entity the file does
/// not define; "[load_brep_msh] The model of Gmsh file <file> is not
/// conformal: ..." if the meshes do not fit together.
QUARN_MODEL_API BRep load_brep_msh(absl::string_view filename);

}  // namespace quarn
