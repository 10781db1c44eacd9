// SPDX-License-Identifier: MIT
// Saving BRep models: the native file, or VTK files for viewing.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/model/brep.hpp>

namespace quarn {

/// Writes the model in the format of the filename's extension: the native
/// binary file ("qn_brep": components, names, relationships, meshes with
/// their attributes, unique vertices) or a VTK multiblock ("vtm", see
/// save_brep_vtk). Throws OpenQuarnException "[save_brep] ..." naming the
/// file for any other extension or a write failure.
QUARN_MODEL_API void save_brep(const BRep& brep, absl::string_view filename);

/// Writes a VTK multiblock file (".vtm") and, in a folder named after it
/// without the extension, one ".vtu" file per component mesh (ParaView and
/// meshio read them), grouped by kind and labelled with the component names
/// (the id when a name is empty). Throws
/// OpenQuarnException "[save_brep_vtk] ..." if a file cannot be written.
QUARN_MODEL_API void save_brep_vtk(const BRep& brep,
                                   absl::string_view filename);

}  // namespace quarn
