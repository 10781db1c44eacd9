// SPDX-License-Identifier: MIT
// The model layer's library singleton.
#include "quarn/model/model_library.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/builder/mesh_builder_factory.hpp>
#include <quarn/mesh/mesh_library.hpp>

namespace quarn {
namespace {

// Calling initialize twice checks that a repeated call is accepted. The two singletons are then
// looked up by type, so the mesh library must already be registered and initialized after only the
// model library's initialize.
TEST(OpenQuarnModelLibraryTest, InitializesTheMeshLayerBelowIt) {
    OpenQuarnModelLibrary::initialize();
    OpenQuarnModelLibrary::initialize();
    const auto* model = dynamic_cast<OpenQuarnModelLibrary*>(
        Singleton::instance(typeid(OpenQuarnModelLibrary)));
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->is_initialized());
    EXPECT_EQ(model->name(), "OpenQuarnModel");
    const auto* mesh = dynamic_cast<OpenQuarnMeshLibrary*>(
        Singleton::instance(typeid(OpenQuarnMeshLibrary)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->is_initialized());
    // A registered creator for TetrahedralSolid3D shows that initializing the mesh layer also
    // filled the builder factory.
    EXPECT_TRUE(MeshBuilderFactory::has_creator("TetrahedralSolid3D"));
}

}  // namespace
}  // namespace quarn
