// SPDX-License-Identifier: MIT
// Loading BRep models from files.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/model/brep.hpp>

namespace quarn {

/// Reads a model in the format of the filename's extension: the native
/// binary file ("qn_brep") or a Gmsh mesh ("msh", see load_brep_msh in
/// gmsh_input.hpp). Throws OpenQuarnException "[load_brep] ..." naming the
/// file and the offset (the line for a Gmsh file) for an unknown extension
/// or a missing, foreign, truncated or corrupt file; nothing is returned in
/// part.
QUARN_MODEL_API BRep load_brep(absl::string_view filename);

}  // namespace quarn
