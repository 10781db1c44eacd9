// SPDX-License-Identifier: MIT
// The mesh layer's library singleton.
#pragma once

#include <quarn/basic/library.hpp>
#include <quarn/mesh/mesh_export.hpp>

namespace quarn {

/// Initializes the mesh layer (mesh types, builders, file formats) and the
/// geometry and basic layers below it.
class QUARN_MESH_API OpenQuarnMeshLibrary : public Library {
public:
    static void initialize();

    OpenQuarnMeshLibrary();
    ~OpenQuarnMeshLibrary() override;

private:
    void do_initialize() override;
};

}  // namespace quarn
