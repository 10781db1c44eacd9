// SPDX-License-Identifier: MIT
// Registration and one-time initialization of the model layer.
#include "quarn/model/model_library.hpp"

#include <quarn/mesh/mesh_library.hpp>

namespace quarn {

OpenQuarnModelLibrary::OpenQuarnModelLibrary() = default;
OpenQuarnModelLibrary::~OpenQuarnModelLibrary() = default;

void OpenQuarnModelLibrary::initialize() {
    initialize_library<OpenQuarnModelLibrary>("OpenQuarnModel");
}

void OpenQuarnModelLibrary::do_initialize() {
    // The model creates its component meshes and their builders through
    // the mesh layer's factory: nothing of its own to register.
    OpenQuarnMeshLibrary::initialize();
}

}  // namespace quarn
