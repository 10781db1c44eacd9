// SPDX-License-Identifier: MIT
// Tests of the checks every mesh builder makes on the indices, flags and
// element kinds it is given: one table, each call on a small mesh.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// call runs one builder operation on a fresh mesh and is expected to throw; message_start is the
// required start of the error text.
struct BuilderCheckCase {
    std::string name;
    std::function<void()> call;
    std::string message_start;
};
// Makes googletest print the case name instead of the raw bytes of the struct.
void PrintTo(const BuilderCheckCase& c, std::ostream* os) { *os << c.name; }
class MeshBuilderChecks : public ::testing::TestWithParam<BuilderCheckCase> {
protected:
    // Runs once before the first case so the mesh library is registered before any mesh or builder
    // is created.
    static void SetUpTestSuite() { OpenQuarnMeshLibrary::initialize(); }
};

TEST_P(MeshBuilderChecks, RefuseWithAMessageNamingTheCall) {
    // Only the message start is compared, so each case pins down the call named in brackets, the
    // bad index and the count it is checked against.
    test::expect_error_start(GetParam().call, GetParam().message_start);
}

/// Runs call(builder) on a point set of three points.
std::function<void()> on_point_set(
    std::function<void(PointSetBuilder<3>&)> call) {
    // Each run builds its own mesh, so no case sees changes left by another.
    return [call] {
        auto mesh = PointSet<3>::create();
        // The mesh is declared before the builder, so it is destroyed after the builder that
        // refers to it.
        auto builder = PointSetBuilder<3>::create(*mesh);
        // Three vertices make 0 to 2 valid, so 3 is the first index out of range.
        builder->create_vertices(3);
        call(*builder);
    };
}
/// Runs call(builder) on a curve of three points and the edge (0, 1).
std::function<void()> on_curve(
    std::function<void(EdgedCurveBuilder<3>&)> call) {
    return [call] {
        auto mesh = EdgedCurve<3>::create();
        auto builder = EdgedCurveBuilder<3>::create(*mesh);
        builder->create_vertices(3);
        // The single edge makes edge 1 and end 2 the first bad indices, and vertex 1 a vertex
        // still in use.
        builder->create_edge(0, 1);
        call(*builder);
    };
}
/// Runs call(builder) on test::triangulated_square (9 vertices, 8
/// triangles).
std::function<void()> on_surface(
    std::function<void(TriangulatedSurfaceBuilder<3>&)> call) {
    return [call] {
        auto mesh = test::triangulated_square();
        auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
        // The square has vertices 0 to 8 and triangles 0 to 7, so 9 and 8 are the first bad
        // indices.
        call(*builder);
    };
}
/// Runs call(builder) on a polygonal surface of one quadrangle.
std::function<void()> on_polygons(
    std::function<void(PolygonalSurfaceBuilder<2>&)> call) {
    return [call] {
        auto mesh = PolygonalSurface<2>::create();
        auto builder = PolygonalSurfaceBuilder<2>::create(*mesh);
        builder->create_vertices(4);
        // One quadrangle gives polygon 0 with edges 0 to 3, so edge 4 is the first bad one.
        builder->create_polygon(std::vector<index_t>{0, 1, 2, 3});
        call(*builder);
    };
}
/// Runs call(builder) on test::two_tetrahedra (5 vertices, 2 tetrahedra).
std::function<void()> on_solid(
    std::function<void(TetrahedralSolidBuilder<3>&)> call) {
    return [call] {
        auto mesh = test::two_tetrahedra();
        auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
        // Vertices 0 to 4 and polyhedra 0 and 1, each with four vertices and four facets.
        call(*builder);
    };
}

// Six quadrangle facets in local vertex order, so create_polyhedron sees a hexahedron.
const std::vector<std::vector<local_index_t>> HEXAHEDRON_FACETS{
    {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
    {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(, MeshBuilderChecks, ::testing::Values(
    BuilderCheckCase{"point_set_set_point",
        on_point_set([](auto& b) { b.set_point(3, Point<3>{}); }),
        "[PointSetBuilder::set_point] Vertex 3 does not exist (there are 3)."},
    BuilderCheckCase{"point_set_deletion_flags",
        on_point_set([](auto& b) { b.delete_vertices({true}); }),
        "[VertexSetBuilder::delete_vertices] Expected 3 deletion flags, got "
        "1."},
    BuilderCheckCase{"curve_set_point",
        on_curve([](auto& b) { b.set_point(7, Point<3>{}); }),
        "[EdgedCurveBuilder::set_point] Vertex 7 does not exist (there are "
        "3)."},
    BuilderCheckCase{"graph_create_edge",
        on_curve([](auto& b) { b.create_edge(0, 3); }),
        "[GraphBuilder::create_edge] Vertex 3 does not exist (there are 3)."},
    BuilderCheckCase{"graph_set_edge_vertex_edge",
        on_curve([](auto& b) { b.set_edge_vertex({1, 0}, 2); }),
        "[GraphBuilder::set_edge_vertex] Edge 1 does not exist (there are "
        "1)."},
    BuilderCheckCase{"graph_set_edge_vertex_end",
        on_curve([](auto& b) { b.set_edge_vertex({0, 2}, 2); }),
        "[GraphBuilder::set_edge_vertex] Edge end 2 does not exist (there are "
        "2)."},
    BuilderCheckCase{"graph_set_edge_vertex_vertex",
        on_curve([](auto& b) { b.set_edge_vertex({0, 1}, 3); }),
        "[GraphBuilder::set_edge_vertex] Vertex 3 does not exist (there are "
        "3)."},
    BuilderCheckCase{"graph_deletion_flags",
        on_curve([](auto& b) { b.delete_edges({}); }),
        "[GraphBuilder::delete_edges] Expected 1 deletion flags, got 0."},
    BuilderCheckCase{"graph_vertex_in_use",
        on_curve([](auto& b) { b.delete_vertices({false, true, false}); }),
        "[GraphBuilder::delete_vertices] Vertex 1 is still used by edge 0; "
        "delete the edge first."},
    BuilderCheckCase{"surface_set_point",
        on_surface([](auto& b) { b.set_point(9, Point<3>{}); }),
        "[SurfaceMeshBuilder::set_point] Vertex 9 does not exist (there are "
        "9)."},
    BuilderCheckCase{"surface_create_polygon_vertex",
        on_surface([](auto& b) { b.create_triangle({0, 1, 9}); }),
        "[SurfaceMeshBuilder::create_polygon] Vertex 9 does not exist (there "
        "are 9)."},
    BuilderCheckCase{"surface_create_polygon_too_small",
        on_polygons([](auto& b) {
            // Two vertices fall below the minimum of 3; a polygonal surface is used so the size
            // check fires before any triangle-only check.
            b.create_polygon(std::vector<index_t>{0, 1});
        }),
        "[SurfaceMeshBuilder::create_polygon] A polygon has from 3 to 254 "
        "vertices, not 2."},
    BuilderCheckCase{"surface_create_polygon_not_triangle",
        on_surface([](auto& b) {
            // All four vertices exist, so the refusal comes from the triangulated builder's own
            // check and its message names TriangulatedSurfaceBuilder.
            b.create_polygon(std::vector<index_t>{0, 1, 4, 3});
        }),
        "[TriangulatedSurfaceBuilder::create_polygon] A triangulated surface "
        "only holds triangles, not polygons of 4 vertices."},
    BuilderCheckCase{"surface_set_polygon_vertex_polygon",
        on_surface([](auto& b) { b.set_polygon_vertex({8, 0}, 0); }),
        "[SurfaceMeshBuilder::set_polygon_vertex] Polygon 8 does not exist "
        "(there are 8)."},
    BuilderCheckCase{"surface_set_polygon_vertex_corner",
        on_surface([](auto& b) { b.set_polygon_vertex({0, 3}, 0); }),
        "[SurfaceMeshBuilder::set_polygon_vertex] Polygon corner 3 does not "
        "exist (there are 3)."},
    BuilderCheckCase{"surface_set_polygon_vertex_vertex",
        on_surface([](auto& b) { b.set_polygon_vertex({0, 2}, 9); }),
        "[SurfaceMeshBuilder::set_polygon_vertex] Vertex 9 does not exist "
        "(there are 9)."},
    BuilderCheckCase{"surface_set_polygon_adjacent_polygon",
        on_surface([](auto& b) { b.set_polygon_adjacent({8, 0}, 1); }),
        "[SurfaceMeshBuilder::set_polygon_adjacent] Polygon 8 does not exist "
        "(there are 8)."},
    BuilderCheckCase{"surface_set_polygon_adjacent_edge",
        on_polygons([](auto& b) { b.set_polygon_adjacent({0, 4}, 0); }),
        "[SurfaceMeshBuilder::set_polygon_adjacent] Polygon edge 4 does not "
        "exist (there are 4)."},
    BuilderCheckCase{"surface_set_polygon_adjacent_adjacent",
        on_surface([](auto& b) { b.set_polygon_adjacent({0, 0}, 8); }),
        "[SurfaceMeshBuilder::set_polygon_adjacent] Polygon 8 does not exist "
        "(there are 8)."},
    BuilderCheckCase{"surface_unset_polygon_adjacent_polygon",
        on_surface([](auto& b) { b.unset_polygon_adjacent({8, 0}); }),
        "[SurfaceMeshBuilder::unset_polygon_adjacent] Polygon 8 does not "
        "exist (there are 8)."},
    BuilderCheckCase{"surface_unset_polygon_adjacent_edge",
        on_surface([](auto& b) { b.unset_polygon_adjacent({7, 3}); }),
        "[SurfaceMeshBuilder::unset_polygon_adjacent] Polygon edge 3 does not "
        "exist (there are 3)."},
    BuilderCheckCase{"surface_compute_adjacencies_among",
        on_surface([](auto& b) {
            // Polygon 0 is valid; 8 is one past the eight triangles and is the index reported.
            b.compute_polygon_adjacencies(std::vector<index_t>{0, 8});
        }),
        "[SurfaceMeshBuilder::compute_polygon_adjacencies] Polygon 8 does not "
        "exist (there are 8)."},
    BuilderCheckCase{"surface_deletion_flags",
        on_surface([](auto& b) { b.delete_polygons({true, false}); }),
        "[SurfaceMeshBuilder::delete_polygons] Expected 8 deletion flags, got "
        "2."},
    BuilderCheckCase{"surface_vertex_in_use",
        on_surface([](auto& b) {
            // With all nine vertices flagged, the error reports vertex 0 and polygon 0.
            b.delete_vertices(std::vector<bool>(9, true));
        }),
        "[SurfaceMeshBuilder::delete_vertices] Vertex 0 is still used by "
        "polygon 0; delete the polygon first."},
    BuilderCheckCase{"surface_disassociate_vertex",
        on_surface([](auto& b) {
            // Nine vertices make 9 the first bad index.
            b.disassociate_polygon_vertex_to_vertex(9);
        }),
        "[SurfaceMeshBuilder::disassociate_polygon_vertex_to_vertex] Vertex 9 "
        "does not exist (there are 9)."},
    BuilderCheckCase{"surface_associate_vertex",
        on_surface([](auto& b) {
            // The polygon corner (0, 0) exists; only the target vertex 9 is out of range.
            b.associate_polygon_vertex_to_vertex({0, 0}, 9);
        }),
        "[SurfaceMeshBuilder::associate_polygon_vertex_to_vertex] Vertex 9 "
        "does not exist (there are 9)."},
    BuilderCheckCase{"surface_associate_polygon",
        on_surface([](auto& b) {
            // Polygon 8 is past the eight triangles while corner 0 and vertex 0 are valid.
            b.associate_polygon_vertex_to_vertex({8, 0}, 0);
        }),
        "[SurfaceMeshBuilder::associate_polygon_vertex_to_vertex] Polygon 8 "
        "does not exist (there are 8)."},
    BuilderCheckCase{"surface_associate_corner",
        on_surface([](auto& b) {
            // A triangle has corners 0 to 2, so corner 3 is refused and the count reported is 3.
            b.associate_polygon_vertex_to_vertex({0, 3}, 0);
        }),
        "[SurfaceMeshBuilder::associate_polygon_vertex_to_vertex] Polygon "
        "corner 3 does not exist (there are 3)."},
    BuilderCheckCase{"solid_set_point",
        on_solid([](auto& b) { b.set_point(5, Point<3>{}); }),
        "[SolidMeshBuilder::set_point] Vertex 5 does not exist (there are "
        "5)."},
    BuilderCheckCase{"solid_create_polyhedron_vertex",
        on_solid([](auto& b) { b.create_tetrahedron({0, 1, 2, 5}); }),
        "[SolidMeshBuilder::create_polyhedron] Vertex 5 does not exist (there "
        "are 5)."},
    BuilderCheckCase{"solid_create_polyhedron_facets",
        on_solid([](auto& b) {
            // Four valid vertices, so only the facet check can fail.
            const std::vector<index_t> vertices{0, 1, 2, 3};
            const std::vector<std::vector<local_index_t>> facets{
                {0, 1, 2}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
            b.create_polyhedron(vertices, facets);
        }),
        "[SolidMeshBuilder::create_polyhedron] The facets do not describe a "
        "tetrahedron, hexahedron, prism or pyramid in the local order of the "
        "library."},
    BuilderCheckCase{"solid_create_polyhedron_kind",
        on_solid([](auto& b) {
            // Eight entries, all below 5, some repeated, so the vertex range check passes and the
            // kind check is the one that refuses.
            const std::vector<index_t> vertices{0, 1, 2, 3, 4, 0, 1, 2};
            // The facets describe a hexahedron, which a tetrahedral solid cannot hold.
            b.create_polyhedron(vertices, HEXAHEDRON_FACETS);
        }),
        "[SolidMeshBuilder::create_polyhedron] A TetrahedralSolid3D cannot "
        "hold a hexahedron."},
    BuilderCheckCase{"solid_set_polyhedron_adjacent_polyhedron",
        on_solid([](auto& b) { b.set_polyhedron_adjacent({2, 0}, 0); }),
        "[SolidMeshBuilder::set_polyhedron_adjacent] Polyhedron 2 does not "
        "exist (there are 2)."},
    BuilderCheckCase{"solid_set_polyhedron_adjacent_facet",
        on_solid([](auto& b) { b.set_polyhedron_adjacent({1, 4}, 0); }),
        "[SolidMeshBuilder::set_polyhedron_adjacent] Polyhedron facet 4 does "
        "not exist (there are 4)."},
    BuilderCheckCase{"solid_set_polyhedron_adjacent_adjacent",
        on_solid([](auto& b) { b.set_polyhedron_adjacent({0, 0}, 2); }),
        "[SolidMeshBuilder::set_polyhedron_adjacent] Polyhedron 2 does not "
        "exist (there are 2)."},
    BuilderCheckCase{"solid_unset_polyhedron_adjacent_polyhedron",
        on_solid([](auto& b) { b.unset_polyhedron_adjacent({2, 0}); }),
        "[SolidMeshBuilder::unset_polyhedron_adjacent] Polyhedron 2 does not "
        "exist (there are 2)."},
    BuilderCheckCase{"solid_unset_polyhedron_adjacent_facet",
        on_solid([](auto& b) { b.unset_polyhedron_adjacent({1, 9}); }),
        "[SolidMeshBuilder::unset_polyhedron_adjacent] Polyhedron facet 9 "
        "does not exist (there are 4)."},
    BuilderCheckCase{"solid_compute_adjacencies_among",
        on_solid([](auto& b) {
            // Polyhedron 1 exists; 2 is past the two tetrahedra and is reported.
            b.compute_polyhedron_adjacencies(std::vector<index_t>{1, 2});
        }),
        "[SolidMeshBuilder::compute_polyhedron_adjacencies] Polyhedron 2 does "
        "not exist (there are 2)."},
    BuilderCheckCase{"solid_deletion_flags",
        on_solid([](auto& b) { b.delete_polyhedra({true, false, true}); }),
        "[SolidMeshBuilder::delete_polyhedra] Expected 2 deletion flags, got "
        "3."},
    BuilderCheckCase{"solid_vertex_in_use",
        on_solid([](auto& b) {
            // Only vertex 4 is flagged, and polyhedron 1 still uses it.
            b.delete_vertices({false, false, false, false, true});
        }),
        "[SolidMeshBuilder::delete_vertices] Vertex 4 is still used by "
        "polyhedron 1; delete the polyhedron first."},
    BuilderCheckCase{"solid_disassociate_vertex",
        on_solid([](auto& b) {
            // Five vertices make 5 the first bad index.
            b.disassociate_polyhedron_vertex_to_vertex(5);
        }),
        "[SolidMeshBuilder::disassociate_polyhedron_vertex_to_vertex] Vertex "
        "5 does not exist (there are 5)."},
    BuilderCheckCase{"solid_associate_vertex",
        on_solid([](auto& b) {
            // The polyhedron vertex (0, 0) exists; only the target vertex 5 is out of range.
            b.associate_polyhedron_vertex_to_vertex({0, 0}, 5);
        }),
        "[SolidMeshBuilder::associate_polyhedron_vertex_to_vertex] Vertex 5 "
        "does not exist (there are 5)."},
    BuilderCheckCase{"solid_associate_polyhedron",
        on_solid([](auto& b) {
            // Polyhedron 2 is past the two tetrahedra while its local vertex 0 and the vertex 0
            // are valid.
            b.associate_polyhedron_vertex_to_vertex({2, 0}, 0);
        }),
        "[SolidMeshBuilder::associate_polyhedron_vertex_to_vertex] Polyhedron "
        "2 does not exist (there are 2)."},
    BuilderCheckCase{"solid_associate_corner",
        on_solid([](auto& b) {
            // A tetrahedron has local vertices 0 to 3, so 4 is refused and the count reported is
            // 4.
            b.associate_polyhedron_vertex_to_vertex({0, 4}, 0);
        }),
        "[SolidMeshBuilder::associate_polyhedron_vertex_to_vertex] Polyhedron "
        "vertex 4 does not exist (there are 4)."}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
