// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the geometry layer.
#include "quarn/geometry/geometry_library.hpp"

#include <quarn/geometry/point_serialization.hpp>

namespace quarn {

OpenQuarnGeometryLibrary::OpenQuarnGeometryLibrary() = default;
OpenQuarnGeometryLibrary::~OpenQuarnGeometryLibrary() = default;

void OpenQuarnGeometryLibrary::initialize() {
    initialize_library<OpenQuarnGeometryLibrary>("OpenQuarnGeometry");
}

void OpenQuarnGeometryLibrary::do_initialize() {
    OpenQuarnBasicLibrary::initialize();
    register_geometry_attribute_types();
}

}  // namespace quarn
