// SPDX-License-Identifier: MIT
#include "quarn/numerics/surface/surface_flattening.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <surface/helpers.hpp>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/numerics/surface/lscm_parameterization.hpp>
#include <quarn/numerics/surface/numerics_surface_library.hpp>

namespace quarn {
namespace {

// Initializes the surface library once for the whole suite, so that it and the mesh layer it
// brings up are ready before any test converts a surface.
class SurfaceFlatteningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NumericsSurfaceLibrary::initialize(); }
};

// Runs the call and returns the message of the OpenQuarnException it throws, or "no exception" if
// it returns normally; exceptions of any other type leave this helper uncaught.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OpenQuarnException& error) {
        return error.what();
    }
    return "no exception";
}

TEST_F(SurfaceFlatteningTest, KeepsVerticesTrianglesAndAdjacencies) {
    const auto surface = test::bumpy_height_field(8);
    compute_LSCM_parameterization(*surface, "uv");
    const auto flat = convert_surface3d_into_2d(*surface, "uv");
    const auto uv =
        surface->vertex_attribute_manager().find_attribute<Point<2>>("uv");

    ASSERT_EQ(flat->nb_vertices(), surface->nb_vertices());
    ASSERT_EQ(flat->nb_polygons(), surface->nb_polygons());
    // Each 2D point has to equal the uv value exactly, so the conversion copies the coordinates
    // without transforming them.
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
        EXPECT_EQ(flat->point(v), uv->value(v));
    }
    index_t nb_border_edges{0};
    for (index_t t = 0; t < surface->nb_polygons(); ++t) {
        // Same corners in the same order, so the 2D triangles keep the
        // orientation of the parameterization: counter-clockwise.
        EXPECT_EQ(flat->polygon_vertices(t), surface->polygon_vertices(t));
        // A normal of exactly +1 along z for every triangle shows that no triangle was flipped
        // when its corners were copied.
        EXPECT_EQ(flat->polygon_normal(t)->value(2), 1.);
        for (local_index_t e = 0; e < 3; ++e) {
            // Adjacency is compared edge by edge for all three edges, so the border of the result
            // has to match the border of the input.
            EXPECT_EQ(flat->polygon_adjacent({t, e}),
                      surface->polygon_adjacent({t, e}));
            nb_border_edges += flat->is_edge_on_border({t, e}) ? 1 : 0;
        }
    }
    // For a size of 8 the test expects 4 * 8 = 32 border edges, and the adjacency checks above
    // require the input to have the same ones.
    EXPECT_EQ(nb_border_edges, 4 * 8);
    // No attribute of the input comes along: the result holds only what
    // every new 2D surface holds.
    auto empty = TriangulatedSurface<2>::create();
    // The reference surface gets one vertex through the builder, so that the comparison is against
    // a surface that holds vertices, as the result does.
    TriangulatedSurfaceBuilder<2>::create(*empty)->create_vertex();
    EXPECT_EQ(flat->vertex_attribute_manager().attribute_names(),
              empty->vertex_attribute_manager().attribute_names());
    // Vertex-to-corner links work on the result: the polygons around an
    // inner vertex of the lattice close up into a fan of six.
    EXPECT_EQ(flat->polygons_around_vertex(10).size(), 6u);
}

TEST_F(SurfaceFlatteningTest, SurfaceWithoutPolygonsKeepsItsVertices) {
    auto surface = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    builder->create_point(Point<3>{{0., 0., 1.}});
    builder->create_point(Point<3>{{1., 0., 1.}});
    // The attribute defaults to Point<2>{}, so vertex 0 keeps the default while only vertex 1 is
    // set to (3, -4), the value checked below.
    auto uv =
        surface->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute>("uv", Point<2>{});
    uv->set_value(1, Point<2>{{3., -4.}});
    const auto flat = convert_surface3d_into_2d(*surface, "uv");
    EXPECT_EQ(flat->nb_vertices(), 2u);
    EXPECT_EQ(flat->nb_polygons(), 0u);
    EXPECT_EQ(flat->point(1), (Point<2>{{3., -4.}}));
}

// Covers two failures: a name with no attribute at all, whose full message is checked, and a name
// whose attribute holds a different point type.
TEST_F(SurfaceFlatteningTest, FailsWithoutAPointAttribute) {
    const auto surface = test::bumpy_height_field(2);
    EXPECT_EQ(
        message_of([&] { convert_surface3d_into_2d(*surface, "missing"); }),
        "[AttributeManager::find_attribute] Could not find attribute "
        "'missing'. You have to create an attribute before using it. See "
        "find_or_create_attribute method and derived classes of "
        "ReadOnlyAttribute.");
    // Creates "uv3" holding Point<3>, so the name exists but its type does not match the Point<2>
    // the conversion looks up; only the start of the message is checked.
    surface->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, Point<3>>("uv3",
                                                               Point<3>{});
    EXPECT_THAT(message_of([&] { convert_surface3d_into_2d(*surface, "uv3"); }),
                ::testing::StartsWith(
                    "[AttributeManager::find_attribute] Attribute 'uv3'"));
}

}  // namespace
}  // namespace quarn
