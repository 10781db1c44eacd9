// SPDX-License-Identifier: MIT
// Tests of the frame-field quality report on constant and constructed
// fields of structured cube grids and boxes.
#include "quarn/numerics/frame_field/frame_field_quality.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <quarn/numerics/frame_field/frame_field_smoother.hpp>

#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

// Frames turned about the vertical axis through (xc, yc) by k times the
// polar angle around it.
void turn_about_axis(FrameField& field, double xc, double yc, double k) {
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        const auto& p = field.solid().point(v);
        const double angle = k * std::atan2(p.value(1) - yc, p.value(0) - xc);
        field.set_frame(v, test::turned_frame(angle, 1.));
    }
}

TEST(FrameFieldQuality, ConstantFieldOnCubeGridIsRegularWithCornerIndices) {
    auto model = test::cube_grid_model(3);
    FrameField field{model.brep};
    const auto report = frame_field_quality(field);
    EXPECT_TRUE(report.singular_edges.empty());
    EXPECT_TRUE(report.curves.empty());
    EXPECT_EQ(report.nb_singular_facets, 0u);
    EXPECT_TRUE(report.lines.empty());
    EXPECT_GT(report.nb_interior_edges, 0u);
    EXPECT_EQ(report.euler_characteristic, 2);
    EXPECT_EQ(report.boundary_index_sum, 4 * report.euler_characteristic);
    // The axis cross field turns by a quarter around each cube corner,
    // where three faces (three quadrangles) meet: index +1/4 there, and
    // nowhere else.
    ASSERT_EQ(report.boundary_singularities.size(), 8u);
    for (const auto& s : report.boundary_singularities) {
        EXPECT_EQ(s.index, 1);
        int nb_at_end{0};
        for (local_index_t d = 0; d < 3; ++d) {
            const auto x = s.barycenter.value(d);
            nb_at_end += x < 1. || x > 2. ? 1 : 0;
        }
        EXPECT_EQ(nb_at_end, 3) << "not next to a corner";
    }
    EXPECT_DOUBLE_EQ(report.smoothness.max, 0.);
    EXPECT_EQ(report.surface_alignment.count, 0u);
}

TEST(FrameFieldQuality, AxisFramesOnBoxAreAligned) {
    auto model = test::box_model(2);
    FrameField field{model.brep};
    const auto report = frame_field_quality(field);
    EXPECT_GT(report.surface_alignment.count, 0u);
    EXPECT_GT(report.line_alignment.count, 0u);
    EXPECT_NEAR(report.surface_alignment.max, 0., 1e-6);
    EXPECT_NEAR(report.line_alignment.max, 0., 1e-6);
    EXPECT_TRUE(report.singular_edges.empty());
    EXPECT_EQ(report.boundary_index_sum, 8);
}

struct AxisCase {
    std::string name;
    double k;
    int valence;
};
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldQualityAxisTest : public ::testing::TestWithParam<AxisCase> {};

// Frames turning by a quarter about a vertical axis through the grid
// vertices (2, 2, z). Loops through the axis vertices, whose frame is
// arbitrary, also close with a quarter turn next to the axis, so the
// singular edges form a bundle in the cells beside it rather than one chain.
TEST_P(FrameFieldQualityAxisTest, QuarterTurnAboutAxis) {
    const auto& c = GetParam();
    auto model = test::cube_grid_model(4);
    FrameField field{model.brep};
    turn_about_axis(field, 2., 2., c.k);
    const auto report = frame_field_quality(field);
    ASSERT_FALSE(report.singular_edges.empty());
    index_t nb_axis_edges{0};
    for (const auto& e : report.singular_edges) {
        const auto& a = field.solid().point(e.vertices[0]);
        const auto& b = field.solid().point(e.vertices[1]);
        for (const auto* p : {&a, &b}) {
            EXPECT_LE(std::hypot(p->value(0) - 2., p->value(1) - 2.),
                      std::sqrt(2.) + 1e-9);
        }
        EXPECT_TRUE(e.valence == c.valence || e.valence == 0) << e.valence;
        if (a.value(0) == 2. && a.value(1) == 2. && b.value(0) == 2. &&
            b.value(1) == 2.) {
            EXPECT_EQ(e.valence, c.valence);
            ++nb_axis_edges;
        }
    }
    // Every edge of the axis is singular with the valence of the turn.
    EXPECT_EQ(nb_axis_edges, 4u);
    EXPECT_EQ(
        c.valence == 3 ? report.nb_valence_5_edges : report.nb_valence_3_edges,
        0u);
    EXPECT_EQ(report.boundary_index_sum, 4 * report.euler_characteristic);
    // Neighbouring frames differ by at most the turn across a cell.
    EXPECT_GT(report.smoothness.mean, 0.);
    EXPECT_LE(report.smoothness.max, 45. + 1e-9);
    index_t nb_edges_in_curves{0};
    for (const auto& curve : report.curves) {
        nb_edges_in_curves += curve.nb_edges;
        EXPECT_EQ(curve.vertices.size(), curve.nb_edges + 1);
    }
    EXPECT_EQ(nb_edges_in_curves, report.singular_edges.size());
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldQualityAxisTest, ::testing::Values(
    AxisCase{"counterclockwise_valence_3", 0.25,  3},
    AxisCase{"clockwise_valence_5",        -0.25, 5}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// The same turn about a vertical axis through no vertex, edge or facet
// diagonal of the grid (off the cells' diagonals): the triangles it
// pierces are the singular facets, and they chain into one line from the
// bottom face to the top one.
TEST_P(FrameFieldQualityAxisTest, OneLineSpansTheGridAlongAnAxis) {
    const auto& c = GetParam();
    auto model = test::cube_grid_model(4);
    FrameField field{model.brep};
    const double xc{1.7};
    const double yc{2.4};
    turn_about_axis(field, xc, yc, c.k);
    const auto report = frame_field_quality(field);
    ASSERT_EQ(report.lines.size(), 1u);
    const auto& line = report.lines.front();
    EXPECT_EQ(line.valence, c.valence);
    EXPECT_EQ(line.nb_facets, report.nb_singular_facets);
    EXPECT_GT(line.nb_facets, 3u);
    EXPECT_EQ(report.nb_lines_longer_than(3), 1u);
    EXPECT_EQ(report.nb_lines_of_valence(c.valence), 1u);
    EXPECT_FALSE(line.is_closed);
    EXPECT_TRUE(line.starts_on_boundary);
    EXPECT_TRUE(line.ends_on_boundary);
    ASSERT_EQ(line.facets.size(), line.nb_facets);
    ASSERT_GE(line.points.size(), 2u);
    // From one horizontal face to the other, never farther from the axis
    // than a cell's diagonal, and at least as long as the grid is high.
    const auto& first = line.points.front();
    const auto& last = line.points.back();
    EXPECT_NEAR(std::min(first.value(2), last.value(2)), 0., 1e-12);
    EXPECT_NEAR(std::max(first.value(2), last.value(2)), 4., 1e-12);
    for (const auto& p : line.points) {
        EXPECT_LT(std::hypot(p.value(0) - xc, p.value(1) - yc), std::sqrt(2.));
    }
    EXPECT_GE(line.length, 4.);
    EXPECT_DOUBLE_EQ(report.total_line_length(), line.length);
    // Consecutive facets share a tetrahedron: two of their corners.
    for (std::size_t i = 0; i + 1 < line.facets.size(); ++i) {
        int nb_shared{0};
        for (const auto a : line.facets[i]) {
            for (const auto b : line.facets[i + 1]) {
                nb_shared += a == b ? 1 : 0;
            }
        }
        EXPECT_EQ(nb_shared, 2) << i;
    }
}

TEST(FrameFieldQuality, CurvesFollowAChainOfSingularEdges) {
    auto model = test::cube_grid_model(4);
    FrameField field{model.brep};
    turn_about_axis(field, 2., 2., 0.25);
    const auto report = frame_field_quality(field);
    // Each curve's consecutive vertices are the ends of singular edges.
    for (const auto& curve : report.curves) {
        for (std::size_t i = 0; i + 1 < curve.vertices.size(); ++i) {
            EXPECT_TRUE(field.solid()
                            .edge_from_vertices(
                                {curve.vertices[i], curve.vertices[i + 1]})
                            .has_value());
        }
        EXPECT_EQ(curve.starts_on_boundary,
                  field.solid().is_vertex_on_border(curve.vertices.front()));
        EXPECT_EQ(curve.ends_on_boundary,
                  field.solid().is_vertex_on_border(curve.vertices.back()));
    }
}

// The smoothed field of the box pierced by a vertical cylinder turns from
// the box's axes to the cylinder's along four vertical valence-5 lines
// between the hole and the box's vertical edges, from the bottom face to
// the top one (this coarse mesh has a valence-3 line besides).
TEST(FrameFieldQuality, BoxWithHoleHasFourValenceFiveLines) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    const auto report = frame_field_quality(field);
    index_t nb_long_valence_5{0};
    for (const auto& line : report.lines) {
        if (line.nb_facets <= 3 || line.valence != 5) {
            continue;
        }
        ++nb_long_valence_5;
        EXPECT_TRUE(line.starts_on_boundary && line.ends_on_boundary);
        const auto& first = line.points.front();
        const auto& last = line.points.back();
        EXPECT_NEAR(std::fabs(first.value(2) - last.value(2)), 1., 1e-9);
        // Between the hole (radius 0.4 about (1, 1)) and the box's edges.
        for (const auto* p : {&first, &last}) {
            const auto r = std::hypot(p->value(0) - 1., p->value(1) - 1.);
            EXPECT_GT(r, 0.4);
            EXPECT_LT(r, std::sqrt(2.));
        }
    }
    EXPECT_EQ(nb_long_valence_5, 4u);
    EXPECT_EQ(report.nb_lines_of_valence(5), 4u);
    EXPECT_EQ(report.boundary_index_sum, 4 * report.euler_characteristic);
}

TEST(FrameFieldQuality, JsonHasTheFigures) {
    auto model = test::cube_grid_model(2);
    FrameField field{model.brep};
    const auto json = frame_field_quality(field).to_json();
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    for (const auto* key :
         {"\"nb_singular_edges\": 0", "\"curves\": []", "\"lines\": []",
          "\"nb_singular_facets\": 0", "\"euler_characteristic\": 2",
          "\"index_sum_quarters\": 8", "\"smoothness\"", "\"p95\"",
          "\"surface_alignment\""}) {
        EXPECT_NE(json.find(key), std::string::npos) << key;
    }
}

TEST(FrameFieldQuality, SingularCurvesVtkNeedsVtpName) {
    auto model = test::cube_grid_model(2);
    FrameField field{model.brep};
    const auto report = frame_field_quality(field);
    try {
        save_singular_curves_vtk(report, field, "curves.vtu");
        FAIL() << "no exception";
    } catch (const OpenQuarnException& e) {
        EXPECT_EQ(std::string{e.what()}.rfind("[save_singular_curves_vtk]", 0),
                  0u);
    }
}

}  // namespace
}  // namespace quarn
