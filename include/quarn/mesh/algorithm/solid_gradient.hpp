// SPDX-License-Identifier: MIT
// Gradients of scalar vertex attributes of solid meshes, stored as vector
// vertex attributes.
#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <quarn/mesh/solid_mesh.hpp>

namespace quarn {

/// Stores the gradient of the double vertex attribute `name` as the Vector<3>
/// vertex attribute name + "_gradient" and returns that name: per vertex,
/// the volume-weighted mean of the linear least-squares fits over its
/// non-flat polyhedra (exact for linear fields), else zero. Throws
/// OpenQuarnException if `name` is absent or not of type double.
QUARN_MESH_API std::string compute_solid_scalar_function_gradient(
    const SolidMesh<3>& mesh, absl::string_view name);

}  // namespace quarn
