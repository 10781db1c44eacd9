// SPDX-License-Identifier: MIT
// HybridSolidBuilder, declared with the other builders of its family in
// solid_mesh_builder.hpp.
#pragma once

#include <quarn/mesh/builder/solid_mesh_builder.hpp>
