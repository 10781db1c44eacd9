// SPDX-License-Identifier: MIT
// Tests of the whole extraction, from the parameterization to the new model:
// its components, meshes and mappings on the unit cube, two boxes sharing a
// face and a box with a well, and the hexahedra file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <quarn/geometry/distance.hpp>
#include <quarn/geometry/mensuration.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/block.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;

/// Runs the test's body in a fresh folder, so that "hexes.qn_hso3d" lands
/// there, and goes back afterwards.
class InScratchFolder {
public:
    // The members start in declaration order, so previous_ holds the working folder from before
    // the body moves into folder_. The folder name takes the running test's name, so each test
    // gets its own folder under the system's temporary directory.
    InScratchFolder()
        : previous_{fs::current_path()},
          folder_{fs::temp_directory_path() /
                  ("quarn_extraction_" +
                   std::string{::testing::UnitTest::GetInstance()
                                   ->current_test_info()
                                   ->name()})} {
        // Removing first clears whatever an earlier run of the same test left behind, such as the
        // folder that FailedHexahedraFileIsAWarning creates in place of the file. The working
        // directory moves only after the folder exists again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    // Going back to the recorded folder comes before the removal, so the process is no longer
    // working inside the folder it deletes.
    ~InScratchFolder() {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    const fs::path& folder() const { return folder_; }

private:
    // This must stay declared before folder_: the constructor's body changes the current path, and
    // this value has to be taken before that happens.
    fs::path previous_;
    fs::path folder_;
};

/// Constant axis frames (the field's default), a constant metric h.
FrameFieldParameterization::ExtractedElements extract(FrameField& field,
                                                      double h) {
    // compute_parameterization has to run before extract_elements; each test here calls them in
    // that order on one parameterization.
    const ConstantMetric3D metric{h};
    FrameFieldParameterization parameterization{field, metric};
    parameterization.compute_parameterization();
    return parameterization.extract_elements();
}

// Translates an input component's id into the id of its counterpart in the new model, through the
// mapping kept for the named component type. at() throws if the result has no mapping for that
// type, which makes the calling test fail.
const uuid& new_component(
    const FrameFieldParameterization::ExtractedElements& result,
    const char* type,
    const uuid& input) {
    return result.components_mapping.at(ComponentType{type}).in2out(input);
}

// Checks that the number of components of each type is unchanged. It also checks that every input
// block, surface and line has a counterpart in the output with an entry in the matching mesh
// mapping. Corners are only counted here.
void expect_same_components(
    const BRep& input,
    const FrameFieldParameterization::ExtractedElements& result) {
    const auto& output = result.brep;
    EXPECT_EQ(output.nb_corners(), input.nb_corners());
    EXPECT_EQ(output.nb_lines(), input.nb_lines());
    EXPECT_EQ(output.nb_surfaces(), input.nb_surfaces());
    EXPECT_EQ(output.nb_blocks(), input.nb_blocks());
    for (const auto& block : input.blocks()) {
        const auto& id = new_component(result, "Block", block.id());
        EXPECT_TRUE(output.has_block(id));
        EXPECT_TRUE(result.blocks_mappings.contains(id));
    }
    for (const auto& surface : input.surfaces()) {
        const auto& id = new_component(result, "Surface", surface.id());
        EXPECT_TRUE(output.has_surface(id));
        EXPECT_TRUE(result.surfaces_mappings.contains(id));
    }
    for (const auto& line : input.lines()) {
        const auto& id = new_component(result, "Line", line.id());
        EXPECT_TRUE(output.has_line(id));
        EXPECT_TRUE(result.lines_mappings.contains(id));
    }
}

/// Every new vertex lies on (in) the input elements its mapping names.
void expect_mappings_name_elements_under_vertices(
    const BRep& input,
    const FrameFieldParameterization::ExtractedElements& result) {
    // The distance tolerance of 1e-9 lets vertices that lie on a tetrahedron's face or edge count
    // as inside it. The cast throws std::bad_cast if an input block mesh is not a
    // TetrahedralSolid.
    const auto& output = result.brep;
    for (const auto& block : input.blocks()) {
        const auto& id = new_component(result, "Block", block.id());
        const auto& solid =
            dynamic_cast<const TetrahedralSolid<3>&>(block.mesh());
        for (const auto& entry :
             result.blocks_mappings.at(id).vertex_to_elements) {
            const auto& point = output.block(id).mesh().point(entry.first);
            for (const auto t : entry.second) {
                const auto p = solid.tetrahedron(t);
                EXPECT_LE(std::get<0>(point_tetrahedron_distance(
                              point, Tetrahedron{p[0], p[1], p[2], p[3]})),
                          1e-9);
            }
        }
    }
    // The same check for surfaces: each vertex of the new surface must be within 1e-9 of every
    // input triangle its mapping names.
    for (const auto& surface : input.surfaces()) {
        const auto& id = new_component(result, "Surface", surface.id());
        const auto& triangles =
            dynamic_cast<const TriangulatedSurface<3>&>(surface.mesh());
        for (const auto& entry :
             result.surfaces_mappings.at(id).vertex_to_elements) {
            // The point update may move a surface vertex onto its line or
            // corner, which lies on the triangle's border: still on it.
            const auto& point = output.surface(id).mesh().point(entry.first);
            for (const auto t : entry.second) {
                const auto p = triangles.triangle(t);
                EXPECT_LE(std::get<0>(point_triangle_distance(
                              point, Triangle<3>{p[0], p[1], p[2]})),
                          1e-9);
            }
        }
    }
}

// Sums the volumes of the input tetrahedra of all blocks. Tests compare this total with the volume
// of the hexahedra, so models other than the unit cube need no hard-coded value.
double input_volume(const BRep& brep) {
    double volume{0.};
    for (const auto& block : brep.blocks()) {
        const auto& solid =
            dynamic_cast<const TetrahedralSolid<3>&>(block.mesh());
        for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
            const auto p = solid.tetrahedron(t);
            volume += tetrahedron_volume(Tetrahedron{p[0], p[1], p[2], p[3]});
        }
    }
    return volume;
}

// Returns the total volume of all hexahedra and writes the smallest scaled Jacobian through
// min_jacobian. Starting at 1 means a model made only of perfect cubes leaves it at exactly 1. A
// model with no hexahedra also leaves it at 1.
double hexahedra_volume(const BRep& brep, double& min_jacobian) {
    double volume{0.};
    min_jacobian = 1.;
    for (const auto& block : brep.blocks()) {
        const auto& mesh = block.mesh();
        for (index_t h = 0; h < mesh.nb_polyhedra(); ++h) {
            const auto corners = hexahedron_corners(mesh, h);
            volume += hexahedron_volume(corners);
            min_jacobian =
                std::min(min_jacobian, hexahedron_min_scaled_jacobian(corners));
        }
    }
    return volume;
}

// With h = 0.25 the unit cube splits four times per side. That gives 4^3 = 64 hexahedra on 5^3 =
// 125 vertices, and 4^2 = 16 quadrangles on 5^2 = 25 vertices per face. Each line gets 4 edges on
// 5 vertices.
TEST(ExtractElements, UnitCubeBecomesAHexahedralModel) {
    const InScratchFolder scratch;
    auto sample = test::sample_field("unit_cube.msh");
    const auto result = extract(*sample.field, 0.25);
    const auto& input = *sample.brep;
    const auto& output = result.brep;

    expect_same_components(input, result);
    check_brep_conformity(output);
    double min_jacobian{0.};
    EXPECT_NEAR(hexahedra_volume(output, min_jacobian), 1., 1e-9);
    EXPECT_NEAR(min_jacobian, 1., 1e-9);
    for (const auto& block : output.blocks()) {
        EXPECT_EQ(block.mesh().nb_polyhedra(), 64u);
        EXPECT_EQ(block.mesh().nb_vertices(), 125u);
    }
    // A positive dot product between a quadrangle's normal and the vector from the cube's centre
    // to the quadrangle means the normal points out of the cube.
    const Point<3> centre{{0.5, 0.5, 0.5}};
    for (const auto& surface : output.surfaces()) {
        const auto& mesh = surface.mesh();
        ASSERT_EQ(mesh.nb_polygons(), 16u) << surface.name();
        EXPECT_EQ(mesh.nb_vertices(), 25u) << surface.name();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            EXPECT_EQ(mesh.nb_polygon_vertices(p), 4u);
            const auto normal = mesh.polygon_normal(p);
            ASSERT_TRUE(normal);
            EXPECT_GT(
                normal->dot(Vector<3>{centre, mesh.polygon_barycenter(p)}), 0.)
                << surface.name() << " polygon " << p << " faces inward";
        }
    }
    for (const auto& line : output.lines()) {
        EXPECT_EQ(line.mesh().nb_edges(), 4u) << line.name();
        EXPECT_EQ(line.mesh().nb_vertices(), 5u) << line.name();
    }
    for (const auto& corner : input.corners()) {
        const auto& id = new_component(result, "Corner", corner.id());
        const auto& mesh = output.corner(id).mesh();
        ASSERT_EQ(mesh.nb_vertices(), 1u);
        EXPECT_TRUE(mesh.point(0).inexact_equal(corner.mesh().point(0)));
    }
    expect_mappings_name_elements_under_vertices(input, result);

    const auto& summary = result.summary;
    EXPECT_EQ(summary.nb_hexahedra, 64u);
    EXPECT_EQ(summary.nb_gap_hexahedra, 0u);
    EXPECT_TRUE(summary.well_hexahedra.empty());
    EXPECT_TRUE(summary.hexahedra_file_written);
    EXPECT_TRUE(fs::exists(scratch.folder() / "hexes.qn_hso3d"));
}

// Each block must hold 64 hexahedra, and the total volume must match the input's tetrahedra.
TEST(ExtractElements, TwoBoxesShareTheirInterface) {
    const InScratchFolder scratch;
    auto sample = test::sample_field("two_boxes.msh");
    const auto result = extract(*sample.field, 0.25);
    const auto& input = *sample.brep;
    const auto& output = result.brep;

    expect_same_components(input, result);
    check_brep_conformity(output);
    double min_jacobian{0.};
    EXPECT_NEAR(hexahedra_volume(output, min_jacobian), input_volume(input),
                1e-9);
    for (const auto& block : output.blocks()) {
        EXPECT_EQ(block.mesh().nb_polyhedra(), 64u) << block.name();
    }
    // The shared face x = 1 is one surface with one quadrangle per face of
    // the 4 x 4 grid; each of its vertices is a vertex of both blocks.
    for (const auto& surface : output.surfaces()) {
        // The interface between the boxes is the only surface with two incidences; boundary
        // surfaces have one and are skipped.
        if (output.nb_incidences(surface.id()) != 2) {
            continue;
        }
        const auto& mesh = surface.mesh();
        EXPECT_EQ(mesh.nb_polygons(), 16u);
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            EXPECT_NEAR(mesh.point(v).value(0), 1., 1e-12);
            // unique_vertex links the surface's local vertex to its model-wide vertex. Finding two
            // Block mesh vertices under it shows that both blocks use that point, so their meshes
            // meet conformally.
            const auto unique =
                output.unique_vertex({surface.component_id(), v});
            EXPECT_EQ(
                output.component_mesh_vertices(unique, ComponentType{"Block"})
                    .size(),
                2u);
        }
    }
    expect_mappings_name_elements_under_vertices(input, result);
}

// Every internal line of a block must get as many well hexahedra as its mesh has edges. For
// example, a line of 4 edges expects 4 entries. Making these columns must also remove some
// hexahedra.
TEST(ExtractElements, WellGetsItsColumnOfHexahedra) {
    const InScratchFolder scratch;
    auto sample = test::sample_field("well_box.msh");
    const auto result = extract(*sample.field, 0.25);
    const auto& input = *sample.brep;
    const auto& output = result.brep;

    expect_same_components(input, result);
    const auto& summary = result.summary;
    ASSERT_FALSE(summary.well_hexahedra.empty());
    for (const auto& block : input.blocks()) {
        for (const auto& line : input.internal_lines(block)) {
            ASSERT_TRUE(summary.well_hexahedra.contains(line.id()))
                << line.name();
            EXPECT_EQ(summary.well_hexahedra.at(line.id()),
                      line.mesh().nb_edges())
                << line.name();
        }
    }
    EXPECT_GT(summary.nb_removed_by_wells, 0u);
    double min_jacobian{0.};
    // Only the smallest scaled Jacobian is needed here, so the returned volume is dropped. A value
    // above zero means no hexahedron was left inverted after the well columns were made.
    hexahedra_volume(output, min_jacobian);
    EXPECT_GT(min_jacobian, 0.);
}

// With h = 0.5 the unit cube gives 2^3 = 8 hexahedra. The extraction still completes and yields a
// conforming model; the failed write shows up only as hexahedra_file_written being false.
TEST(ExtractElements, FailedHexahedraFileIsAWarning) {
    const InScratchFolder scratch;
    // A folder of the file's name: no process can write the file there.
    fs::create_directories(scratch.folder() / "hexes.qn_hso3d");
    auto sample = test::sample_field("unit_cube.msh");
    const auto result = extract(*sample.field, 0.5);
    EXPECT_FALSE(result.summary.hexahedra_file_written);
    EXPECT_EQ(result.summary.nb_hexahedra, 8u);
    check_brep_conformity(result.brep);
}

TEST(ExtractElements, TwoCallsGiveTwoIndependentModels) {
    const InScratchFolder scratch;
    auto sample = test::sample_field("unit_cube.msh");
    // The parameterization is computed once here, and extract_elements is then called twice on it.
    const ConstantMetric3D metric{0.5};
    FrameFieldParameterization parameterization{*sample.field, metric};
    parameterization.compute_parameterization();
    auto first = parameterization.extract_elements();
    const auto second = parameterization.extract_elements();
    EXPECT_EQ(first.summary.nb_hexahedra, second.summary.nb_hexahedra);
    // Different block ids show that the second extraction builds a new model rather than handing
    // back the first one.
    EXPECT_NE(first.brep.blocks().begin()->id(),
              second.brep.blocks().begin()->id());
    // Replacing the first result with an empty one before checking the second shows that the
    // second model stays valid once the first is gone.
    first = {};
    check_brep_conformity(second.brep);
}

}  // namespace
}  // namespace quarn
