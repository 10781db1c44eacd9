// SPDX-License-Identifier: MIT
// TriangulatedSurfaceBuilder, declared with the other builders of its family in
// surface_mesh_builder.hpp.
#pragma once

#include <quarn/mesh/builder/surface_mesh_builder.hpp>
