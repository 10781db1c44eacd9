// SPDX-License-Identifier: MIT
#include "quarn/numerics/frame_field/numerics_frame_field_library.hpp"

#include <gtest/gtest.h>

#include <quarn/model/model_library.hpp>
#include <quarn/modifier/modifier_library.hpp>
#include <quarn/numerics/core/numerics_core_library.hpp>

namespace quarn {
namespace {

// Checks that initializing the frame-field library registers one instance, initializes the model
// and modifier layers, and leaves the core numerics library unregistered; registered reads the
// singleton registry under its lock, giving null when the held instance is not a Library.
Library* registered(const std::type_info& type) {
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    return dynamic_cast<Library*>(Singleton::instance(type));
}

TEST(NumericsFrameFieldLibrary, InitializesTheModelLayerAndTheModifierOnce) {
    NumericsFrameFieldLibrary::initialize();
    auto* library = registered(typeid(NumericsFrameFieldLibrary));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->is_initialized());
    EXPECT_EQ(library->name(), "NumericsFrameField");
    // Both layers must be registered and initialized after the single call above.
    for (const auto* type : {&typeid(OpenQuarnModelLibrary),
                             &typeid(CommonModifierModelLibrary)}) {
        auto* layer = registered(*type);
        ASSERT_NE(layer, nullptr) << type->name();
        EXPECT_TRUE(layer->is_initialized()) << type->name();
    }

    // A repeated call must keep the first registered instance, not replace it.
    NumericsFrameFieldLibrary::initialize();
    EXPECT_EQ(registered(typeid(NumericsFrameFieldLibrary)), library);
    // The numerical libraries never initialize each other.
    EXPECT_EQ(registered(typeid(NumericsCoreLibrary)), nullptr);
}

}  // namespace
}  // namespace quarn
