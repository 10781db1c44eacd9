// SPDX-License-Identifier: MIT
// Tests of compute_solid_scalar_function_gradient: exact gradients of linear
// fields on tetrahedra and hexahedra, regular or distorted, and its errors.
#include "quarn/mesh/algorithm/solid_gradient.hpp"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// The gradient every case must reproduce; the fields are linear, so it is the same at every
// vertex.
const Vector<3> SLOPE{{2., -3., 0.5}};

// f(p) = 1 + SLOPE · p; at (1, 1, 1) it is 1 + 2 - 3 + 0.5 = 0.5.
double linear_field(const Point<3>& point) {
    return 1. + SLOPE.dot(Vector<3>{point});
}

/// n^3 unit hexahedra on shared vertices numbered as in kuhn_grid.
std::unique_ptr<SolidMesh<3>> hexahedral_grid(index_t n) {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Vertex (x, y, z) gets index x + m (y + m z); with n = 3, m = 4 and (1, 2, 3) maps to 1 + 4
    // (2 + 12) = 57.
    const auto m = n + 1;
    for (index_t z = 0; z < m; ++z) {
        for (index_t y = 0; y < m; ++y) {
            for (index_t x = 0; x < m; ++x) {
                builder->create_point(Point<3>{{1. * x, 1. * y, 1. * z}});
            }
        }
    }
    for (index_t z = 0; z < n; ++z) {
        for (index_t y = 0; y < n; ++y) {
            for (index_t x = 0; x < n; ++x) {
                std::array<index_t, 8> vertices;
                for (index_t k = 0; k < 8; ++k) {
                    const auto& c = test::HEXAHEDRON_CORNERS[k];
                    // Each hexahedron corner offsets the cell's lower corner by that corner's 0 or
                    // 1 coordinates.
                    vertices[k] = (x + static_cast<index_t>(c[0])) +
                                  m * ((y + static_cast<index_t>(c[1])) +
                                       m * (z + static_cast<index_t>(c[2])));
                }
                builder->create_hexahedron(vertices);
            }
        }
    }
    return mesh;
}

/// Moves every vertex by up to 0.2 along each axis (fixed seed): the
/// tetrahedra stay positive, the hexahedra get warped faces.
void distort(SolidMesh<3>& mesh) {
    // A fixed seed makes the distortion, and so any failure, repeatable.
    std::mt19937 engine{7};
    std::uniform_real_distribution<double> shift{-0.2, 0.2};
    auto builder = SolidMeshBuilder<3>::create(mesh);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // Each axis moves by an amount drawn from [-0.2, 0.2).
        builder->set_point(
            v, mesh.point(v) +
                   Point<3>{{shift(engine), shift(engine), shift(engine)}});
    }
}

struct GradientCase {
    std::string name;
    // make builds a fresh mesh for every run, so a case never sees another's attributes.
    std::function<std::unique_ptr<SolidMesh<3>>()> make;
};
void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class SolidGradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(SolidGradientTest, IsExactForLinearFields) {
    OpenQuarnMeshLibrary::initialize();
    const auto mesh = GetParam().make();
    auto values =
        mesh->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("f", 0.);
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        values->set_value(v, linear_field(mesh->point(v)));
    }
    // The result is stored as a Vector<3> attribute named after the input plus "_gradient".
    const auto name = compute_solid_scalar_function_gradient(*mesh, "f");
    EXPECT_EQ(name, "f_gradient");
    const auto gradients =
        mesh->vertex_attribute_manager().find_attribute<Vector<3>>(name);
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        // Distance to SLOPE, within 1e-10 allowing only rounding.
        const auto error = (gradients->value(v) - SLOPE).length();
        EXPECT_LT(error, 1e-10) << "vertex " << v;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, SolidGradientTest, ::testing::Values(
    GradientCase{"tetrahedra", [] { return std::unique_ptr<SolidMesh<3>>{test::kuhn_grid(3)}; }},
    GradientCase{"distorted_tetrahedra", [] {
        std::unique_ptr<SolidMesh<3>> mesh{test::kuhn_grid(3)};
        distort(*mesh);
        return mesh; }},
    GradientCase{"hexahedra", [] { return hexahedral_grid(3); }},
    GradientCase{"warped_hexahedra", [] {
        auto mesh = hexahedral_grid(3);
        distort(*mesh);
        return mesh; }},
    GradientCase{"separate_hexahedra", [] {
        // Hexahedra on separate vertices, so each vertex belongs to one cell only.
        return std::unique_ptr<SolidMesh<3>>{test::separate_hexahedra({2, 2, 1})}; }}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(SolidGradient, FlatPolyhedraAndIsolatedVerticesAreLeftOut) {
    // Two tetrahedra, a flat one on their shared facet, a lone vertex.
    auto mesh = test::two_tetrahedra();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    // Adds a point and a tetrahedron on vertices 1, 2, 3 and that point.
    const auto middle =
        builder->create_point(Point<3>{{1. / 3., 1. / 3., 1. / 3.}});
    builder->create_tetrahedron({1, 2, 3, middle});
    const auto lone = builder->create_point(Point<3>{{5., 5., 5.}});
    auto values =
        mesh->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("f", 0.);
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        values->set_value(v, linear_field(mesh->point(v)));
    }
    // A wrong value at the flat tetrahedron's own vertex must not leak.
    values->set_value(middle, 100.);
    compute_solid_scalar_function_gradient(*mesh, "f");
    const auto gradients =
        mesh->vertex_attribute_manager().find_attribute<Vector<3>>(
            "f_gradient");
    // The five first vertices, those of the two proper tetrahedra, must still get SLOPE.
    for (index_t v = 0; v < 5; ++v) {
        EXPECT_LT((gradients->value(v) - SLOPE).length(), 1e-10);
    }
    // Vertices in no usable polyhedron get the zero vector.
    EXPECT_EQ(gradients->value(middle), Vector<3>{});
    EXPECT_EQ(gradients->value(lone), Vector<3>{});
}

TEST(SolidGradient, RecomputingOverwritesTheGradient) {
    auto mesh = test::kuhn_grid(1);
    auto values =
        mesh->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("f", 0.);
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        // First field f = x, gradient (1, 0, 0).
        values->set_value(v, mesh->point(v).value(0));
    }
    compute_solid_scalar_function_gradient(*mesh, "f");
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        // Second field f = -2z; the second call must give (0, 0, -2), neither keeping nor adding
        // to the first result.
        values->set_value(v, -2. * mesh->point(v).value(2));
    }
    compute_solid_scalar_function_gradient(*mesh, "f");
    const auto gradients =
        mesh->vertex_attribute_manager().find_attribute<Vector<3>>(
            "f_gradient");
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        EXPECT_LT((gradients->value(v) - Vector<3>{{0., 0., -2.}}).length(),
                  1e-12);
    }
}

// Runs the gradient and expects a failure whose message starts with start.
void expect_error(const SolidMesh<3>& mesh,
                  absl::string_view name,
                  const std::string& start) {
    test::expect_error_start(
        [&] { compute_solid_scalar_function_gradient(mesh, name); }, start);
}

TEST(SolidGradient, RejectsMissingAndNonDoubleAttributes) {
    const auto mesh = test::two_tetrahedra();
    expect_error(*mesh, "f",
                 "[compute_solid_scalar_function_gradient] The mesh has no "
                 "vertex attribute 'f'");
    mesh->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, index_t>("id", 0);
    // An index_t attribute is refused by its type.
    expect_error(*mesh, "id",
                 "[compute_solid_scalar_function_gradient] The vertex "
                 "attribute 'id' holds values of type");
    // The result's name is taken by an attribute of another type.
    mesh->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("g", 0.);
    // "g_gradient" already holds doubles while the result needs Vector<3>, so the failure comes
    // from find_or_create_attribute.
    mesh->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("g_gradient", 0.);
    expect_error(*mesh, "g", "[AttributeManager::find_or_create_attribute]");
}

}  // namespace
}  // namespace quarn
