// Loading every mesh type and the light regular grid from files whose
// format follows the extension.
#pragma once

#include <quarn/mesh/edged_curve_input.hpp>
#include <quarn/mesh/hybrid_solid_input.hpp>
#include <quarn/mesh/light_regular_grid_input.hpp>
#include <quarn/mesh/point_set_input.hpp>
#include <quarn/mesh/polygonal_surface_input.hpp>
#include <quarn/mesh/tetrahedral_solid_input.hpp>
#include <quarn/mesh/triangulated_surface_input.hpp>
