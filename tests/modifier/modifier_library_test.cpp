// SPDX-License-Identifier: MIT
// The model modifier's library singleton.
#include "quarn/modifier/modifier_library.hpp"

#include <gtest/gtest.h>

#include <quarn/model/model_library.hpp>

namespace quarn {
namespace {

// Calling initialize a second time must not throw, and the library must still report itself
// initialized afterwards.
TEST(CommonModifierModelLibraryTest, InitializesTheModelLayerBelowIt) {
    CommonModifierModelLibrary::initialize();
    CommonModifierModelLibrary::initialize();
    const auto* modifier = dynamic_cast<CommonModifierModelLibrary*>(
        Singleton::instance(typeid(CommonModifierModelLibrary)));
    ASSERT_NE(modifier, nullptr);
    EXPECT_TRUE(modifier->is_initialized());
    EXPECT_EQ(modifier->name(), "CommonModifierModel");
    // Only the modifier library's initialize was called, yet the model library singleton must be
    // registered and initialized too.
    const auto* model = dynamic_cast<OpenQuarnModelLibrary*>(
        Singleton::instance(typeid(OpenQuarnModelLibrary)));
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->is_initialized());
}

}  // namespace
}  // namespace quarn
