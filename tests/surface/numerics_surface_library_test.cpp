// SPDX-License-Identifier: MIT
#include "quarn/numerics/surface/numerics_surface_library.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/mesh_library.hpp>
#include <quarn/numerics/core/numerics_core_library.hpp>

namespace quarn {
namespace {

// Looks up the library registered for a type while holding the singleton lock; a null result from
// instance stays null through the dynamic_cast, which is how the last check below detects a
// library that was never initialized.
Library* registered(const std::type_info& type) {
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    return dynamic_cast<Library*>(Singleton::instance(type));
}

TEST(NumericsSurfaceLibrary, InitializesTheMeshLayerAndRegistersOnce) {
    NumericsSurfaceLibrary::initialize();
    auto* library = registered(typeid(NumericsSurfaceLibrary));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->is_initialized());
    EXPECT_EQ(library->name(), "NumericsSurface");
    auto* mesh = registered(typeid(OpenQuarnMeshLibrary));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->is_initialized());

    // A second initialize must leave the registration alone: the same pointer has to come back,
    // not a new instance.
    NumericsSurfaceLibrary::initialize();
    EXPECT_EQ(registered(typeid(NumericsSurfaceLibrary)), library);
    // The numerical libraries never initialize each other.
    EXPECT_EQ(registered(typeid(NumericsCoreLibrary)), nullptr);
}

}  // namespace
}  // namespace quarn
