// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the surface library.
#include "quarn/numerics/surface/numerics_surface_library.hpp"

#include <quarn/mesh/mesh_library.hpp>

namespace quarn {

NumericsSurfaceLibrary::NumericsSurfaceLibrary() = default;
NumericsSurfaceLibrary::~NumericsSurfaceLibrary() = default;

void NumericsSurfaceLibrary::initialize() {
    initialize_library<NumericsSurfaceLibrary>("NumericsSurface");
}

void NumericsSurfaceLibrary::do_initialize() {
    OpenQuarnMeshLibrary::initialize();
}

}  // namespace quarn
