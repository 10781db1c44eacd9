// SPDX-License-Identifier: MIT
#include "quarn/numerics/surface/lscm_parameterization.hpp"

#include <cmath>
#include <vector>

#include <error_expectations.hpp>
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

// The parameterization with options, against the two-argument call.

using Method = LSCMOptions::Method;
using SurfaceMaker = std::unique_ptr<TriangulatedSurface<3>> (*)(index_t);

LSCMOptions options_with(Method method,
                         double tolerance = 1e-6,
                         index_t max_iterations = 0,
                         index_t nb_threads = 0) {
    LSCMOptions options;
    options.method = method;
    options.tolerance = tolerance;
    options.max_iterations = max_iterations;
    options.nb_threads = nb_threads;
    return options;
}

/// Largest distance between the two attributes' values, over the diameter
/// of the first.
double relative_difference(const TriangulatedSurface<3>& surface,
                           absl::string_view first,
                           absl::string_view second) {
    const auto& manager = surface.vertex_attribute_manager();
    const auto a = manager.find_attribute<Point<2>>(first);
    const auto b = manager.find_attribute<Point<2>>(second);
    double diameter{0.};
    double difference{0.};
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
        diameter =
            std::max(diameter, Vector<2>{a->value(0), a->value(v)}.length());
        difference =
            std::max(difference, Vector<2>{a->value(v), b->value(v)}.length());
    }
    return difference / diameter;
}

struct SamePathCase {
    std::string name;
    SurfaceMaker make_surface;
    LSCMOptions options;
};
void PrintTo(const SamePathCase& c, std::ostream* os) { *os << c.name; }
class LSCMOptionsSameMapTest : public ::testing::TestWithParam<SamePathCase> {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// The two-argument call stops at a relative residual of 1e-6 of the normal
// equations; on these surfaces its map lies within 2e-7 of the diameter of
// the exact one. Both methods must land there too, pinning the same
// vertices, and report what they did.
TEST_P(LSCMOptionsSameMapTest, MatchesTheTwoArgumentCall) {
    const auto& c = GetParam();
    const auto surface = c.make_surface(16);
    compute_LSCM_parameterization(*surface, "reference");
    const auto summary =
        compute_LSCM_parameterization(*surface, PARAMETERS, c.options);
    EXPECT_LT(relative_difference(*surface, "reference", PARAMETERS), 1e-6);

    EXPECT_EQ(summary.method, c.options.method);
    EXPECT_EQ(summary.nb_unknowns, surface->nb_vertices() - 2);
    EXPECT_GE(summary.nb_iterations, 1u);
    EXPECT_LE(summary.relative_residual, c.options.tolerance);
    EXPECT_GE(summary.total_seconds, summary.assembly_seconds +
                                         summary.factorization_seconds +
                                         summary.solve_seconds);
    if (c.options.method == Method::sparse_cholesky) {
        // At least the lower triangle of the normal matrix: a diagonal and
        // an entry per edge of the vertex graph, pins aside.
        EXPECT_GT(summary.nb_factor_nonzeros, surface->nb_vertices());
        EXPECT_GT(summary.factorization_seconds, 0.);
    } else {
        EXPECT_EQ(summary.nb_factor_nonzeros, 0u);
        EXPECT_EQ(summary.factorization_seconds, 0.);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, LSCMOptionsSameMapTest, ::testing::Values(
    SamePathCase{"cap_sparse_cholesky", test::spherical_cap,
                 options_with(Method::sparse_cholesky)},
    SamePathCase{"cap_sparse_cholesky_tight", test::spherical_cap,
                 options_with(Method::sparse_cholesky, 1e-14)},
    SamePathCase{"cap_one_thread", test::spherical_cap,
                 options_with(Method::sparse_cholesky, 1e-6, 0, 1)},
    SamePathCase{"cap_conjugate_gradient", test::spherical_cap,
                 options_with(Method::conjugate_gradient)},
    SamePathCase{"cap_conjugate_gradient_tight", test::spherical_cap,
                 options_with(Method::conjugate_gradient, 1e-12)},
    SamePathCase{"bumps_sparse_cholesky", test::bumpy_height_field,
                 options_with(Method::sparse_cholesky)},
    SamePathCase{"bumps_conjugate_gradient", test::bumpy_height_field,
                 options_with(Method::conjugate_gradient)}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// A strip of a cylinder of radius 1 around the z axis, a quarter turn wide
/// and 2 high: each lattice cell is a flat rectangle, so the surface unrolls
/// into the plane without any distortion.
std::unique_ptr<TriangulatedSurface<3>> cylinder_strip(index_t n) {
    constexpr double QUARTER_TURN = 1.57079632679489661923;
    return test::lattice_surface(n, [n](index_t i, index_t j) {
        const double angle = QUARTER_TURN * i / n;
        return Point<3>{{std::cos(angle), std::sin(angle), 2. * j / n}};
    });
}

std::unique_ptr<TriangulatedSurface<3>> skewed_plane(index_t n) {
    return test::planar_patch(n, Point<3>{{1., -2., 3.}},
                              Vector<3>{{2., 0.5, -1.}},
                              Vector<3>{{0.3, 1., 0.8}});
}

struct DevelopableCase {
    std::string name;
    SurfaceMaker make_surface;
};
void PrintTo(const DevelopableCase& c, std::ostream* os) { *os << c.name; }
class LSCMCholeskyDevelopableTest
    : public ::testing::TestWithParam<DevelopableCase> {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// A direct solve is exact where the conformal energy can reach zero: every
// edge is scaled by one factor, so the map is an isometry up to a
// similarity, without reflection.
TEST_P(LSCMCholeskyDevelopableTest, UnrollsBySimilarity) {
    const auto surface = GetParam().make_surface(12);
    compute_LSCM_parameterization(*surface, PARAMETERS, LSCMOptions{});
    const auto uv = parameters(*surface);
    const auto edge_scale = [&](index_t t, local_index_t k) {
        const auto v0 = surface->polygon_vertex({t, k});
        const auto v1 = surface->polygon_vertex(
            {t, static_cast<local_index_t>((k + 1) % 3)});
        return Vector<2>{uv->value(v0), uv->value(v1)}.length() /
               Vector<3>{surface->point(v0), surface->point(v1)}.length();
    };
    const auto scale = edge_scale(0, 0);
    EXPECT_GT(scale, 0.1);
    for (index_t t = 0; t < surface->nb_polygons(); ++t) {
        std::array<Point<2>, 3> flat;
        for (local_index_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(edge_scale(t, k), scale, 1e-10 * scale) << t;
            flat[k] = uv->value(surface->polygon_vertex({t, k}));
        }
        EXPECT_GT(signed_area(flat[0], flat[1], flat[2]), 0.) << t;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, LSCMCholeskyDevelopableTest, ::testing::Values(
    DevelopableCase{"skewed_plane", skewed_plane},
    DevelopableCase{"cylinder_strip", cylinder_strip}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct InvalidOptionsCase {
    std::string name;
    LSCMOptions options;
    std::string message_start;
};
void PrintTo(const InvalidOptionsCase& c, std::ostream* os) { *os << c.name; }
class LSCMInvalidOptionsTest
    : public ::testing::TestWithParam<InvalidOptionsCase> {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// Invalid options are refused before anything is created or computed.
TEST_P(LSCMInvalidOptionsTest, AreRefusedBeforeTheAttributeIsCreated) {
    const auto& c = GetParam();
    const auto surface = test::spherical_cap(3);
    test::expect_error_start(
        [&] { compute_LSCM_parameterization(*surface, PARAMETERS, c.options); },
        c.message_start);
    EXPECT_FALSE(
        surface->vertex_attribute_manager().attribute_exists(PARAMETERS));
}

LSCMOptions unknown_method() {
    LSCMOptions options;
    options.method = static_cast<Method>(7);
    return options;
}

const std::string TOLERANCE_MESSAGE{
    "[compute_LSCM_parameterization] The tolerance must lie strictly between "
    "0 and 1, got "};

// clang-format off
INSTANTIATE_TEST_SUITE_P(, LSCMInvalidOptionsTest, ::testing::Values(
    InvalidOptionsCase{"unknown_method", unknown_method(),
        "[compute_LSCM_parameterization] Unknown method 7: use "
        "sparse_cholesky or conjugate_gradient"},
    InvalidOptionsCase{"zero_tolerance",
        options_with(Method::sparse_cholesky, 0.), TOLERANCE_MESSAGE + "0"},
    InvalidOptionsCase{"negative_tolerance",
        options_with(Method::conjugate_gradient, -1e-6),
        TOLERANCE_MESSAGE + "-1e-06"},
    InvalidOptionsCase{"tolerance_one",
        options_with(Method::sparse_cholesky, 1.), TOLERANCE_MESSAGE + "1"},
    InvalidOptionsCase{"nan_tolerance",
        options_with(Method::sparse_cholesky, std::nan("")),
        TOLERANCE_MESSAGE + "nan"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

class LSCMOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

std::unique_ptr<TriangulatedSurface<3>> unit_square(index_t n) {
    return test::planar_patch(n, Point<3>{{0., 0., 0.}},
                              Vector<3>{{1., 0., 0.}}, Vector<3>{{0., 1., 0.}});
}

// Vertices of no triangle have no equation: both calls leave them at their
// projection onto the average plane.
TEST_F(LSCMOptionsTest, VerticesOfNoTriangleKeepTheirProjection) {
    const auto surface = test::spherical_cap(6);
    const auto isolated =
        TriangulatedSurfaceBuilder<3>::create(*surface)->create_point(
            Point<3>{{0.1, 0.2, 3.}});
    compute_LSCM_parameterization(*surface, "reference");
    for (const auto method :
         {Method::sparse_cholesky, Method::conjugate_gradient}) {
        const auto summary = compute_LSCM_parameterization(
            *surface, PARAMETERS, options_with(method));
        EXPECT_EQ(summary.nb_unknowns, surface->nb_vertices() - 3);
        EXPECT_EQ(parameters(*surface)->value(isolated),
                  surface->vertex_attribute_manager()
                      .find_attribute<Point<2>>("reference")
                      ->value(isolated));
        EXPECT_LT(relative_difference(*surface, "reference", PARAMETERS), 1e-5);
    }
}

// Pieces without both pins could turn and scale freely: the normal matrix
// is singular, which the factorization refuses and the conjugate gradient
// tolerates, as the two-argument call does.
TEST_F(LSCMOptionsTest, SparseCholeskyNeedsOneConnectedPiece) {
    const auto surface = unit_square(4);
    {
        auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
        const auto a = builder->create_point(Point<3>{{0.4, 0.4, 0.1}});
        const auto b = builder->create_point(Point<3>{{0.6, 0.4, 0.1}});
        const auto c = builder->create_point(Point<3>{{0.5, 0.6, 0.1}});
        builder->create_triangle({a, b, c});
    }
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(*surface, PARAMETERS, LSCMOptions{});
        },
        "[compute_LSCM_parameterization] The triangles form 2 separate "
        "pieces: the sparse_cholesky method needs a connected surface");
    const auto summary = compute_LSCM_parameterization(
        *surface, PARAMETERS, options_with(Method::conjugate_gradient));
    EXPECT_LE(summary.relative_residual, 1e-6);
}

TEST_F(LSCMOptionsTest, SparseCholeskyNeedsThePinsOnTheTriangles) {
    const auto surface = unit_square(4);
    // The farthest vertex along the first axis (1, 1, 0) / sqrt 2 is pinned.
    const auto far =
        TriangulatedSurfaceBuilder<3>::create(*surface)->create_point(
            Point<3>{{5., 5., 0.}});
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(*surface, PARAMETERS, LSCMOptions{});
        },
        absl::StrCat("[compute_LSCM_parameterization] The pinned vertex ", far,
                     " lies on no triangle"));
}

TEST_F(LSCMOptionsTest, FailsWhenTheToleranceIsNotReachedInTime) {
    const auto surface = test::spherical_cap(8);
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(
                *surface, PARAMETERS,
                options_with(Method::conjugate_gradient, 1e-12, 2));
        },
        "[compute_LSCM_parameterization] The conjugate gradient reached a "
        "relative residual of ");
    // Rounding keeps a direct solve above 1e-300.
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(
                *surface, PARAMETERS,
                options_with(Method::sparse_cholesky, 1e-300, 2));
        },
        "[compute_LSCM_parameterization] The sparse Cholesky solve reached a "
        "relative residual of ");
    // Nothing was written.
    EXPECT_EQ(parameters(*surface)->value(0), Point<2>{});
}

TEST_F(LSCMOptionsTest, ReportsTheErrorsOfTheTwoArgumentCall) {
    auto empty = TriangulatedSurface<3>::create();
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(*empty, PARAMETERS, LSCMOptions{});
        },
        "[LSCM::average_plane] All triangles are degenerated");
    const auto surface = unit_square(3);
    TriangulatedSurfaceBuilder<3>::create(*surface)->set_point(
        5, surface->point(6));
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(*surface, PARAMETERS, LSCMOptions{});
        },
        "[LSCM::add_triangle_coefficients] Triangle 8 (first vertex 5) has a "
        "zero-length");
}

// Enough triangles for the assembly to split them between threads; the
// normal equations are summed in one order, so the maps are identical.
TEST_F(LSCMOptionsTest, SeveralThreadsGiveTheMapOfOne) {
    const auto surface = test::bumpy_height_field(40);
    compute_LSCM_parameterization(
        *surface, "one", options_with(Method::sparse_cholesky, 1e-6, 0, 1));
    compute_LSCM_parameterization(
        *surface, PARAMETERS,
        options_with(Method::sparse_cholesky, 1e-6, 0, 4));
    EXPECT_EQ(relative_difference(*surface, "one", PARAMETERS), 0.);
}

// With bad triangles in several chunks, the first one in index order is
// reported, as a sequential loop would.
TEST_F(LSCMOptionsTest, SeveralThreadsReportTheFirstBadTriangle) {
    const auto surface = unit_square(40);
    {
        auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
        // Vertex v onto v + 1 collapses the first edge of triangle 2 v' of
        // the cell (i, j) = (v mod 41, v / 41), t = 2 (40 j + i).
        builder->set_point(35 * 41 + 7, surface->point(35 * 41 + 8));
        builder->set_point(20 * 41 + 3, surface->point(20 * 41 + 4));
    }
    test::expect_error_start(
        [&] {
            compute_LSCM_parameterization(
                *surface, PARAMETERS,
                options_with(Method::sparse_cholesky, 1e-6, 0, 4));
        },
        absl::StrCat("[LSCM::add_triangle_coefficients] Triangle ",
                     2 * (40 * 20 + 3), " (first vertex ", 20 * 41 + 3, ")"));
}

}  // namespace
}  // namespace quarn
