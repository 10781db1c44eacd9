// SPDX-License-Identifier: MIT
// FieldLines on a field of a cube cut into unit cubes: shape of the lines,
// distance to the border, spacing of the seeds, step length and repeated
// calls; and solids with no inner vertex.
#include "quarn/numerics/frame_field/field_lines.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/builder/edged_curve_builder.hpp>

#include "frame_field/helpers.hpp"
#include "model/helpers.hpp"

namespace quarn {
namespace {

constexpr index_t NB_POINTS{11};

/// The lines of a curve, checked to be chains of NB_POINTS vertices made in
/// order: vertices b to b + 10 joined by the edges (b + k, b + k + 1).
std::vector<std::vector<Point<3>>> curve_lines(const EdgedCurve<3>& curve) {
    EXPECT_EQ(curve.nb_vertices() % NB_POINTS, 0u);
    const auto nb_lines = curve.nb_vertices() / NB_POINTS;
    EXPECT_EQ(curve.nb_edges(), nb_lines * (NB_POINTS - 1));
    std::vector<std::vector<Point<3>>> lines(nb_lines);
    for (index_t l = 0; l < nb_lines; ++l) {
        for (index_t k = 0; k < NB_POINTS; ++k) {
            lines[l].push_back(curve.point(l * NB_POINTS + k));
        }
        for (index_t k = 0; k + 1 < NB_POINTS; ++k) {
            const auto edge = l * (NB_POINTS - 1) + k;
            if (edge < curve.nb_edges()) {
                const std::array<index_t, 2> expected{l * NB_POINTS + k,
                                                      l * NB_POINTS + k + 1};
                EXPECT_EQ(curve.edge_vertices(edge), expected) << edge;
            }
        }
    }
    return lines;
}

/// The mean over all tetrahedra of their six edge lengths.
double mean_edge_length(const TetrahedralSolid<3>& solid) {
    double sum{0.};
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        for (const auto& edge : solid.polyhedron_edges_vertices(t)) {
            sum +=
                Vector<3>{solid.point(edge[0]), solid.point(edge[1])}.length();
        }
    }
    return sum / (6. * solid.nb_polyhedra());
}

/// The axis a segment runs along (the largest component).
local_index_t axis_of(const Point<3>& from, const Point<3>& to) {
    const Vector<3> step{from, to};
    local_index_t axis{0};
    for (local_index_t d = 1; d < 3; ++d) {
        if (std::fabs(step.value(d)) > std::fabs(step.value(axis))) {
            axis = d;
        }
    }
    return axis;
}

/// A field on the cube [0, 16]^3 of unit cubes, built once: lines of ten
/// half-edge steps each way need room.
class FieldLinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = std::make_unique<test::TestModel>(test::cube_grid_model(16));
        field_ = std::make_unique<FrameField>(model_->brep);
    }
    static void TearDownTestSuite() {
        field_.reset();
        model_.reset();
    }
    void SetUp() override { set_frames(Frame<3>{}); }

    static void set_frames(const Frame<3>& frame) {
        for (index_t v = 0; v < field_->nb_vertices(); ++v) {
            field_->set_frame(v, frame);
        }
    }
    static const TetrahedralSolid<3>& solid() { return field_->solid(); }

    static std::unique_ptr<test::TestModel> model_;
    static std::unique_ptr<FrameField> field_;
};
std::unique_ptr<test::TestModel> FieldLinesTest::model_;
std::unique_ptr<FrameField> FieldLinesTest::field_;

TEST_F(FieldLinesTest, AxisFramesGiveStraightLinesInPairsAwayFromTheBorder) {
    ASSERT_EQ(solid().nb_vertices(), 17u * 17u * 17u);
    // Half-length directions: the first step of either line stays nearest to
    // the seed, so each line of a pair must not be stopped by the other.
    set_frames(test::turned_frame(0., 0.5));
    FieldLines field_lines{*field_};
    const auto curve = field_lines.compute_lines();
    const auto lines = curve_lines(*curve);
    ASSERT_GE(lines.size(), 6u);

    std::vector<Point<3>> points;
    for (index_t v = 0; v < solid().nb_vertices(); ++v) {
        points.push_back(solid().point(v));
    }
    const NNSearch<3> search{points};
    index_t nb_pairs{0};
    for (size_t l = 0; l < lines.size(); ++l) {
        const auto& line = lines[l];
        // Each line starts on its seed vertex and runs along one axis.
        const auto seed = search.closest_neighbor(line.front());
        EXPECT_TRUE(line.front().inexact_equal(solid().point(seed), 1e-12));
        const auto axis = axis_of(line[0], line[1]);
        for (index_t k = 0; k < NB_POINTS; ++k) {
            const auto nearest = search.closest_neighbor(line[k]);
            ASSERT_FALSE(solid().is_vertex_on_border(nearest))
                << "line " << l << " point " << k;
            for (local_index_t d = 0; d < 3; ++d) {
                if (d != axis) {
                    EXPECT_NEAR(line[k].value(d), line[0].value(d), 1e-12);
                }
            }
        }
        // The backward line of a seed comes right before its forward line.
        if (l + 1 < lines.size() &&
            lines[l + 1].front().inexact_equal(line.front(), 1e-12)) {
            ++nb_pairs;
            EXPECT_LT(line[1].value(axis), line[0].value(axis));
            EXPECT_GT(lines[l + 1][1].value(axis), line[0].value(axis));
        }
    }
    // A line may still be stopped by the seed of an earlier line on the
    // same axis, but many seeds keep both.
    EXPECT_GT(4 * nb_pairs, lines.size());
}

TEST_F(FieldLinesTest, NoSeedLiesWithinTheRadiusOfAnEarlierLine) {
    FieldLines field_lines{*field_};
    const auto lines = curve_lines(*field_lines.compute_lines());
    const double radius = 2. * mean_edge_length(solid());
    for (size_t later = 0; later < lines.size(); ++later) {
        const auto axis = axis_of(lines[later][0], lines[later][1]);
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const bool same_seed =
                lines[earlier].front().inexact_equal(lines[later].front(), 0.);
            if (same_seed ||
                axis_of(lines[earlier][0], lines[earlier][1]) != axis) {
                continue;
            }
            for (const auto& point : lines[earlier]) {
                ASSERT_GE(Vector<3>(point, lines[later].front()).length(),
                          radius)
                    << "line " << later << " seeded near line " << earlier;
            }
        }
    }
}

TEST_F(FieldLinesTest, UnitFramesStepHalfTheMeanEdgeLength) {
    set_frames(test::turned_frame(0.4, 1.));
    FieldLines field_lines{*field_};
    const auto lines = curve_lines(*field_lines.compute_lines());
    ASSERT_FALSE(lines.empty());
    const double step = 0.5 * mean_edge_length(solid());
    for (const auto& line : lines) {
        for (index_t k = 0; k + 1 < NB_POINTS; ++k) {
            EXPECT_NEAR(Vector<3>(line[k], line[k + 1]).length(), step, 1e-9);
        }
    }
}

TEST_F(FieldLinesTest, LongerDirectionsTakeLongerSteps) {
    set_frames(test::turned_frame(0., 0.5));
    FieldLines field_lines{*field_};
    const auto lines = curve_lines(*field_lines.compute_lines());
    ASSERT_FALSE(lines.empty());
    const double step = 0.25 * mean_edge_length(solid());
    EXPECT_NEAR(Vector<3>(lines[0][0], lines[0][1]).length(), step, 1e-9);
}

TEST_F(FieldLinesTest, ASecondCallStartsOnlyFromUnmarkedSeeds) {
    FieldLines field_lines{*field_};
    const auto first = field_lines.compute_lines();
    ASSERT_GT(first->nb_vertices(), 0u);
    // The seeds left unmarked are those whose lines were dropped: with the
    // same frames they are dropped again.
    const auto second = field_lines.compute_lines();
    EXPECT_EQ(second->nb_vertices(), 0u);
    EXPECT_EQ(second->nb_edges(), 0u);

    // A new object starts afresh and traces the same lines.
    FieldLines fresh{*field_};
    const auto again = fresh.compute_lines();
    ASSERT_EQ(again->nb_vertices(), first->nb_vertices());
    for (index_t v = 0; v < first->nb_vertices(); ++v) {
        EXPECT_EQ(again->point(v), first->point(v));
    }
}

TEST_F(FieldLinesTest, ChangedFramesOnlyAffectLaterTraces) {
    FieldLines field_lines{*field_};
    // Frames turned by 90 degrees about z swap directions 0 and 1: the
    // matching follows the directions, so lines still run along the axes.
    set_frames(test::turned_frame(std::acos(0.), 1.));
    const auto lines = curve_lines(*field_lines.compute_lines());
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        const auto axis = axis_of(line[0], line[1]);
        EXPECT_NEAR(Vector<3>(line[0], line[NB_POINTS - 1]).length(),
                    10. * 0.5 * mean_edge_length(solid()), 1e-9)
            << int{axis};
    }
}

/// Models whose solid leaves no room for a line: no vertex off the border,
/// or too few.
struct AllBorderCase {
    std::string name;
    std::function<test::TestModel()> model;
};
void PrintTo(const AllBorderCase& c, std::ostream* os) { *os << c.name; }
class FieldLinesAllBorderTest : public ::testing::TestWithParam<AllBorderCase> {
};

test::TestModel one_tetrahedron() {
    NumericsFrameFieldLibrary::initialize();
    test::TestModel model;
    test::ModelMaker maker{model,
                           {Point<3>{{0., 0., 0.}}, Point<3>{{1., 0., 0.}},
                            Point<3>{{0., 1., 0.}}, Point<3>{{0., 0., 1.}}}};
    maker.block({{0, 1, 2, 3}});
    return model;
}

TEST_P(FieldLinesAllBorderTest, LogsAndGivesAnEmptyCurve) {
    auto model = GetParam().model();
    const FrameField field{model.brep};
    FieldLines field_lines{field};
    const LogCapture capture;
    const auto curve = field_lines.compute_lines();
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"[FieldLines] Computing field lines"});
    EXPECT_TRUE(capture.has_line_starting_with(Logger::Level::trace,
                                               "[FieldLines] Computing"));
    EXPECT_EQ(curve->nb_vertices(), 0u);
    EXPECT_EQ(curve->nb_edges(), 0u);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FieldLinesAllBorderTest, ::testing::Values(
    AllBorderCase{"one_tetrahedron", one_tetrahedron},
    AllBorderCase{"one_cube_of_six", [] { return test::cube_grid_model(1); }},
    AllBorderCase{"refined_box", [] {
        NumericsFrameFieldLibrary::initialize();
        return test::box_model(1);
    }}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
