// SPDX-License-Identifier: MIT
// Tests of the well sweep on the well box sample model and on polylines
// built in code: counts, sections from the metric, tangents, blocks and the
// shape of the swept hexahedra.
#include "quarn/numerics/frame_field/internal/well_hexahedra.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/hybrid_solid_builder.hpp>
#include <quarn/numerics/frame_field/hexahedron_measures.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using internal::HexahedraSet;
using internal::WellHexahedra;

constexpr double PI = 3.141592653589793;

/// Lengths that differ with the direction and the depth, so that the two
/// sides of a section differ and follow the metric at their own vertex.
class LayeredMetric : public Metric<3> {
public:
    double direction_length(const Point<3>& point,
                            const Vector<3>& direction) const override {
        return 0.03 + 0.04 * std::fabs(direction.value(0)) +
               0.01 * std::fabs(direction.value(1)) + 0.02 * point.value(2);
    }
};

class ConstantMetric : public Metric<3> {
public:
    explicit ConstantMetric(double length) : length_{length} {}
    double direction_length(const Point<3>& /*point*/,
                            const Vector<3>& /*direction*/) const override {
        return length_;
    }

private:
    double length_;
};

HexahedraSet empty_set() {
    HexahedraSet set;
    set.mesh = HybridSolid<3>::create();
    return set;
}

struct Sweep {
    HexahedraSet set;
    WellHexahedra wells;
};

Sweep sweep(const BRep& model,
            const Metric<3>& metric,
            HexahedraSet set = empty_set()) {
    Sweep result{std::move(set), {}};
    auto builder = HybridSolidBuilder<3>::create(*result.set.mesh);
    result.wells =
        internal::create_well_hexahedra({result.set, *builder, model, metric});
    return result;
}

/// A cross-section read back from the four vertices of one side of a
/// hexahedron (the lower side, or the upper one).
struct Section {
    std::array<index_t, 4> vertices;
    std::array<Point<3>, 4> corners;

    Point<3> centre() const {
        return (corners[0] + corners[1] + corners[2] + corners[3]) / 4.;
    }
    Vector<3> u() const { return Vector<3>{corners[0], corners[1]}; }
    Vector<3> v() const { return Vector<3>{corners[0], corners[3]}; }
    /// The side the corners turn counter-clockwise around.
    Vector<3> normal() const { return u().cross(v()).normalize(); }
};

Section section(const SolidMesh<3>& mesh, index_t hexahedron, bool upper) {
    Section result;
    for (local_index_t k = 0; k < 4; ++k) {
        result.vertices[k] = mesh.polyhedron_vertex(
            {hexahedron, static_cast<local_index_t>(k + (upper ? 4 : 0))});
        result.corners[k] = mesh.point(result.vertices[k]);
    }
    return result;
}

/// The smallest scaled Jacobian of the trilinear map of the hexahedron
/// over a 5 x 5 x 5 lattice of its parameter cube, the corners included: a
/// section turned against the previous one pinches the hexahedron inside
/// while its corners stay right-angled.
double min_sampled_scaled_jacobian(const HexahedronCorners& x) {
    // Parameters of the corners in the set's vertex order.
    // clang-format off
    constexpr std::array<std::array<int, 3>, 8> AT{{
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    // clang-format on
    double result{1.};
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            for (int k = 0; k <= 4; ++k) {
                const std::array<double, 3> s{0.25 * i, 0.25 * j, 0.25 * k};
                std::array<Vector<3>, 3> d;
                for (index_t c = 0; c < 8; ++c) {
                    for (index_t axis = 0; axis < 3; ++axis) {
                        double weight{1.};
                        for (index_t other = 0; other < 3; ++other) {
                            const double t = s[other];
                            const double f = AT[c][other] == 1 ? t : 1. - t;
                            const double df = AT[c][other] == 1 ? 1. : -1.;
                            weight *= other == axis ? df : f;
                        }
                        d[axis] = d[axis] + Vector<3>{x[c]} * weight;
                    }
                }
                const auto det = d[0].cross(d[1]).dot(d[2]);
                const auto scale =
                    d[0].length() * d[1].length() * d[2].length();
                result = std::min(result, scale > 0. ? det / scale : 0.);
            }
        }
    }
    return result;
}

double min_scaled_jacobian(const SolidMesh<3>& mesh,
                           const std::vector<index_t>& hexahedra) {
    double result{1.};
    for (const auto h : hexahedra) {
        const auto corners = hexahedron_corners(mesh, h);
        result = std::min({result, hexahedron_min_scaled_jacobian(corners),
                           min_sampled_scaled_jacobian(corners)});
    }
    return result;
}

/// The smallest cosine, over the hexahedra and their four vertical edges,
/// between corner i's offset from its section's centre below and above:
/// 1 for sections that do not turn about the line.
double min_corner_alignment(const SolidMesh<3>& mesh,
                            const std::vector<index_t>& hexahedra) {
    double result{1.};
    for (const auto h : hexahedra) {
        const auto lower = section(mesh, h, false);
        const auto upper = section(mesh, h, true);
        for (index_t k = 0; k < 4; ++k) {
            const auto below =
                Vector<3>{lower.centre(), lower.corners[k]}.normalize();
            const auto above =
                Vector<3>{upper.centre(), upper.corners[k]}.normalize();
            result = std::min(result, below.dot(above));
        }
    }
    return result;
}

/// The line vertex at the point (NO_ID if none).
index_t line_vertex_at(const EdgedCurve<3>& mesh, const Point<3>& point) {
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        if (mesh.point(v).inexact_equal(point, 1e-9)) {
            return v;
        }
    }
    return NO_ID;
}

/// The well box swept once under the layered metric, shared by its tests.
class WellBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ =
            std::make_unique<BRep>(test::load_sample_model("well_box.msh"));
        sweep_ = std::make_unique<Sweep>(sweep(*model_, metric_));
    }
    static void TearDownTestSuite() {
        sweep_.reset();
        model_.reset();
    }

    const Block3D& block() const { return model_->blocks().front(); }
    const SolidMesh<3>& mesh() const { return *sweep_->set.mesh; }

    /// The hexahedra of each internal line, in the order of the lines.
    std::vector<std::vector<index_t>> columns() const {
        std::vector<std::vector<index_t>> result;
        index_t next{0};
        for (const auto& line : model_->internal_lines(block())) {
            const auto nb = sweep_->wells.per_line.at(line.id());
            result.emplace_back();
            for (index_t k = 0; k < nb; ++k) {
                result.back().push_back(sweep_->wells.hexahedra.at(next++));
            }
        }
        return result;
    }

    static LayeredMetric metric_;
    static std::unique_ptr<BRep> model_;
    static std::unique_ptr<Sweep> sweep_;
};
LayeredMetric WellBoxTest::metric_;
std::unique_ptr<BRep> WellBoxTest::model_;
std::unique_ptr<Sweep> WellBoxTest::sweep_;

TEST_F(WellBoxTest, OneHexahedronPerLineEdgeAndFourVerticesPerLineVertex) {
    ASSERT_EQ(model_->nb_blocks(), 1u);
    const auto lines = model_->internal_lines(block());
    ASSERT_EQ(lines.size(), 3u);
    index_t nb_edges{0};
    index_t nb_vertices{0};
    for (const auto& line : lines) {
        EXPECT_EQ(line.name(), "well");
        const auto k = line.mesh().nb_edges();
        EXPECT_GE(k, 2u);
        EXPECT_EQ(line.mesh().nb_vertices(), k + 1) << "a simple chain";
        EXPECT_EQ(sweep_->wells.per_line.at(line.id()), k);
        nb_edges += k;
        nb_vertices += 4 * (k + 1);
    }
    EXPECT_EQ(sweep_->wells.per_line.size(), 3u);
    ASSERT_EQ(sweep_->wells.hexahedra.size(), nb_edges);
    for (index_t h = 0; h < nb_edges; ++h) {
        EXPECT_EQ(sweep_->wells.hexahedra[h], h);
    }
    EXPECT_EQ(mesh().nb_polyhedra(), nb_edges);
    EXPECT_EQ(mesh().nb_vertices(), nb_vertices);
}

TEST_F(WellBoxTest, ColumnsRunFromTheStartCornerAlongEveryEdgeOnce) {
    const auto lines = model_->internal_lines(block());
    const auto all = columns();
    for (index_t l = 0; l < lines.size(); ++l) {
        const auto& line = lines[l];
        const auto& curve = line.mesh();
        const auto& column = all[l];
        ASSERT_FALSE(column.empty());
        const auto start = line_vertex_at(
            curve, section(mesh(), column.front(), false).centre());
        ASSERT_NE(start, NO_ID);
        EXPECT_TRUE(model_->has_component_mesh_vertices(
            model_->unique_vertex({line.component_id(), start}),
            Corner3D::component_type_static()));
        std::set<index_t> edges;
        for (index_t k = 0; k < column.size(); ++k) {
            const auto lower = section(mesh(), column[k], false);
            const auto upper = section(mesh(), column[k], true);
            if (k + 1 < column.size()) {
                EXPECT_EQ(upper.vertices,
                          section(mesh(), column[k + 1], false).vertices);
            }
            const auto from = line_vertex_at(curve, lower.centre());
            const auto to = line_vertex_at(curve, upper.centre());
            ASSERT_NE(from, NO_ID);
            ASSERT_NE(to, NO_ID);
            const auto edge = curve.edge_from_vertices(from, to);
            ASSERT_TRUE(edge);
            EXPECT_TRUE(edges.insert(*edge).second);
        }
        EXPECT_EQ(edges.size(), curve.nb_edges());
    }
}

TEST_F(WellBoxTest, SectionsTakeTheirSidesFromTheMetric) {
    double largest_difference{0.};
    for (const auto h : sweep_->wells.hexahedra) {
        for (const bool upper : {false, true}) {
            const auto s = section(mesh(), h, upper);
            const auto u = s.u().normalize();
            const auto v = s.v().normalize();
            const auto a = s.u().length();
            const auto b = s.v().length();
            EXPECT_NEAR(a, metric_.direction_length(s.centre(), u), 1e-12);
            EXPECT_NEAR(b, metric_.direction_length(s.centre(), v), 1e-12);
            // A rectangle across its normal.
            EXPECT_NEAR(u.dot(v), 0., 1e-12);
            EXPECT_TRUE(s.corners[2].inexact_equal(s.corners[0] + s.u() + s.v(),
                                                   1e-12));
            largest_difference = std::max(largest_difference, std::fabs(a - b));
        }
    }
    EXPECT_GT(largest_difference, 0.005) << "the metric's directions show";
}

TEST_F(WellBoxTest, SectionsAreAcrossTheLineAndShareTheTangentWhereTwoMeet) {
    const auto all = columns();
    std::vector<Section> starts;
    std::vector<Section> ends;
    for (const auto& column : all) {
        starts.push_back(section(mesh(), column.front(), false));
        ends.push_back(section(mesh(), column.back(), true));
        // Inside a straight line, the section's normal is the line's.
        for (index_t k = 0; k + 1 < column.size(); ++k) {
            const auto lower = section(mesh(), column[k], false);
            const auto upper = section(mesh(), column[k], true);
            const auto along =
                Vector<3>{lower.centre(), upper.centre()}.normalize();
            EXPECT_NEAR(upper.normal().dot(along), 1., 1e-12);
        }
    }
    index_t nb_shared{0};
    for (const auto& end : ends) {
        for (index_t l = 0; l < starts.size(); ++l) {
            if (!end.centre().inexact_equal(starts[l].centre(), 1e-9)) {
                continue;
            }
            ++nb_shared;
            // One tangent from both lines, neither line's own direction.
            EXPECT_NEAR(end.normal().dot(starts[l].normal()), 1., 1e-12);
            const auto& first = all[l].front();
            const auto own = Vector<3>{section(mesh(), first, false).centre(),
                                       section(mesh(), first, true).centre()}
                                 .normalize();
            EXPECT_LT(end.normal().dot(own), 0.999);
        }
    }
    EXPECT_EQ(nb_shared, 2u) << "the three curves meet twice";
}

TEST_F(WellBoxTest, WellsLieInTheLineBlockAndAreWellShaped) {
    const auto& id = block().id();
    for (const auto h : sweep_->wells.hexahedra) {
        const auto& blocks = sweep_->set.relations.hexahedron_blocks.at(h);
        EXPECT_EQ(std::vector<uuid>(blocks.begin(), blocks.end()),
                  std::vector<uuid>{id});
    }
    const auto& back = sweep_->set.relations.block_hexahedra.at(id);
    EXPECT_EQ(std::vector<index_t>(back.begin(), back.end()),
              sweep_->wells.hexahedra);
    EXPECT_GT(min_scaled_jacobian(mesh(), sweep_->wells.hexahedra), 0.9);
}

/// A chain through the points (back to the first one when closed), with a
/// corner at one of its points or none, inside the listed blocks.
struct Polyline {
    std::vector<Point<3>> points;
    bool closed{false};
    std::optional<index_t> corner{0};
    std::vector<index_t> blocks{0};
};

/// The blocks (empty meshes: the sweep reads only the lines), then the
/// lines, then their corners.
test::TestModel polyline_model(const std::vector<Polyline>& polylines,
                               index_t nb_blocks = 1) {
    NumericsFrameFieldLibrary::initialize();
    std::vector<Point<3>> points;
    for (const auto& polyline : polylines) {
        points.insert(points.end(), polyline.points.begin(),
                      polyline.points.end());
    }
    test::TestModel model;
    test::ModelMaker maker{model, points};
    for (index_t b = 0; b < nb_blocks; ++b) {
        maker.block({});
    }
    index_t first{0};
    for (const auto& polyline : polylines) {
        const auto n = static_cast<index_t>(polyline.points.size());
        std::vector<std::array<index_t, 2>> edges;
        for (index_t k = 0; k + 1 < n; ++k) {
            edges.push_back({first + k, first + k + 1});
        }
        if (polyline.closed) {
            edges.push_back({first + n - 1, first});
        }
        const auto line = maker.line(edges);
        for (const auto b : polyline.blocks) {
            maker.builder().add_line_block_internal_relationship(
                line, model.blocks[b]);
        }
        if (polyline.corner) {
            maker.builder().add_corner_line_boundary_relationship(
                maker.corner(first + *polyline.corner), line);
        }
        first += n;
    }
    return model;
}

Point<3> p(double x, double y, double z) { return Point<3>{{x, y, z}}; }

std::vector<Point<3>> straight(const Point<3>& from,
                               const Vector<3>& step,
                               index_t nb_edges) {
    std::vector<Point<3>> points;
    for (index_t k = 0; k <= nb_edges; ++k) {
        points.push_back(from + step * static_cast<double>(k));
    }
    return points;
}

/// Points on the helix (r cos t, r sin t, pitch t) for t from `from` to
/// `to` degrees; a zero pitch gives an arc of a circle.
std::vector<Point<3>> helix(double radius,
                            double pitch,
                            double from,
                            double to,
                            index_t nb_edges,
                            bool closed = false) {
    std::vector<Point<3>> points;
    const auto nb = closed ? nb_edges - 1 : nb_edges;
    for (index_t k = 0; k <= nb; ++k) {
        const auto t = (from + (to - from) * k / nb_edges) * PI / 180.;
        points.push_back(
            p(radius * std::cos(t), radius * std::sin(t), pitch * t));
    }
    return points;
}

/// The points with their y and z swapped.
std::vector<Point<3>> swap_y_z(std::vector<Point<3>> points) {
    for (auto& point : points) {
        point = p(point.value(0), point.value(2), point.value(1));
    }
    return points;
}

struct ShapeCase {
    std::string name;
    Polyline polyline;
    index_t nb_hexahedra;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
class WellShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Columns of one section per line vertex, consecutive hexahedra sharing
// theirs, none twisted or inverted where the tangent's x part crosses the
// value at which a fixed auxiliary axis would switch.
TEST_P(WellShapeTest, SweepsAnUntwistedColumn) {
    const auto& c = GetParam();
    const auto model = polyline_model({c.polyline});
    const auto result = sweep(model.brep, ConstantMetric{0.05});
    ASSERT_EQ(result.wells.hexahedra.size(), c.nb_hexahedra);
    const auto& mesh = *result.set.mesh;
    EXPECT_EQ(mesh.nb_vertices(),
              c.nb_hexahedra == 0 ? 0 : 4 * (c.nb_hexahedra + 1));
    if (c.nb_hexahedra == 0) {
        EXPECT_TRUE(result.wells.per_line.empty());
        return;
    }
    EXPECT_EQ(result.wells.per_line.at(model.lines.front()), c.nb_hexahedra);
    for (index_t k = 0; k + 1 < c.nb_hexahedra; ++k) {
        EXPECT_EQ(section(mesh, result.wells.hexahedra[k], true).vertices,
                  section(mesh, result.wells.hexahedra[k + 1], false).vertices);
    }
    EXPECT_GT(min_scaled_jacobian(mesh, result.wells.hexahedra), 0.9);
    EXPECT_GT(min_corner_alignment(mesh, result.wells.hexahedra), 0.95);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, WellShapeTest, ::testing::Values(
    ShapeCase{"straight_along_x", {straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 4)}, 4},
    ShapeCase{"straight_along_z", {straight(p(0, 0, 0), Vector<3>{{0, 0, -0.2}}, 3)}, 3},
    ShapeCase{"straight_diagonal", {straight(p(0, 0, 0), Vector<3>{{0.1, 0.1, 0.1}}, 5)}, 5},
    // The tangent turns from 10 to 40 degrees off x in the xy plane.
    ShapeCase{"arc_crossing_the_axis_switch", {helix(2., 0., -80., -50., 12)}, 12},
    // The same in the xz plane, where the fixed rule's two axes give
    // sections a right angle apart.
    ShapeCase{"arc_in_xz_crossing_the_axis_switch", {swap_y_z(helix(2., 0., -80., -50., 12))}, 12},
    // |t_x| goes from 0.73 up to 0.96 and back down to 0.90.
    ShapeCase{"helix_crossing_the_axis_switch", {helix(1., 0.3, 50., 110., 16)}, 16},
    ShapeCase{"corner_at_the_last_point", {straight(p(0, 0, 0), Vector<3>{{0.2, 0.1, 0}}, 4), false, 4}, 4},
    ShapeCase{"corner_inside", {straight(p(0, 0, 0), Vector<3>{{0.2, 0, 0}}, 4), false, 2}, 2},
    // The walk stops when it comes back: the closing edge stays unswept.
    ShapeCase{"closed_circle", {helix(1., 0., 0., 360., 24, true), true}, 23},
    ShapeCase{"without_corner", {straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 4), false, std::nullopt}, 0},
    ShapeCase{"inside_no_block", {straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 4), false, 0, {}}, 0}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(WellHexahedra, LineInsideTwoBlocksIsSweptOnceInTheFirst) {
    // The line is listed by the second block first. An ordinary hexahedron
    // of the second block sits around the line's start: the wells still
    // take only the line's block.
    const auto model = polyline_model(
        {{straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 4), false, 0, {1, 0}}},
        2);
    auto set = empty_set();
    {
        auto builder = HybridSolidBuilder<3>::create(*set.mesh);
        std::array<index_t, 8> vertices;
        for (index_t k = 0; k < 8; ++k) {
            const double x =
                (k == 1 || k == 2 || k == 5 || k == 6) ? 0.1 : -0.1;
            const double y = (k % 4 == 2 || k % 4 == 3) ? 0.1 : -0.1;
            vertices[k] = builder->create_point(p(x, y, k < 4 ? -0.1 : 0.1));
        }
        set.relations.record(builder->create_hexahedron(vertices),
                             model.blocks[1]);
    }
    const auto result = sweep(model.brep, ConstantMetric{0.05}, std::move(set));
    ASSERT_EQ(result.wells.hexahedra.size(), 4u);
    EXPECT_EQ(result.wells.hexahedra.front(), 1u);
    for (const auto h : result.wells.hexahedra) {
        const auto& blocks = result.set.relations.hexahedron_blocks.at(h);
        EXPECT_EQ(std::vector<uuid>(blocks.begin(), blocks.end()),
                  std::vector<uuid>{model.blocks[0]});
    }
    const auto& second =
        result.set.relations.block_hexahedra.at(model.blocks[1]);
    EXPECT_EQ(std::vector<index_t>(second.begin(), second.end()),
              std::vector<index_t>{0});
}

TEST(WellHexahedra, EveryLineOfEveryBlockIsSwept) {
    const auto model = polyline_model(
        {{straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 2), false, 0, {0}},
         {straight(p(0, 1, 0), Vector<3>{{0, 0, 0.25}}, 3), false, 0, {1}}},
        2);
    const auto result = sweep(model.brep, ConstantMetric{0.05});
    EXPECT_EQ(result.wells.per_line.at(model.lines[0]), 2u);
    EXPECT_EQ(result.wells.per_line.at(model.lines[1]), 3u);
    ASSERT_EQ(result.wells.hexahedra.size(), 5u);
    EXPECT_EQ(result.set.relations.block_hexahedra.at(model.blocks[0]).size(),
              2u);
    EXPECT_EQ(result.set.relations.block_hexahedra.at(model.blocks[1]).size(),
              3u);
}

struct LengthCase {
    std::string name;
    double length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
class WellLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(WellLengthTest, MetricWithoutASizeIsRefused) {
    const auto model =
        polyline_model({{straight(p(0, 0, 0), Vector<3>{{0.25, 0, 0}}, 2)}});
    test::expect_error_start(
        [&] { sweep(model.brep, ConstantMetric{GetParam().length}); },
        "[create_well_hexahedra] The metric gives a length of ");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, WellLengthTest, ::testing::Values(
    LengthCase{"zero",     0.},
    LengthCase{"negative", -0.05},
    LengthCase{"infinite", std::numeric_limits<double>::infinity()},
    LengthCase{"nan",      std::numeric_limits<double>::quiet_NaN()}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
