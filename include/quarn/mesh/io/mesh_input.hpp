// SPDX-License-Identifier: MIT
// Loading every mesh type and the light regular grid from files whose
// format follows the extension.
#pragma once

#include <quarn/mesh/io/edged_curve_input.hpp>
#include <quarn/mesh/io/hybrid_solid_input.hpp>
#include <quarn/mesh/io/light_regular_grid_input.hpp>
#include <quarn/mesh/io/point_set_input.hpp>
#include <quarn/mesh/io/polygonal_surface_input.hpp>
#include <quarn/mesh/io/tetrahedral_solid_input.hpp>
#include <quarn/mesh/io/triangulated_surface_input.hpp>
