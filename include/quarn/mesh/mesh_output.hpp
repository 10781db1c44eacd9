// Saving every mesh type and the light regular grid to files whose format
// follows the extension.
#pragma once

#include <quarn/mesh/edged_curve_output.hpp>
#include <quarn/mesh/hybrid_solid_output.hpp>
#include <quarn/mesh/light_regular_grid_output.hpp>
#include <quarn/mesh/point_set_output.hpp>
#include <quarn/mesh/polygonal_surface_output.hpp>
#include <quarn/mesh/tetrahedral_solid_output.hpp>
#include <quarn/mesh/triangulated_surface_output.hpp>
