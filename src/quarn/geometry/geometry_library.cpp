// Registration and one-time initialization of the geometry layer.
#include <quarn/geometry/geometry_library.hpp>

namespace quarn {

OpenQuarnGeometryLibrary::OpenQuarnGeometryLibrary() = default;
OpenQuarnGeometryLibrary::~OpenQuarnGeometryLibrary() = default;

void OpenQuarnGeometryLibrary::initialize() {
    initialize_library<OpenQuarnGeometryLibrary>("OpenQuarnGeometry");
}

void OpenQuarnGeometryLibrary::do_initialize() {
    OpenQuarnBasicLibrary::initialize();
}

}  // namespace quarn
