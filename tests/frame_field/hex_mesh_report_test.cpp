// SPDX-License-Identifier: MIT
// The hexahedral model's report on hand-made hexahedra: volume share, scaled
// Jacobians and their counts, boundary coverage, wells, JSON and text.
#include "quarn/numerics/frame_field/hex_mesh_report.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/mesh/builder/polygonal_surface_builder.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

#include "model/helpers.hpp"

namespace quarn {
namespace {

using Extracted = FrameFieldParameterization::ExtractedElements;

/// The hexahedron [x, x + s] x [y, y + s] x [z, z + s].
HexahedronCorners cube(double x, double y, double z, double s) {
    // Corners 0 to 3 go counterclockwise around the bottom face, (0,0), (1,0), (1,1), (0,1),
    // scaled by s; corners 4 to 7 repeat that ring at height z + s.
    HexahedronCorners corners;
    const double dx[] = {0., 1., 1., 0.};
    const double dy[] = {0., 0., 1., 1.};
    for (int i = 0; i < 8; ++i) {
        corners[i] = Point<3>{
            {x + s * dx[i % 4], y + s * dy[i % 4], z + s * (i < 4 ? 0. : 1.)}};
    }
    return corners;
}

/// The unit cube with its top face moved by `shift` along x.
HexahedronCorners sheared_cube(double shift) {
    // Only the top ring (corners 4 to 7) moves, so the volume stays 1; the expected minimum scaled
    // Jacobian is 1/sqrt(1 + shift^2), e.g. 1/sqrt(2) for a shift of 1.
    auto corners = cube(0., 0., 0., 1.);
    for (int i = 4; i < 8; ++i) {
        corners[i] = corners[i] + Vector<3>{{shift, 0., 0.}};
    }
    return corners;
}

/// The unit cube with its top face below its bottom one.
HexahedronCorners inverted_cube() {
    // The top ring is put at z = -1, mirroring the cube: the signed volume becomes -1 and the
    // scaled Jacobian -1.
    auto corners = cube(0., 0., 0., 1.);
    for (int i = 4; i < 8; ++i) {
        corners[i].set_value(2, -1.);
    }
    return corners;
}

/// A model with the input's components (through copy_components, as the
/// extraction makes it) whose first block holds the hexahedra, without
/// shared vertices.
Extracted hexahedral_model(const BRep& input,
                           const std::vector<HexahedronCorners>& hexahedra) {
    Extracted extracted;
    BRepBuilder builder{extracted.brep};
    // The components are copied first, so the input's first block can be found in the new model
    // through the mapping.
    extracted.components_mapping = builder.copy_components(input);
    const auto block =
        extracted.components_mapping.at(Block3D::component_type_static())
            .in2out(input.blocks().front().id());
    // The copied block gets an empty hybrid solid mesh, which then receives only hexahedra.
    builder.update_block_mesh(block, HybridSolid<3>::create());
    auto mesh = builder.component_mesh_builder<HybridSolidBuilder3D>(block);
    for (const auto& corners : hexahedra) {
        // Each hexahedron creates its own eight points, so no vertex is shared between hexahedra.
        std::array<index_t, 8> vertices;
        for (int i = 0; i < 8; ++i) {
            vertices[i] = mesh->create_point(corners[i]);
        }
        mesh->create_hexahedron(vertices);
    }
    return extracted;
}

struct HexahedronCase {
    std::string name;
    HexahedronCorners corners;
    // The expected minimum scaled Jacobian over the corners, within 1e-4.
    double scaled_jacobian;
    // The expected signed volume; it is negative for the inverted cube.
    double volume;
    /// At or below 0, below 0.2, below 0.5.
    std::array<index_t, 3> counts;
};
void PrintTo(const HexahedronCase& c, std::ostream* os) { *os << c.name; }
class HexMeshReportShapeTest : public ::testing::TestWithParam<HexahedronCase> {
};

// The shape measures are checked directly, then through a report on a one-hexahedron model.
TEST_P(HexMeshReportShapeTest, MeasuresTheOneHexahedron) {
    const auto& c = GetParam();
    EXPECT_NEAR(hexahedron_min_scaled_jacobian(c.corners), c.scaled_jacobian,
                1e-4);
    EXPECT_NEAR(hexahedron_volume(c.corners), c.volume, 1e-12);

    // The input is the unit cube, whose volume is 1, so the hexahedron's volume share equals its
    // own volume.
    const auto input = test::box_model(1);
    const auto report =
        hex_mesh_report(input.brep, hexahedral_model(input.brep, {c.corners}));
    EXPECT_EQ(report.nb_hexahedra, 1u);
    EXPECT_EQ(report.nb_other_polyhedra, 0u);
    ASSERT_EQ(report.scaled_jacobians.size(), 1u);
    // With one hexahedron, its value is also the report's minimum and mean.
    EXPECT_NEAR(report.scaled_jacobians[0], c.scaled_jacobian, 1e-4);
    EXPECT_NEAR(report.scaled_jacobian_min, c.scaled_jacobian, 1e-4);
    EXPECT_NEAR(report.scaled_jacobian_mean, c.scaled_jacobian, 1e-4);
    EXPECT_NEAR(report.input_volume, 1., 1e-12);
    EXPECT_NEAR(report.hexahedra_volume, c.volume, 1e-12);
    EXPECT_NEAR(report.hex_volume_share, c.volume, 1e-12);
    // Sheared by 2, 1/sqrt(5) is about 0.447, below 0.5 only; sheared by 5, 1/sqrt(26) is about
    // 0.196, below 0.2 and 0.5; the inverted cube, at -1, counts in all three.
    EXPECT_EQ(report.nb_scaled_jacobian_at_most_0, c.counts[0]);
    EXPECT_EQ(report.nb_scaled_jacobian_below_0_2, c.counts[1]);
    EXPECT_EQ(report.nb_scaled_jacobian_below_0_5, c.counts[2]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, HexMeshReportShapeTest, ::testing::Values(
    HexahedronCase{"unit_cube",         cube(0., 0., 0., 1.), 1.,                   1.,  {0, 0, 0}},
    HexahedronCase{"sheared_by_one",    sheared_cube(1.),     1. / std::sqrt(2.),   1.,  {0, 0, 0}},
    HexahedronCase{"sheared_by_two",    sheared_cube(2.),     1. / std::sqrt(5.),   1.,  {0, 0, 1}},
    HexahedronCase{"sheared_by_five",   sheared_cube(5.),     1. / std::sqrt(26.),  1.,  {0, 1, 1}},
    HexahedronCase{"inverted",          inverted_cube(),      -1.,                  -1., {1, 1, 1}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(HexMeshReportTest, EightHexahedraFillTheCubeModel) {
    const auto input = test::box_model(1);
    std::vector<HexahedronCorners> hexahedra;
    // Bits 0, 1 and 2 of k choose the x, y and z offsets, 0 or 0.5, so the eight half-size cubes
    // tile the unit cube exactly.
    for (int k = 0; k < 8; ++k) {
        hexahedra.push_back(
            cube(0.5 * (k & 1), 0.5 * ((k >> 1) & 1), 0.5 * (k >> 2), 0.5));
    }
    const auto report =
        hex_mesh_report(input.brep, hexahedral_model(input.brep, hexahedra));
    EXPECT_EQ(report.nb_hexahedra, 8u);
    EXPECT_NEAR(report.hex_volume_share, 1., 1e-12);
    EXPECT_NEAR(report.scaled_jacobian_min, 1., 1e-12);
    EXPECT_NEAR(report.scaled_jacobian_mean, 1., 1e-12);
    EXPECT_EQ(report.nb_scaled_jacobian_below_0_5, 0u);
}

TEST(HexMeshReportTest, MeanAndMinimumOverSeveralShapes) {
    const auto input = test::box_model(1);
    const auto report = hex_mesh_report(
        input.brep,
        hexahedral_model(input.brep, {cube(0., 0., 0., 1.), sheared_cube(1.),
                                      inverted_cube()}));
    EXPECT_EQ(report.nb_hexahedra, 3u);
    EXPECT_NEAR(report.scaled_jacobian_min, -1., 1e-12);
    // (1 + 0.7071 - 1) / 3 is about 0.2357: the inverted cube's -1 pulls the mean down, and its -1
    // is the minimum.
    EXPECT_NEAR(report.scaled_jacobian_mean,
                (1. + 1. / std::sqrt(2.) - 1.) / 3., 1e-12);
    // The inverted cube's volume counts against the others'.
    EXPECT_NEAR(report.hex_volume_share, 1., 1e-12);
    EXPECT_EQ(report.nb_scaled_jacobian_at_most_0, 1u);
}

TEST(HexMeshReportTest, InputVolumeIsTheTetrahedraVolume) {
    // Two unit cubes of six tetrahedra each.
    const auto input = test::box_model(2);
    // An empty hexahedron list still gives a report: the input volume comes from the tetrahedra,
    // and the Jacobian statistics are NaN.
    const auto report =
        hex_mesh_report(input.brep, hexahedral_model(input.brep, {}));
    EXPECT_NEAR(report.input_volume, 2., 1e-12);
    EXPECT_EQ(report.hex_volume_share, 0.);
    EXPECT_EQ(report.nb_hexahedra, 0u);
    EXPECT_TRUE(std::isnan(report.scaled_jacobian_min));
    EXPECT_TRUE(std::isnan(report.scaled_jacobian_mean));
    // No NaN in JSON.
    const auto json = report.to_json();
    // Each NaN statistic must be written as null in the JSON.
    EXPECT_NE(json.find("\"scaled_jacobian_min\":null,"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"scaled_jacobian_mean\":null,"), std::string::npos)
        << json;
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
}

TEST(HexMeshReportTest, CountsTheInputComponentsThatGotAMesh) {
    const auto input = test::box_model(1);
    auto extracted = hexahedral_model(input.brep, {cube(0., 0., 0., 1.)});
    const auto& mapping = extracted.components_mapping;
    // Maps an input component id of the named type to its id in the extracted model.
    const auto new_id = [&](const char* type, const uuid& id) {
        return mapping.at(ComponentType{type}).in2out(id);
    };
    BRepBuilder builder{extracted.brep};
    // Two surfaces of one quadrangle, one of a triangle only: quadrangles
    // count, triangles do not.
    for (index_t s = 0; s < 3; ++s) {
        const auto id = new_id("Surface", input.surfaces[s]);
        builder.update_surface_mesh(id, PolygonalSurface<3>::create());
        auto mesh = builder.surface_mesh_builder(id);
        std::vector<index_t> vertices;
        for (index_t v = 0; v < (s < 2 ? 4u : 3u); ++v) {
            vertices.push_back(
                mesh->create_point(Point<3>{{1. * (v & 1), 0.5 * v, 0.}}));
        }
        mesh->create_polygon(vertices);
    }
    // Five lines with an edge, one with two vertices but no edge.
    for (index_t l = 0; l < 6; ++l) {
        const auto id = new_id("Line", input.lines[l]);
        auto mesh = builder.line_mesh_builder(id);
        const auto v0 = mesh->create_point(Point<3>{{0., 0., 0.}});
        const auto v1 = mesh->create_point(Point<3>{{1., 0., 0.}});
        // The sixth line gets points but no edge and is expected not to count, giving 5 of 12.
        if (l < 5) {
            mesh->create_edge(v0, v1);
        }
    }
    // Seven of the eight corners get a point; erasing corner 0 from the mapping below leaves 6
    // counted as meshed.
    for (index_t c = 0; c < 7; ++c) {
        builder.corner_mesh_builder(new_id("Corner", input.corners[c]))
            ->create_point(input.points[c]);
    }
    // A component the mapping forgot counts as not meshed.
    extracted.components_mapping.at(Corner3D::component_type_static())
        .erase_in(input.corners[0]);

    const auto report = hex_mesh_report(input.brep, extracted);
    EXPECT_EQ(report.nb_surface_quadrangles, 2u);
    EXPECT_EQ(report.surfaces.nb_meshed, 2u);
    EXPECT_EQ(report.surfaces.nb_total, 6u);
    EXPECT_EQ(report.lines.nb_meshed, 5u);
    EXPECT_EQ(report.lines.nb_total, 12u);
    EXPECT_EQ(report.corners.nb_meshed, 6u);
    EXPECT_EQ(report.corners.nb_total, 8u);
    const auto json = report.to_json();
    EXPECT_NE(json.find("\"surfaces\":{\"nb_meshed\":2,\"nb_total\":6}"),
              std::string::npos)
        << json;
    EXPECT_NE(report.to_text().find("surfaces with quadrangles 2 of 6"),
              std::string::npos)
        << report.to_text();
}

TEST(HexMeshReportTest, WellsAreTheLinesInsideBlocksWithTheirHexahedra) {
    // The rich model's line "well" lies inside its first block.
    const auto input = test::rich_model();
    const auto& well = input.lines.back();
    auto extracted = hexahedral_model(input.brep, {cube(0., 0., 0., 1.)});
    // The extraction summary is filled by hand; the report is expected to carry these numbers
    // over.
    extracted.summary.well_hexahedra[well] = 7;
    extracted.summary.nb_candidates = 40;
    extracted.summary.nb_failed_searches = 15;
    extracted.summary.first_clean_up.nb_duplicates = 17;
    extracted.summary.nb_gap_hexahedra = 3;

    auto report = hex_mesh_report(input.brep, extracted);
    ASSERT_EQ(report.wells.size(), 1u);
    EXPECT_EQ(report.wells[0].line, well);
    EXPECT_EQ(report.wells[0].name, "well");
    EXPECT_EQ(report.wells[0].nb_hexahedra, 7u);
    EXPECT_EQ(report.extraction.nb_candidates, 40u);

    // These fields are set on the report after it is built, to check how they are serialized.
    report.nb_singular_facets = 12;
    report.stages = {{"copy", 0.5}, {"frame_field", 1.25}};
    report.seconds = 1.75;
    const auto json = report.to_json();
    // The JSON must be one line: one object with no line breaks.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    // nb_cells_found is expected to be 25, the 40 candidates minus the 15 failed searches; the
    // unset clean-up counts appear as 0.
    for (const auto* piece :
         {"\"wells\":[{\"line\":\"", "\"name\":\"well\",\"nb_hexahedra\":7}]",
          "\"nb_singular_facets\":12,", "\"nb_candidates\":40,",
          "\"nb_failed_searches\":15,", "\"nb_cells_found\":25,",
          "\"first_clean_up\":{\"nb_duplicates\":17,\"nb_bad\":0,"
          "\"nb_intersections\":0}",
          "\"nb_gap_hexahedra\":3,",
          "\"stage_seconds\":{\"copy\":0.5,\"frame_field\":1.25}",
          "\"seconds\":1.75}"}) {
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    }
    const auto text = report.to_text();
    EXPECT_NE(text.find("'well' 7 hexahedra"), std::string::npos) << text;
    EXPECT_NE(text.find("12 singular facets"), std::string::npos) << text;
    // The text form writes the stage name "frame_field" as "frame field".
    EXPECT_NE(text.find("frame field 1.25 s"), std::string::npos) << text;
}

TEST(HexMeshReportTest, NamesAreEscapedInJson) {
    auto input = test::rich_model();
    // The name holds quotes, a backslash and a trailing newline.
    BRepBuilder{input.brep}.set_line_name(input.lines.back(),
                                          "a \"quoted\\\" well\n");
    const auto report = hex_mesh_report(
        input.brep, hexahedral_model(input.brep, {cube(0., 0., 0., 1.)}));
    const auto json = report.to_json();
    // Quotes and backslashes must come out escaped, and the newline must not reach the JSON as a
    // raw line break.
    EXPECT_NE(json.find(R"("name":"a \"quoted\\\" well\\x0a")"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quarn
