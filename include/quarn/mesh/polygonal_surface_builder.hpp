// PolygonalSurfaceBuilder, declared with the other builders of its family in
// surface_mesh_builder.hpp.
#pragma once

#include <quarn/mesh/surface_mesh_builder.hpp>
