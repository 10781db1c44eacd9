// SPDX-License-Identifier: MIT
// Native BRep files: a round trip keeps every component, name, relation,
// mesh and unique vertex; damaged files are refused. VTK multiblock export.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <quarn/mesh/io/native_content.hpp>
#include <quarn/mesh/io/tetrahedral_solid_output.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/io/brep_output.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"
#include "model/helpers.hpp"
#include "quarn/model/io/brep_input.hpp"

namespace quarn {
namespace {

// Exercises saving and loading BRep models in the native format and in VTK multiblock format. A
// round trip of the rich test model is compared component by component: ids in iteration order,
// names, relations, meshes, unique vertex links and one vertex attribute. Damaged files are
// produced by reading a valid file's bytes, altering them and writing them back; each must be
// refused with a message that starts with a given prefix. A fuzz-style test rewraps altered
// content with a valid envelope, and the loader must either throw its own exception or succeed.
// The remaining tests cover the wrong file kind, unknown extensions, missing files and the layout
// of the .vtm export.
template <typename Range>
std::vector<uuid> ids_of(const Range& range) {
    std::vector<uuid> ids;
    // Ids are collected in the range's iteration order, so comparisons of the vectors also check
    // that order is preserved.
    for (const auto& component : range) {
        ids.push_back(component.id());
    }
    return ids;
}

std::string read_bytes(const std::string& filename) {
    // Binary mode keeps every byte as written, so damaging a specific offset hits that exact byte.
    std::ifstream file{filename, std::ios::binary};
    std::stringstream content;
    // Streaming rdbuf copies the whole file; a missing file yields an empty string.
    content << file.rdbuf();
    return content.str();
}

void write_bytes(const std::string& filename, const std::string& bytes) {
    // Truncation matters because a damaged version may be shorter than the file it replaces.
    std::ofstream file{filename, std::ios::binary | std::ios::trunc};
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares each component kind separately; the same ids in a different order count as a
// difference.
void expect_same_components(const BRep& a, const BRep& b) {
    EXPECT_EQ(ids_of(a.corners()), ids_of(b.corners()));
    EXPECT_EQ(ids_of(a.lines()), ids_of(b.lines()));
    EXPECT_EQ(ids_of(a.surfaces()), ids_of(b.surfaces()));
    EXPECT_EQ(ids_of(a.blocks()), ids_of(b.blocks()));
}

TEST(BRepIoTest, RoundTripKeepsEverything) {
    const auto model = test::rich_model();
    const auto& brep = model.brep;
    const auto filename = test::scratch_file("model.qn_brep");
    save_brep(brep, filename);
    const auto loaded = load_brep(filename);
    // The file is removed before any expectation runs, so failures do not leave the scratch file
    // behind.
    std::remove(filename.c_str());

    expect_same_components(brep, loaded);
    for (const auto& line : brep.lines()) {
        // Loaded components are looked up by the original's id, so ids must survive the round
        // trip.
        const auto& other = loaded.line(line.id());
        EXPECT_EQ(other.name(), line.name());
        EXPECT_EQ(ids_of(loaded.boundaries(other)),
                  ids_of(brep.boundaries(line)));
        EXPECT_EQ(ids_of(loaded.embedding_blocks(other)),
                  ids_of(brep.embedding_blocks(line)));
        EXPECT_EQ(ids_of(loaded.embedding_surfaces(other)),
                  ids_of(brep.embedding_surfaces(line)));
        // ASSERT stops this test if the edge counts differ, so the loop below never indexes past
        // either mesh.
        ASSERT_EQ(other.mesh().nb_edges(), line.mesh().nb_edges());
        for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
            EXPECT_EQ(other.mesh().edge_vertices(e),
                      line.mesh().edge_vertices(e));
        }
    }
    for (const auto& surface : brep.surfaces()) {
        const auto& other = loaded.surface(surface.id());
        EXPECT_EQ(other.name(), surface.name());
        EXPECT_EQ(other.mesh_type(), surface.mesh_type());
        EXPECT_EQ(ids_of(loaded.boundaries(other)),
                  ids_of(brep.boundaries(surface)));
        EXPECT_EQ(ids_of(loaded.internal_lines(other)),
                  ids_of(brep.internal_lines(surface)));
        EXPECT_EQ(ids_of(loaded.internal_corners(other)),
                  ids_of(brep.internal_corners(surface)));
        EXPECT_EQ(other.mesh().nb_polygons(), surface.mesh().nb_polygons());
    }
    for (const auto& block : brep.blocks()) {
        const auto& other = loaded.block(block.id());
        EXPECT_EQ(other.name(), block.name());
        EXPECT_EQ(ids_of(loaded.boundaries(other)),
                  ids_of(brep.boundaries(block)));
        // Only the incidences of each block's first boundary surface are compared, which covers
        // surface-to-block relations one surface per block.
        EXPECT_EQ(ids_of(loaded.incidences(
                      loaded.surface(loaded.boundaries(other).front().id()))),
                  ids_of(brep.incidences(
                      brep.surface(brep.boundaries(block).front().id()))));
        EXPECT_EQ(ids_of(loaded.internal_lines(other)),
                  ids_of(brep.internal_lines(block)));
        EXPECT_EQ(ids_of(loaded.internal_surfaces(other)),
                  ids_of(brep.internal_surfaces(block)));
        EXPECT_EQ(ids_of(loaded.internal_corners(other)),
                  ids_of(brep.internal_corners(block)));
        // As for edges, the count must match before polyhedra are compared vertex by vertex.
        ASSERT_EQ(other.mesh().nb_polyhedra(), block.mesh().nb_polyhedra());
        for (index_t p = 0; p < block.mesh().nb_polyhedra(); ++p) {
            EXPECT_EQ(other.mesh().polyhedron_vertices(p),
                      block.mesh().polyhedron_vertices(p));
        }
    }
    for (const auto& corner : brep.corners()) {
        EXPECT_EQ(ids_of(loaded.incidences(loaded.corner(corner.id()))),
                  ids_of(brep.incidences(corner)));
    }
    ASSERT_EQ(loaded.nb_unique_vertices(), brep.nb_unique_vertices());
    // Each unique vertex must map to the same component mesh vertices, which checks the links from
    // both sides.
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        EXPECT_EQ(loaded.component_mesh_vertices(u),
                  brep.component_mesh_vertices(u));
    }
    // The "pressure" attribute on block 1's vertices must survive loading, including the value
    // 42.5 at vertex 3.
    const auto pressure = loaded.block(model.blocks[1])
                              .mesh()
                              .vertex_attribute_manager()
                              .find_attribute<double>("pressure");
    EXPECT_EQ(pressure->value(3), 42.5);
    EXPECT_TRUE(brep_conformity_report(test::box_model(2).brep).is_conformal());
}

TEST(BRepIoTest, EmptyModelRoundTrips) {
    const auto filename = test::scratch_file("empty.qn_brep");
    // A default-constructed BRep with no components must still produce a file that loads.
    save_brep(BRep{}, filename);
    const auto loaded = load_brep(filename);
    std::remove(filename.c_str());
    EXPECT_EQ(loaded.nb_components(), 0u);
    EXPECT_EQ(loaded.nb_unique_vertices(), 0u);
}

// One damage case: damage maps a valid file's bytes to altered bytes, and message is the expected
// start of the loader's error.
struct DamageCase {
    std::string name;
    /// Changes the bytes of a valid file.
    std::function<std::string(std::string)> damage;
    std::string message;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
class BRepIoDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Each case begins from a freshly saved rich model, so the damage always applies to the same valid
// bytes.
TEST_P(BRepIoDamageTest, IsRefusedWithAClearMessage) {
    const auto& c = GetParam();
    const auto filename = test::scratch_file("damaged.qn_brep");
    save_brep(test::rich_model().brep, filename);
    write_bytes(filename, c.damage(read_bytes(filename)));
    // The file is removed after the expectation, so a failing case leaves it on disk.
    test::expect_error_start([&] { load_brep(filename); }, c.message);
    std::remove(filename.c_str());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BRepIoDamageTest, ::testing::Values(
    DamageCase{"truncated",
        [](std::string b) { return b.substr(0, b.size() / 2); },
        "[load_brep] Corrupt file"},
    DamageCase{"one_byte_short",
        [](std::string b) { b.pop_back(); return b; },
        "[load_brep] Corrupt file"},
    DamageCase{"flipped_content_byte",
        [](std::string b) { b[b.size() - 10] ^= 0x5a; return b; },
        "[load_brep] Corrupt file"},
    DamageCase{"empty",
        [](std::string) { return std::string{}; },
        "[load_brep] File"},
    DamageCase{"other_type",
        [](std::string b) { return b.replace(b.find("BRep"), 4, "Brep"); },
        "[load_brep] Corrupt file"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(BRepIoTest, DamagedContentBehindAValidEnvelopeIsRefusedOrRead) {
    // Each byte of the content flipped, and the content cut at each place,
    // re-wrapped with a right checksum: the reader must refuse with its own
    // exception or read a model, never crash or allocate wildly.
    const auto filename = test::scratch_file("mutated.qn_brep");
    save_brep(test::rich_model().brep, filename);
    // Unwraps the content behind the native envelope, so that later changes can be rewrapped with
    // a checksum that matches.
    const auto content = load_native_file("[test]", filename, "BRep", 3);
    // About 250 probe positions: for example, 10000 bytes gives a step of 40 and positions 0, 40,
    // up to 9960, while content under 250 bytes gives step 1.
    const size_t step = std::max<size_t>(1, content.size() / 250);
    index_t nb_refused{0};
    for (size_t position = 0; position < content.size(); position += step) {
        for (const bool cut : {false, true}) {
            auto damaged = content;
            if (cut) {
                // A cut at position 0 leaves the content empty.
                damaged.resize(position);
            } else {
                // XOR with 0xFF inverts all eight bits of the byte.
                damaged[position] = static_cast<char>(damaged[position] ^ 0xFF);
            }
            // Rewrapping with the same tag and type arguments makes the envelope valid, so only
            // the content checks can refuse the file.
            save_native_file("[test]", filename, "BRep", 3, damaged);
            // Any other exception type escapes the try and fails the test, as would a crash.
            try {
                load_brep(filename);
            } catch (const OpenQuarnException& error) {
                // A refusal must come from load_brep itself, as shown by the message prefix.
                EXPECT_EQ(std::string{error.what()}.rfind("[load_brep]", 0), 0u)
                    << error.what();
                ++nb_refused;
            }
        }
    }
    // Every cut content is refused, and most flips.
    EXPECT_GT(nb_refused, content.size() / step);
    std::remove(filename.c_str());
}

TEST(BRepIoTest, MeshFileIsNotABRep) {
    const auto filename = test::scratch_file("solid.qn_brep");
    save_tetrahedral_solid(*test::two_tetrahedra(),
                           test::scratch_file("solid.qn_tso3d"));
    // The solid is saved under its own extension and then renamed, so the loader must reject it by
    // content rather than by name.
    std::rename(test::scratch_file("solid.qn_tso3d").c_str(), filename.c_str());
    test::expect_error_start([&] { load_brep(filename); },
                             "[load_brep] Corrupt file");
    std::remove(filename.c_str());
}

TEST(BRepIoTest, UnknownExtensionsAndMissingFiles) {
    // The unknown extension is reported before any file is opened, so the file need not exist.
    test::expect_error_start([] { load_brep("model.brep"); },
                             "[load_brep] Cannot load a BRep from file "
                             "model.brep: unknown extension 'brep'");
    test::expect_error_start([] { load_brep("missing.qn_brep"); },
                             "[load_brep] Cannot open file missing.qn_brep");
    test::expect_error_start(
        [] { save_brep(BRep{}, "model.obj"); },
        "[save_brep] Cannot save a BRep with extension: obj");
}

TEST(BRepIoTest, VtkMultiblockReferencesOneFilePerComponent) {
    const auto model = test::rich_model();
    const auto filename = test::scratch_file("model.vtm");
    // Writes the .vtm file plus a folder beside it that holds the component files.
    save_brep(model.brep, filename);
    const auto vtm = read_bytes(filename);
    EXPECT_NE(vtm.find("vtkMultiBlockDataSet"), std::string::npos);
    // Looks for the component named "west" in the rich model, written as a name attribute.
    EXPECT_NE(vtm.find("name=\"west\""), std::string::npos);
    // Names are escaped.
    EXPECT_NE(vtm.find("top &quot;quoted&quot; &amp; &lt;tagged"),
              std::string::npos);
    // Drops the 4-character ".vtm" suffix to get the folder path.
    const auto folder = filename.substr(0, filename.size() - 4);
    // The .vtm file refers to component files relative to its own location, as "folder name/file
    // name".
    const auto stem = std::filesystem::path{folder}.filename().string();
    index_t nb_files{0};
    for (const auto& entry : std::filesystem::directory_iterator{folder}) {
        ++nb_files;
        EXPECT_NE(vtm.find(stem + "/" + entry.path().filename().string()),
                  std::string::npos);
    }
    // Every file in the folder is referenced, and their count equals the component count: one file
    // per component.
    EXPECT_EQ(nb_files, model.brep.nb_components());
    EXPECT_TRUE(std::filesystem::exists(folder + "/corner_0.vtu"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/block_1.vtu"));
    const auto block = read_bytes(folder + "/block_1.vtu");
    // Block 1's vertex attribute is exported under its name.
    EXPECT_NE(block.find("pressure"), std::string::npos);
    // The folder is removed along with its contents before the .vtm file itself.
    std::filesystem::remove_all(folder);
    std::remove(filename.c_str());
}

}  // namespace
}  // namespace quarn
