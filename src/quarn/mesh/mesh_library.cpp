// Registration and one-time initialization of the mesh layer.
#include <quarn/mesh/mesh_library.hpp>

#include <quarn/geometry/geometry_library.hpp>

namespace quarn {

OpenQuarnMeshLibrary::OpenQuarnMeshLibrary() = default;
OpenQuarnMeshLibrary::~OpenQuarnMeshLibrary() = default;

void OpenQuarnMeshLibrary::initialize() {
    initialize_library<OpenQuarnMeshLibrary>("OpenQuarnMesh");
}

void OpenQuarnMeshLibrary::do_initialize() {
    OpenQuarnGeometryLibrary::initialize();
}

}  // namespace quarn
