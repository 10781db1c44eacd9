// SPDX-License-Identifier: MIT
// The mesher in one call: input checks, and the unit cube meshed from end to
// end without touching the caller's model.
#include "quarn/numerics/frame_field/hex_dominant_mesh.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/io/native_content.hpp>
#include <quarn/model/algorithm/brep_conformity.hpp>
#include <quarn/model/builder/brep_builder.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

// A quiet NaN, which the size check must refuse and print as "nan" in its message.
constexpr double NAN_SIZE = std::numeric_limits<double>::quiet_NaN();

// Default options with only the element size set; each test changes any other field it needs.
HexDominantMeshOptions options_of_size(double size) {
    HexDominantMeshOptions options;
    options.size = size;
    return options;
}

// One refused input: the model change, the options change and the start of the message that both
// the check and the mesher must throw.
struct BadInputCase {
    std::string name;
    /// The model to mesh (the unit cube of six tetrahedra unless changed).
    std::function<void(test::TestModel&)> change_model;
    std::function<void(HexDominantMeshOptions&)> change_options;
    // Only the start of the message is compared, so a case may stop at a nested prefix such as
    // "[FrameFieldParameterizationOptions] ".
    std::string message;
};
// Lets gtest show the case by its name in failure output; the last argument of
// INSTANTIATE_TEST_SUITE_P gives the same name to the test.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
class HexDominantMeshBadInputTest
    : public ::testing::TestWithParam<BadInputCase> {};

// The standalone check and the full mesher are both run on the same input and expected to fail
// with the same message start.
TEST_P(HexDominantMeshBadInputTest, IsRefusedBeforeAnyWork) {
    const auto& c = GetParam();
    auto model = test::box_model(1);
    c.change_model(model);
    // 0.25 is a valid size for the unit cube, so the case's own change is what makes the input
    // bad.
    auto options = options_of_size(0.25);
    c.change_options(options);
    // Both calls must throw with this message start: the standalone check first, then the full
    // mesher.
    test::expect_error_start(
        [&] { check_hex_dominant_mesh_input(model.brep, options); }, c.message);
    test::expect_error_start([&] { hex_dominant_mesh(model.brep, options); },
                             c.message);
}

// No-op changes for cases that alter only the options or only the model.
void keep_model(test::TestModel&) {}
void keep_options(HexDominantMeshOptions&) {}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexDominantMeshBadInputTest, ::testing::Values(
    BadInputCase{"no_block",
        [](test::TestModel& m) { BRepBuilder{m.brep}.remove_block(m.blocks[0]); },
        keep_options, "[hex_dominant_mesh] The model has no block to mesh"},
    BadInputCase{"hybrid_block",
        [](test::TestModel& m) {
            // The original tetrahedral block stays; the second block is refused because of its
            // mesh type, and the message names it by the name set here.
            BRepBuilder builder{m.brep};
            builder.set_block_name(builder.add_block("HybridSolid3D"), "hexes");
        },
        keep_options,
        "[hex_dominant_mesh] Block 'hexes' is meshed by a HybridSolid3D; only blocks of tetrahedra"},
    BadInputCase{"empty_block",
        [](test::TestModel& m) {
            // add_block() with no mesh type argument gives a block with no tetrahedra, which the
            // check reports by its name "void".
            BRepBuilder builder{m.brep};
            builder.set_block_name(builder.add_block(), "void");
        },
        keep_options, "[hex_dominant_mesh] Block 'void' has no tetrahedra"},
    BadInputCase{"zero_size", keep_model,
        [](HexDominantMeshOptions& o) { o.size = 0.; },
        "[hex_dominant_mesh] The element size must be a positive finite number, not 0"},
    BadInputCase{"negative_size", keep_model,
        [](HexDominantMeshOptions& o) { o.size = -0.25; },
        "[hex_dominant_mesh] The element size must be a positive finite number, not -0.25"},
    BadInputCase{"nan_size", keep_model,
        [](HexDominantMeshOptions& o) { o.size = NAN_SIZE; },
        "[hex_dominant_mesh] The element size must be a positive finite number, not nan"},
    BadInputCase{"infinite_size", keep_model,
        [](HexDominantMeshOptions& o) { o.size = std::numeric_limits<double>::infinity(); },
        "[hex_dominant_mesh] The element size must be a positive finite number, not inf"},
    BadInputCase{"size_beyond_the_model", keep_model,
        [](HexDominantMeshOptions& o) { o.size = 1.5; },
        "[hex_dominant_mesh] The element size 1.5 is larger than the model, whose bounding box is at most 1 across"},
    BadInputCase{"zero_weight", keep_model,
        [](HexDominantMeshOptions& o) { o.boundary_constraint_weight = 0.; },
        "[hex_dominant_mesh] The boundary constraint weight must be a positive finite number, not 0"},
    BadInputCase{"bad_tolerance", keep_model,
        [](HexDominantMeshOptions& o) {
            // A tolerance of 2 is expected to be refused by the parameterization options' own
            // check, and the mesher puts its prefix before that message.
            o.parameterization.method = FrameFieldParameterizationOptions::Method::conjugate_gradient;
            o.parameterization.tolerance = 2.;
        },
        "[hex_dominant_mesh] Invalid parameterization options: [FrameFieldParameterizationOptions] "},
    BadInputCase{"refinement_without_rounds", keep_model,
        [](HexDominantMeshOptions& o) {
            // With refinement on, zero rounds is expected to be refused, and the message nests the
            // smoother's prefix.
            o.refine = true;
            o.refinement.nb_rounds = 0;
        },
        "[hex_dominant_mesh] Invalid refinement options: [FrameFieldSmoother::refine_frame_field] nb_rounds"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexDominantMeshTest, SizeOfTheWholeModelIsAccepted) {
    // The bound is inclusive: a size equal to the largest extent passes, while 1.5 on the unit
    // cube (1 across) is refused above.
    const auto model = test::box_model(2);
    // The box is 2 x 1 x 1: 2 is its largest extent.
    EXPECT_NO_THROW(
        check_hex_dominant_mesh_input(model.brep, options_of_size(2.)));
}

/// The native content of every component mesh, in model order.
std::vector<std::string> mesh_contents(const BRep& brep) {
    // Corner meshes are not included; blocks, surfaces and lines are enough to see whether the
    // input was refined.
    std::vector<std::string> contents;
    for (const auto& block : brep.blocks()) {
        contents.push_back(save_mesh_native_content(block.mesh()));
    }
    for (const auto& surface : brep.surfaces()) {
        contents.push_back(save_mesh_native_content(surface.mesh()));
    }
    for (const auto& line : brep.lines()) {
        contents.push_back(save_mesh_native_content(line.mesh()));
    }
    return contents;
}

TEST(HexDominantMeshTest, UnitCubeBecomesPerfectCubes) {
    const auto input = test::load_sample_model("unit_cube.msh");
    // A snapshot of the input's meshes, compared at the end to show the mesher left its argument
    // untouched.
    const auto before = mesh_contents(input);
    const auto nb_unique_vertices = input.nb_unique_vertices();
    std::vector<std::string> stages;
    auto options = options_of_size(0.25);
    options.nb_threads = 2;
    // The callback gets each stage's name and its duration in seconds.
    const auto result = hex_dominant_mesh(
        input, options, [&](absl::string_view stage, double seconds) {
            stages.emplace_back(stage);
            EXPECT_GE(seconds, 0.);
        });

    EXPECT_EQ(stages, (std::vector<std::string>{"copy", "frame_field",
                                                "smoothing", "parameterization",
                                                "extraction", "report"}));
    const auto& report = result.report;
    // The report holds one entry per stage, in the same order as the callback; index 3 is the
    // parameterization.
    ASSERT_EQ(report.stages.size(), 6u);
    EXPECT_EQ(report.stages[3].name, "parameterization");
    EXPECT_GT(report.nb_hexahedra, 0u);
    // The report holds one scaled Jacobian per hexahedron.
    EXPECT_EQ(report.nb_hexahedra, report.scaled_jacobians.size());
    EXPECT_NEAR(report.input_volume, 1., 1e-9);
    // At size 0.25 the unit cube is filled completely by exact cubes, so the volume share and both
    // Jacobian measures are 1.
    EXPECT_NEAR(report.hex_volume_share, 1., 1e-6);
    EXPECT_NEAR(report.scaled_jacobian_min, 1., 1e-6);
    EXPECT_NEAR(report.scaled_jacobian_mean, 1., 1e-6);
    EXPECT_EQ(report.corners.nb_total, 8u);
    EXPECT_EQ(report.surfaces.nb_meshed, 6u);
    EXPECT_EQ(report.nb_singular_facets,
              result.parameterization.nb_singular_facets);
    // The total time covers every stage, so it is at least the last stage's time.
    EXPECT_GE(report.seconds, report.stages.back().seconds);

    // The new model has the input's components, mapped from the input ids.
    EXPECT_EQ(result.brep.nb_blocks(), input.nb_blocks());
    EXPECT_EQ(result.brep.nb_surfaces(), input.nb_surfaces());
    for (const auto& block : input.blocks()) {
        // Output ids differ from the input's; components_mapping translates each input block id to
        // its copy.
        const auto& id =
            result.components_mapping.at(Block3D::component_type_static())
                .in2out(block.id());
        EXPECT_EQ(result.brep.block(id).name(), block.name());
        // With the input's relationships: a model with its topology, whose
        // meshes agree along it.
        EXPECT_EQ(result.brep.nb_boundaries(id),
                  input.nb_boundaries(block.id()));
    }
    check_brep_conformity(result.brep);
    // The input is as it was: no refinement, no attribute.
    EXPECT_EQ(mesh_contents(input), before);
    EXPECT_EQ(input.nb_unique_vertices(), nb_unique_vertices);
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace {

// The refinement removes singular noise around the hole, where cells are
// lost: more of the volume is filled, with hexahedra as good.
TEST(HexDominantMeshTest, RefinementFillsMoreOfTheBoxWithAHole) {
    const auto input = test::load_sample_model("box_with_hole.msh");
    auto options = options_of_size(0.1);
    const auto plain = hex_dominant_mesh(input, options).report;
    options.refine = true;
    const auto refined = hex_dominant_mesh(input, options).report;
    EXPECT_GT(refined.hex_volume_share, plain.hex_volume_share);
    EXPECT_LT(refined.nb_singular_facets, plain.nb_singular_facets);
    EXPECT_GT(refined.scaled_jacobian_min, 0.5);
}

}  // namespace
}  // namespace quarn
