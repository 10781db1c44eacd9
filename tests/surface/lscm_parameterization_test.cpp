#include "quarn/numerics/surface/lscm_parameterization.hpp"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <surface/helpers.hpp>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/numerics/surface/numerics_surface_library.hpp>

namespace quarn {
namespace {

constexpr char PARAMETERS[] = "lscm_parameters";
const double INV_SQRT2 = 1. / std::sqrt(2.);

class LSCMParameterizationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

std::shared_ptr<ReadOnlyAttribute<Point<2>>> parameters(
    const TriangulatedSurface<3>& surface) {
    return surface.vertex_attribute_manager().find_attribute<Point<2>>(
        PARAMETERS);
}

double signed_area(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
    return 0.5 * dot_perpendicular(Vector<2>{a, b}, Vector<2>{a, c});
}

double angle(const Vector<3>& a, const Vector<3>& b) {
    return std::acos(a.dot(b) / (a.length() * b.length()));
}

double angle(const Vector<2>& a, const Vector<2>& b) {
    return std::atan2(std::fabs(dot_perpendicular(a, b)), a.dot(b));
}

// Reverses the corner order of triangle t, so that its normal points the
// other way.
void flip_triangle(TriangulatedSurface<3>& surface, index_t t) {
    const auto v1 = surface.polygon_vertex({t, 1});
    const auto v2 = surface.polygon_vertex({t, 2});
    auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
    builder->set_polygon_vertex({t, 1}, v2);
    builder->set_polygon_vertex({t, 2}, v1);
}

std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OpenQuarnException& error) {
        return error.what();
    }
    return "no exception";
}

struct PlanarCase {
    std::string name;
    Point<3> origin;
    Vector<3> axis1;
    Vector<3> axis2;
};
void PrintTo(const PlanarCase& c, std::ostream* os) { *os << c.name; }
class LSCMPlanarTest : public ::testing::TestWithParam<PlanarCase> {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// A consistently oriented planar surface is mapped by a similarity: every
// angle kept, every distance scaled by one factor, no reflection.
TEST_P(LSCMPlanarTest, MapsByASimilarity) {
    const auto& c = GetParam();
    const auto surface = test::planar_patch(6, c.origin, c.axis1, c.axis2);
    compute_LSCM_parameterization(*surface, PARAMETERS);
    const auto uv = parameters(*surface);

    const auto scale = Vector<2>{uv->value(0), uv->value(1)}.length() /
                       Vector<3>{surface->point(0), surface->point(1)}.length();
    EXPECT_GT(scale, 0.1);
    for (index_t v = 1; v < surface->nb_vertices(); ++v) {
        const auto length3d =
            Vector<3>{surface->point(0), surface->point(v)}.length();
        const auto length2d = Vector<2>{uv->value(0), uv->value(v)}.length();
        EXPECT_NEAR(length2d, scale * length3d, 1e-6 * length3d) << v;
    }
    for (index_t t = 0; t < surface->nb_polygons(); ++t) {
        const auto corners = surface->triangle(t);
        std::array<Point<2>, 3> flat;
        for (local_index_t k = 0; k < 3; ++k) {
            flat[k] = uv->value(surface->polygon_vertex({t, k}));
        }
        EXPECT_GT(signed_area(flat[0], flat[1], flat[2]), 0.) << t;
        for (local_index_t k = 0; k < 3; ++k) {
            const auto& a = corners[k];
            const auto& b = corners[(k + 1) % 3];
            const auto& d = corners[(k + 2) % 3];
            const auto& a2 = flat[k];
            const auto& b2 = flat[(k + 1) % 3];
            const auto& d2 = flat[(k + 2) % 3];
            EXPECT_NEAR(angle(Vector<3>{a, b}, Vector<3>{a, d}),
                        angle(Vector<2>{a2, b2}, Vector<2>{a2, d2}), 1e-6)
                << t;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, LSCMPlanarTest, ::testing::Values(
    PlanarCase{"unit_square_z0", Point<3>{{0., 0., 0.}},
               Vector<3>{{1., 0., 0.}}, Vector<3>{{0., 1., 0.}}},
    PlanarCase{"tilted_skewed", Point<3>{{1., -2., 3.}},
               Vector<3>{{2., 0.5, -1.}}, Vector<3>{{0.3, 1., 0.8}}},
    PlanarCase{"normal_along_x", Point<3>{{5., 1., 1.}},
               Vector<3>{{0., 0., 3.}}, Vector<3>{{0., 1., 0.}}},
    PlanarCase{"far_from_origin", Point<3>{{1e3, 2e3, -5e2}},
               Vector<3>{{0., 1., 1.}}, Vector<3>{{1., 0., 1.}}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// In the plane z = 0 with upward normals the first axis is (1, 1, 0) / sqrt 2
// and the second (-1, 1, 0) / sqrt 2. One flipped triangle makes the
// optimum differ from the projection, so that only the pinned vertices keep
// their projected values exactly.
struct PinCase {
    std::string name;
    Vector<3> axis1;
    Vector<3> axis2;
    // The lowest-index vertices of the lowest and highest projected values,
    // and the other vertices sharing these values.
    index_t first_pinned;
    std::vector<index_t> tied;
    index_t second_pinned;
};
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }
class LSCMPinTest : public ::testing::TestWithParam<PinCase> {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

TEST_P(LSCMPinTest, PinsTheExtremeVerticesAtTheirProjections) {
    const auto& c = GetParam();
    const auto surface =
        test::planar_patch(4, Point<3>{{0., 0., 0.}}, c.axis1, c.axis2);
    flip_triangle(*surface, 13);
    compute_LSCM_parameterization(*surface, PARAMETERS);
    const auto uv = parameters(*surface);
    const auto projection = [&](index_t v) {
        const auto& p = surface->point(v);
        return Point<2>{{p.value(0) * INV_SQRT2 + p.value(1) * INV_SQRT2,
                         -p.value(0) * INV_SQRT2 + p.value(1) * INV_SQRT2}};
    };
    for (const auto v : {c.first_pinned, c.second_pinned}) {
        EXPECT_NEAR(uv->value(v).value(0), projection(v).value(0), 1e-15);
        EXPECT_NEAR(uv->value(v).value(1), projection(v).value(1), 1e-15);
    }
    for (const auto v : c.tied) {
        EXPECT_FALSE(uv->value(v).inexact_equal(projection(v), 1e-9)) << v;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, LSCMPinTest, ::testing::Values(
    // Equal spans along both axes: the pair along the second axis.
    PinCase{"equal_spans_pin_along_second_axis",
            Vector<3>{{1., 0., 0.}}, Vector<3>{{0., 1., 0.}}, 4, {}, 20},
    // Longer along the first axis; the columns i = 0 and i = 4 share their
    // x values.
    PinCase{"longer_along_first_axis_ties_to_lowest_index",
            Vector<3>{{2., 2., 0.}}, Vector<3>{{-0.5, 0.5, 0.}}, 0,
            {5, 10, 15, 20, 9, 14, 19, 24}, 4},
    // Longer along the second axis; the rows j = 0 and j = 4 share their
    // y values.
    PinCase{"longer_along_second_axis_ties_to_lowest_index",
            Vector<3>{{0.5, 0.5, 0.}}, Vector<3>{{-2., 2., 0.}}, 0,
            {1, 2, 3, 4, 21, 22, 23, 24}, 20}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST_F(LSCMParameterizationTest,
       FlattensACurvedCapWithoutFoldsNearConformally) {
    const auto surface = test::spherical_cap(16);
    compute_LSCM_parameterization(*surface, PARAMETERS);
    const auto uv = parameters(*surface);
    double area3d{0.};
    double weighted_angle_error{0.};
    for (index_t t = 0; t < surface->nb_polygons(); ++t) {
        const auto corners = surface->triangle(t);
        std::array<Point<2>, 3> flat;
        for (local_index_t k = 0; k < 3; ++k) {
            flat[k] = uv->value(surface->polygon_vertex({t, k}));
        }
        ASSERT_GT(signed_area(flat[0], flat[1], flat[2]), 0.) << t;
        const auto area = surface->polygon_area(t);
        area3d += area;
        for (local_index_t k = 0; k < 3; ++k) {
            const auto& a = corners[k];
            const auto& a2 = flat[k];
            weighted_angle_error +=
                area * std::fabs(angle(Vector<3>{a, corners[(k + 1) % 3]},
                                       Vector<3>{a, corners[(k + 2) % 3]}) -
                                 angle(Vector<2>{a2, flat[(k + 1) % 3]},
                                       Vector<2>{a2, flat[(k + 2) % 3]}));
        }
    }
    // The cap is doubly curved, so some angle error is unavoidable; a
    // projection onto the plane would distort the border triangles by
    // several degrees.
    EXPECT_LT(weighted_angle_error / (3. * area3d), 0.01);
}

TEST_F(LSCMParameterizationTest, ClosedSurfaceFailsOnTheAveragePlane) {
    // The consistently oriented boundary of a regular tetrahedron.
    auto surface = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    builder->create_point(Point<3>{{1., 1., 1.}});
    builder->create_point(Point<3>{{1., -1., -1.}});
    builder->create_point(Point<3>{{-1., 1., -1.}});
    builder->create_point(Point<3>{{-1., -1., 1.}});
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 3, 1});
    builder->create_triangle({0, 2, 3});
    builder->create_triangle({1, 3, 2});
    EXPECT_EQ(message_of(
                  [&] { compute_LSCM_parameterization(*surface, PARAMETERS); }),
              "[LSCM::average_plane] All triangles are degenerated");
    // The attribute was created before the failure and keeps its defaults.
    const auto uv = parameters(*surface);
    EXPECT_EQ(uv->value(0), Point<2>{});
}

TEST_F(LSCMParameterizationTest, SurfacesWithoutNormalsFailOnTheAveragePlane) {
    auto empty = TriangulatedSurface<3>::create();
    EXPECT_EQ(
        message_of([&] { compute_LSCM_parameterization(*empty, PARAMETERS); }),
        "[LSCM::average_plane] All triangles are degenerated");

    auto flat = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*flat);
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1., 1., 1.}});
    builder->create_point(Point<3>{{2., 2., 2.}});
    builder->create_triangle({0, 1, 2});
    EXPECT_EQ(
        message_of([&] { compute_LSCM_parameterization(*flat, PARAMETERS); }),
        "[LSCM::average_plane] All triangles are degenerated");
}

TEST_F(LSCMParameterizationTest, RejectsAZeroLengthEdgeFromAFirstCorner) {
    const auto surface =
        test::planar_patch(3, Point<3>{{0., 0., 0.}}, Vector<3>{{1., 0., 0.}},
                           Vector<3>{{0., 1., 0.}});
    // Vertex 5 onto vertex 6: triangle 8 is (5, 6, 10), whose first edge
    // collapses; the triangles before it keep a non-zero first edge.
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    builder->set_point(5, surface->point(6));
    EXPECT_THAT(
        message_of(
            [&] { compute_LSCM_parameterization(*surface, PARAMETERS); }),
        ::testing::StartsWith("[LSCM::add_triangle_coefficients] Triangle 8 "
                              "(first vertex 5) has a zero-length"));
    EXPECT_EQ(parameters(*surface)->value(0), Point<2>{});
}

TEST_F(LSCMParameterizationTest, RejectsANonFinitePosition) {
    const auto surface =
        test::planar_patch(3, Point<3>{{0., 0., 0.}}, Vector<3>{{1., 0., 0.}},
                           Vector<3>{{0., 1., 0.}});
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    // Vertex 15 is the end of the second edge of triangle 16 = (10, 11, 15).
    builder->set_point(15, Point<3>{{3., 3., std::nan("")}});
    EXPECT_THAT(
        message_of(
            [&] { compute_LSCM_parameterization(*surface, PARAMETERS); }),
        ::testing::StartsWith("[LSCM::add_triangle_coefficients] Triangle 16 "
                              "(first vertex 10)"));
}

TEST_F(LSCMParameterizationTest, OverwritesItsOwnAttributeAndKeepsProperties) {
    const auto surface = test::spherical_cap(4);
    auto& manager = surface->vertex_attribute_manager();
    auto previous = manager.find_or_create_attribute<VariableAttribute>(
        PARAMETERS, Point<2>{{7., 7.}});
    previous->fill(Point<2>{{1e3, 1e3}});
    compute_LSCM_parameterization(*surface, PARAMETERS);
    const auto first = parameters(*surface);
    EXPECT_EQ(first.get(), previous.get());
    std::vector<Point<2>> values;
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
        EXPECT_LT(first->value(v).value(0), 10.);
        values.push_back(first->value(v));
    }
    compute_LSCM_parameterization(*surface, PARAMETERS);
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
        EXPECT_EQ(first->value(v), values[v]);
    }

    const auto fresh = test::spherical_cap(4);
    compute_LSCM_parameterization(*fresh, "fresh");
    const auto created =
        fresh->vertex_attribute_manager().find_attribute_base("fresh");
    EXPECT_FALSE(created->properties().assignable);
    EXPECT_TRUE(created->properties().interpolable);
    EXPECT_TRUE(created->properties().transferable);
}

TEST_F(LSCMParameterizationTest, RefusesANameHeldByAnotherType) {
    const auto surface = test::spherical_cap(2);
    surface->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>(PARAMETERS, 0.);
    EXPECT_THAT(
        message_of(
            [&] { compute_LSCM_parameterization(*surface, PARAMETERS); }),
        ::testing::StartsWith(
            "[AttributeManager::find_or_create_attribute] Do not instantiate"));
}

}  // namespace
}  // namespace quarn
