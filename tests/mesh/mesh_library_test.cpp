// SPDX-License-Identifier: MIT
#include "quarn/mesh/mesh_library.hpp"

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>

namespace quarn {
namespace {

// Two calls to initialize must log each library level once, from the mesh level down to the basic
// level; a repeat on the second call would push the count past three.
TEST(OpenQuarnMeshLibrary, InitializesTheLayersBelowItOnce) {
    const LogCapture capture;
    OpenQuarnMeshLibrary::initialize();
    OpenQuarnMeshLibrary::initialize();
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "[Library] Initializing OpenQuarnMesh");
    EXPECT_EQ(messages[1], "[Library] Initializing OpenQuarnGeometry");
    EXPECT_EQ(messages[2], "[Library] Initializing OpenQuarnBasic");
}

}  // namespace
}  // namespace quarn
