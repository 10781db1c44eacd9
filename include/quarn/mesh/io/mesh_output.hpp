// SPDX-License-Identifier: MIT
// Saving every mesh type and the light regular grid to files whose format
// follows the extension.
#pragma once

#include <quarn/mesh/io/edged_curve_output.hpp>
#include <quarn/mesh/io/hybrid_solid_output.hpp>
#include <quarn/mesh/io/light_regular_grid_output.hpp>
#include <quarn/mesh/io/point_set_output.hpp>
#include <quarn/mesh/io/polygonal_surface_output.hpp>
#include <quarn/mesh/io/tetrahedral_solid_output.hpp>
#include <quarn/mesh/io/triangulated_surface_output.hpp>
