// SPDX-License-Identifier: MIT
#include "quarn/numerics/core/numerics_core_library.hpp"

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>

namespace quarn {
namespace {

// Looks up the instance for the type while holding Singleton::lock(); the dynamic_cast yields null
// when that instance is not a Library.
Library* registered(const std::type_info& type) {
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    return dynamic_cast<Library*>(Singleton::instance(type));
}

// Initializing registers the core library and initializes its basic layer. A second call keeps the
// same registered object and adds no log line, so each library logs its initializing line once.
TEST(NumericsCoreLibrary, InitializesTheBasicLayerOnceAndRegistersOnce) {
    const LogCapture capture;
    NumericsCoreLibrary::initialize();
    auto* library = registered(typeid(NumericsCoreLibrary));
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->name(), "NumericsCore");
    auto* basic = registered(typeid(OpenQuarnBasicLibrary));
    ASSERT_NE(basic, nullptr);
    EXPECT_TRUE(basic->is_initialized());

    NumericsCoreLibrary::initialize();
    EXPECT_EQ(registered(typeid(NumericsCoreLibrary)), library);
    // The core library initialized before the basic layer it calls, once.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"[Library] Initializing NumericsCore",
                                        "[Library] Initializing "
                                        "OpenQuarnBasic"}));
}

}  // namespace
}  // namespace quarn
