// SPDX-License-Identifier: MIT
// Native mesh content in memory: what a model file stores for each of its
// component meshes.
#include "quarn/mesh/io/native_content.hpp"

#include <gtest/gtest.h>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/hybrid_solid.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// Saves a two-hexahedron solid carrying an integer polyhedron attribute to native content in
// memory, loads it back under the type name "HybridSolid3D", and compares the topology, the
// adjacency and the attribute with the original.
TEST(NativeContentTest, HybridSolidRoundTripsWithItsAttributes) {
    OpenQuarnMeshLibrary::initialize();
    const auto mesh = test::two_hexahedra();
    // Polyhedron 1 gets region 7 while polyhedron 0 keeps the default 0, so reading back 7 shows
    // that per-element values are stored, not only the default.
    mesh->polyhedron_attribute_manager()
        .find_or_create_attribute<VariableAttribute, int>("region", 0)
        ->set_value(1, 7);
    const auto content = save_mesh_native_content(*mesh);
    const auto loaded =
        load_mesh_native_content("HybridSolid3D", content, "[test]", "memory");
    // The loader returns a base-class pointer; a null result from this cast means the type name
    // did not produce a hybrid solid.
    const auto* solid = dynamic_cast<const HybridSolid<3>*>(loaded.get());
    ASSERT_NE(solid, nullptr);
    ASSERT_EQ(solid->nb_polyhedra(), 2u);
    EXPECT_EQ(solid->nb_vertices(), 12u);
    for (index_t p = 0; p < 2; ++p) {
        EXPECT_EQ(solid->polyhedron_vertices(p), mesh->polyhedron_vertices(p));
    }
    // {0, 2} names polyhedron 0, facet 2; matching the original shows the stored neighbour
    // relation between the two cells comes back as saved.
    EXPECT_EQ(solid->polyhedron_adjacent({0, 2}),
              mesh->polyhedron_adjacent({0, 2}));
    EXPECT_EQ(solid->polyhedron_attribute_manager()
                  .find_attribute<int>("region")
                  ->value(1),
              7);
}

TEST(NativeContentTest, EdgedCurveRoundTrips) {
    OpenQuarnMeshLibrary::initialize();
    auto curve = EdgedCurve<3>::create();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1., 0., 0.}});
    builder->create_edge(0, 1);
    // Save and load are chained; the reference cast below throws std::bad_cast if the loaded mesh
    // is not an EdgedCurve<3>.
    const auto loaded = load_mesh_native_content(
        "EdgedCurve3D", save_mesh_native_content(*curve), "[test]", "memory");
    const auto& read = dynamic_cast<const EdgedCurve<3>&>(*loaded);
    EXPECT_EQ(read.nb_edges(), 1u);
    EXPECT_TRUE(read.point(1).inexact_equal(Point<3>{{1., 0., 0.}}));
}

TEST(NativeContentTest, RefusesUnknownTypesAndDamagedContent) {
    OpenQuarnMeshLibrary::initialize();
    const auto content = save_mesh_native_content(*test::two_tetrahedra());
    test::expect_error_start(
        [&] {
            // An unknown type name is refused, and the message carries both the given prefix and
            // the source name "memory".
            load_mesh_native_content("Mystery3D", content, "[test]", "memory");
        },
        "[test] Unknown mesh type 'Mystery3D' in memory");
    test::expect_error_start(
        [&] {
            // Only the first half of valid tetrahedral content is passed, and that truncated
            // content must be refused as corrupt.
            load_mesh_native_content("TetrahedralSolid3D",
                                     content.substr(0, content.size() / 2),
                                     "[test]", "memory");
        },
        "[test] Corrupt");
    // Content of one type read as another.
    test::expect_error_start(
        [&] {
            // Valid tetrahedral content read as a point set must also be refused as corrupt rather
            // than loaded.
            load_mesh_native_content("PointSet3D", content, "[test]", "memory");
        },
        "[test] Corrupt");
    // Saving a bare Graph is expected to fail, with an error tagged by the save function's name.
    test::expect_error_start([] { save_mesh_native_content(*Graph::create()); },
                             "[save_mesh_native_content]");
}

}  // namespace
}  // namespace quarn
