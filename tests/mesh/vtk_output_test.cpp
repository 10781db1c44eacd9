// SPDX-License-Identifier: MIT
// Tests of the VTK writers' failure paths and of the extension dispatch;
// the files themselves are read back by meshio in check_vtk_with_meshio.py.
#include "quarn/mesh/io/vtk_output.hpp"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <quarn/mesh/io/mesh_output.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

TEST(VtkOutput, RejectsOtherExtensionsAndUnwritablePaths) {
    const auto solid = test::two_hexahedra();
    // save_vtk refuses a solid with a .vtp name and asks for .vtu.
    test::expect_error_start([&] { save_vtk(*solid, "solid.vtp"); },
                             "[save_vtk] Expected a .vtu file");
    // The extension picks the writer. An extension with no writer is refused, and the message
    // names it.
    test::expect_error_start(
        [&] { save_hybrid_solid(*solid, "hexes.qn_tso3d"); },
        "[save_hybrid_solid] Cannot save HybridSolid3D with extension: "
        "qn_tso3d");
    // An extension that is right but points into a missing directory fails when the file is
    // opened.
    test::expect_error_start(
        [&] { save_vtk(*solid, "/nonexistent-directory/solid.vtu"); },
        "[save_vtk] Cannot open file");
    const auto surface = test::triangulated_square();
    // .obj is not one of the extensions accepted for a triangulated surface here.
    test::expect_error_start(
        [&] { save_triangulated_surface(*surface, "s.obj"); },
        "[save_triangulated_surface] Cannot save");
}

TEST(VtkOutput, WritesEveryPolyhedronAndItsAttributes) {
    const auto solid = test::two_hexahedra();
    // The name contains &, < and >, so the check below can confirm it is written with XML escapes.
    auto flag = solid->polyhedron_attribute_manager()
                    .find_or_create_attribute<VariableAttribute, bool>(
                        "flag & <mark>", false);
    flag->set_value(1, true);
    const std::string path = "vtk_output_test_solid.vtu";
    save_hybrid_solid(*solid, path);
    std::ifstream file{path};
    std::stringstream content;
    content << file.rdbuf();
    const auto text = content.str();
    EXPECT_NE(text.find("NumberOfPoints=\"12\" NumberOfCells=\"2\""),
              std::string::npos);
    EXPECT_NE(text.find("Name=\"flag &amp; &lt;mark&gt;\""), std::string::npos);
    EXPECT_NE(text.find("12 12"), std::string::npos);
    // The "polyhedron_around_vertex" attribute is not written to the file.
    EXPECT_EQ(text.find("polyhedron_around_vertex"), std::string::npos);
    // Deletes the written file so repeated runs start clean.
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quarn
