// SPDX-License-Identifier: MIT
// Tests of the vertex attributes that meshes keep for themselves (positions
// and vertex-to-element links): every way of deleting or replacing them
// through the attribute manager is refused, and the mesh keeps working.
#include <functional>
#include <memory>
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

// Each value selects one branch of the switch in expect_refused, that is one way of trying to
// delete or replace a reserved attribute.
enum class Misuse {
    delete_attribute,
    register_other_type,
    register_same_type,
    transfer_onto,
    clear,
    copy_into
};

// name becomes the gtest suffix through PrintTo and each suite's name generator, so it must be
// unique within a suite; attribute is the reserved one checked before and after; message_start is
// the expected start of the refusal.
struct MisuseCase {
    std::string name;
    Misuse misuse;
    std::string attribute;
    std::string message_start;
};
// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

// Builds the expected prefix, e.g. refusal("clear", "points") gives "[AttributeManager::clear]
// Attribute 'points' is reserved".
std::string refusal(const std::string& method, const std::string& attribute) {
    return "[AttributeManager::" + method + "] Attribute '" + attribute +
           "' is reserved";
}

/// The misuses of a mesh's vertex manager whose reserved attributes are
/// given in alphabetical order: four per attribute, and two that would drop
/// them all (the message names the first).
std::vector<MisuseCase> misuse_cases(const std::vector<std::string>& reserved) {
    // With {"edge_around_vertex", "points"} this yields four cases per name plus two, ten in all.
    std::vector<MisuseCase> cases;
    for (const auto& name : reserved) {
        cases.push_back({"delete_" + name, Misuse::delete_attribute, name,
                         refusal("delete_attribute", name)});
        cases.push_back({"register_double_as_" + name,
                         Misuse::register_other_type, name,
                         refusal("register_attribute", name)});
        cases.push_back({"register_copy_as_" + name, Misuse::register_same_type,
                         name, refusal("register_attribute", name)});
        cases.push_back({"transfer_onto_" + name, Misuse::transfer_onto, name,
                         refusal("transfer_attributes", name)});
    }
    // clear and copy would drop every attribute at once, so one case each suffices; the expected
    // message names reserved.front(), which is why callers list the names alphabetically.
    cases.push_back({"clear", Misuse::clear, reserved.front(),
                     refusal("clear", reserved.front())});
    cases.push_back({"copy_into", Misuse::copy_into, reserved.front(),
                     refusal("copy", reserved.front())});
    return cases;
}

/// Runs the misuse on the manager and expects it refused, the manager
/// unchanged.
void expect_refused(AttributeManager& manager, const MisuseCase& c) {
    // Snapshot of the manager before the misuse, compared once the refusal is done.
    const auto names = manager.attribute_names();
    const auto type = manager.attribute_type(c.attribute);
    const auto nb_elements = manager.nb_elements();
    // The call inside must fail with a message starting with message_start.
    test::expect_error_start(
        [&] {
            switch (c.misuse) {
                case Misuse::delete_attribute:
                    manager.delete_attribute(c.attribute);
                    break;
                case Misuse::register_other_type:
                    // A double attribute under the reserved name, so of another type than the one
                    // stored there.
                    manager.register_attribute(
                        std::make_shared<VariableAttribute<double>>(0.),
                        c.attribute);
                    break;
                case Misuse::register_same_type: {
                    // A copy of the manager supplies an attribute of exactly the reserved one's
                    // type, showing that a matching type is refused too.
                    AttributeManager copy;
                    copy.copy(manager);
                    manager.register_attribute(
                        copy.find_attribute_base(c.attribute), c.attribute);
                    break;
                }
                case Misuse::transfer_onto: {
                    // other has as many elements as the manager and holds a double attribute named
                    // like the reserved one, which the transfer would write over it.
                    AttributeManager other;
                    other.resize(manager.nb_elements());
                    other.find_or_create_attribute<VariableAttribute, double>(
                        c.attribute, 1.);
                    manager.transfer_attributes(other);
                    break;
                }
                case Misuse::clear:
                    manager.clear();
                    break;
                case Misuse::copy_into: {
                    // Copying a two-element manager with no attributes into this one would replace
                    // all its attributes and its size.
                    AttributeManager other;
                    other.resize(2);
                    manager.copy(other);
                    break;
                }
            }
        },
        c.message_start);
    // Equal names, type and size show the refusal left nothing half done.
    EXPECT_EQ(manager.attribute_names(), names);
    EXPECT_EQ(manager.attribute_type(c.attribute), type);
    EXPECT_EQ(manager.nb_elements(), nb_elements);
}

/// The positions the mesh reads are those of its manager's "points".
template <typename Mesh>
void expect_points_in_manager(const Mesh& mesh) {
    using PointType = std::decay_t<decltype(mesh.point(0))>;
    // PointType follows the type point() returns, with reference and const removed, so one helper
    // serves 2D and 3D meshes.
    const auto points =
        mesh.vertex_attribute_manager().template find_attribute<PointType>(
            "points");
    // The reserved attribute must have grown and shrunk with the vertices, not kept an old size.
    ASSERT_EQ(points->nb_elements(), mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        EXPECT_EQ(points->value(v), mesh.point(v)) << "vertex " << v;
    }
}

/// Every edge end is listed around its vertex, and only there.
void expect_edges_around_vertices(const Graph& graph) {
    // Each edge has two ends, so the total listed around all vertices must be twice the edge
    // count, and each listed end must point back at the vertex it is listed around.
    index_t nb_ends{0};
    for (index_t v = 0; v < graph.nb_vertices(); ++v) {
        for (const auto& end : graph.edges_around_vertex(v)) {
            EXPECT_EQ(graph.edge_vertex(end), v);
            ++nb_ends;
        }
    }
    EXPECT_EQ(nb_ends, 2 * graph.nb_edges());
}

/// Every vertex links to a corner of its own, as the manager's links say.
template <index_t dimension>
void expect_polygon_links(const SurfaceMesh<dimension>& mesh) {
    // The link read through the mesh must equal the manager's stored value, be set (no isolated
    // vertex survives delete_isolated_vertices), and name a corner of v.
    const auto links =
        mesh.vertex_attribute_manager().template find_attribute<PolygonVertex>(
            "polygon_around_vertex");
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& link = mesh.polygon_around_vertex(v);
        EXPECT_EQ(links->value(v), link);
        ASSERT_NE(link.polygon_id, NO_ID) << "vertex " << v;
        EXPECT_EQ(mesh.polygon_vertex(link), v);
    }
}

// The same checks as expect_polygon_links, for polyhedron corners of a 3D solid.
void expect_polyhedron_links(const SolidMesh<3>& mesh) {
    const auto links =
        mesh.vertex_attribute_manager().find_attribute<PolyhedronVertex>(
            "polyhedron_around_vertex");
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& link = mesh.polyhedron_around_vertex(v);
        EXPECT_EQ(links->value(v), link);
        ASSERT_NE(link.polyhedron_id, NO_ID) << "vertex " << v;
        EXPECT_EQ(mesh.polyhedron_vertex(link), v);
    }
}

// Each test below refuses the misuse, then grows the mesh well past the
// size it had (so that every vertex attribute reallocates), deletes part of
// it, and checks that the mesh and its manager still agree.
constexpr index_t NB_ADDED = 200;

// Parameterized over the point set cases built by misuse_cases({"points"}).
class PointSetReservedAttributes : public ::testing::TestWithParam<MisuseCase> {
};

TEST_P(PointSetReservedAttributes, AreKeptAndTheMeshKeepsWorking) {
    auto mesh = PointSet<3>::create();
    auto builder = PointSetBuilder<3>::create(*mesh);
    // One point exists before the misuse, so the "points" attribute has an element to lose.
    builder->create_point(Point<3>{{1., 2., 3.}});
    expect_refused(mesh->vertex_attribute_manager(), GetParam());
    for (index_t v = 0; v < NB_ADDED; ++v) {
        builder->create_point(Point<3>{{1. * v, 0., 0.}});
    }
    // There are NB_ADDED + 1 = 201 vertices, so index NB_ADDED is the last one added; moving it to
    // z = -1 makes it the box minimum.
    builder->set_point(NB_ADDED, Point<3>{{0., 0., -1.}});
    // Flags the odd indices: 100 of the 201 vertices go, leaving 101 = (NB_ADDED + 2) / 2, among
    // them even vertex 200.
    std::vector<bool> odd(mesh->nb_vertices(), false);
    for (index_t v = 1; v < odd.size(); v += 2) {
        odd[v] = true;
    }
    builder->delete_vertices(odd);
    EXPECT_EQ(mesh->nb_vertices(), (NB_ADDED + 2) / 2);
    expect_points_in_manager(*mesh);
    // The minimum is vertex 200 at (0, 0, -1); the added point at x = 0 had index 1 and was
    // deleted.
    EXPECT_EQ(mesh->bounding_box().min(), (Point<3>{{0., 0., -1.}}));
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, PointSetReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"points"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Grows a graph (or curve) by a chain of new vertices, then deletes every
/// other new edge and the vertices left isolated.
void grow_chain(GraphBuilder& builder,
                const Graph& graph,
                const std::function<index_t(index_t)>& create_vertex) {
    // create_vertex(k) must return first + k, since the edges below name new vertices by that
    // index.
    const auto first = graph.nb_vertices();
    for (index_t k = 0; k < NB_ADDED; ++k) {
        create_vertex(k);
        if (k > 0) {
            // Links consecutive new vertices, giving NB_ADDED - 1 = 199 new edges.
            builder.create_edge(first + k - 1, first + k);
        }
    }
    // Moves the first end of edge 0 onto the first new vertex, so the vertex it left must drop
    // that edge and may become isolated.
    builder.set_edge_vertex({0, 0}, first);
    std::vector<bool> to_delete(graph.nb_edges(), false);
    // Flags edges 1, 5, 9, ... among all edges, old and new, about a quarter of them.
    for (index_t e = 1; e < to_delete.size(); e += 4) {
        to_delete[e] = true;
    }
    builder.delete_edges(to_delete);
    // Runs after the edge deletion so vertices orphaned by it are removed too, renumbering the
    // rest.
    builder.delete_isolated_vertices();
}

class GraphReservedAttributes : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(GraphReservedAttributes, AreKeptAndTheGraphKeepsWorking) {
    auto graph = Graph::create();
    auto builder = GraphBuilder::create(*graph);
    // A single edge on two vertices gives the reserved attribute data before the misuse.
    builder->create_vertices(2);
    builder->create_edge(0, 1);
    expect_refused(graph->vertex_attribute_manager(), GetParam());
    // k is unused here; create_vertex already returns the next index.
    grow_chain(*builder, *graph,
               [&](index_t) { return builder->create_vertex(); });
    // Only part of the chain can become isolated, so more than half of the NB_ADDED new vertices
    // must remain.
    EXPECT_GT(graph->nb_vertices(), NB_ADDED / 2);
    expect_edges_around_vertices(*graph);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, GraphReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"edge_around_vertex"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

class EdgedCurveReservedAttributes
    : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(EdgedCurveReservedAttributes, AreKeptAndTheCurveKeepsWorking) {
    auto curve = EdgedCurve<3>::create();
    auto builder = EdgedCurveBuilder<3>::create(*curve);
    builder->create_point(Point<3>{});
    builder->create_point(Point<3>{{1., 1., 1.}});
    builder->create_edge(0, 1);
    expect_refused(curve->vertex_attribute_manager(), GetParam());
    // New points start at x = 2, apart from the two first points.
    grow_chain(*builder, *curve, [&](index_t k) {
        return builder->create_point(Point<3>{{2. + k, 0., 0.}});
    });
    EXPECT_GT(curve->nb_vertices(), NB_ADDED / 2);
    expect_edges_around_vertices(*curve);
    expect_points_in_manager(*curve);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, EdgedCurveReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"edge_around_vertex", "points"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Appends a strip of triangles (or quadrangles) along x, deletes every
/// third new polygon and the vertices left isolated.
template <index_t dimension>
void grow_strip(SurfaceMeshBuilder<dimension>& builder,
                const SurfaceMesh<dimension>& mesh,
                bool quadrangles) {
    // first is the vertex count before growth; column k gets indices first + 2k (y = 0) and first
    // + 2k + 1 (y = 1).
    const auto first = mesh.nb_vertices();
    // NB_ADDED / 2 + 1 = 101 columns bound 100 cells.
    for (index_t k = 0; k <= NB_ADDED / 2; ++k) {
        for (index_t j = 0; j < 2; ++j) {
            Point<dimension> point;
            point.set_value(0, 10. + k);
            point.set_value(1, 1. * j);
            builder.create_point(point);
        }
    }
    const auto first_polygon = mesh.nb_polygons();
    for (index_t k = 0; k < NB_ADDED / 2; ++k) {
        const auto v = first + 2 * k;
        if (quadrangles) {
            // Corners (k, 0), (k + 1, 0), (k + 1, 1), (k, 1) in that order around the cell.
            const std::array<index_t, 4> quad{v, v + 2, v + 3, v + 1};
            builder.create_polygon(quad);
        } else {
            // The same cell split along its diagonal from v to v + 3, two triangles per cell.
            const std::array<index_t, 3> lower{v, v + 2, v + 3};
            const std::array<index_t, 3> upper{v, v + 3, v + 1};
            builder.create_polygon(lower);
            builder.create_polygon(upper);
        }
    }
    // Adjacencies exist before deletion, so deleting polygons must also update their neighbours.
    builder.compute_polygon_adjacencies();
    std::vector<bool> to_delete(mesh.nb_polygons(), false);
    // Flags every third new polygon, starting one after the first new one.
    for (index_t p = first_polygon + 1; p < to_delete.size(); p += 3) {
        to_delete[p] = true;
    }
    builder.delete_polygons(to_delete);
    builder.delete_isolated_vertices();
}

class PolygonalSurfaceReservedAttributes
    : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(PolygonalSurfaceReservedAttributes, AreKeptAndTheSurfaceKeepsWorking) {
    OpenQuarnMeshLibrary::initialize();
    auto mesh = PolygonalSurface<2>::create();
    auto builder = PolygonalSurfaceBuilder<2>::create(*mesh);
    builder->create_point(Point<2>{{0., 0.}});
    builder->create_point(Point<2>{{1., 0.}});
    builder->create_point(Point<2>{{0., 1.}});
    // One triangle on three points gives the manager both reserved attributes before the misuse.
    builder->create_polygon(std::vector<index_t>{0, 1, 2});
    expect_refused(mesh->vertex_attribute_manager(), GetParam());
    grow_strip<2>(*builder, *mesh, true);
    // Of 100 new quadrangles those at offsets 1, 4, ..., 97 go, 33 of them, leaving 67 besides the
    // first triangle, above NB_ADDED / 4 = 50.
    EXPECT_GT(mesh->nb_polygons(), NB_ADDED / 4);
    expect_points_in_manager(*mesh);
    expect_polygon_links(*mesh);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, PolygonalSurfaceReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"points", "polygon_around_vertex"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

class TriangulatedSurfaceReservedAttributes
    : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(TriangulatedSurfaceReservedAttributes,
       AreKeptAndTheSurfaceKeepsWorking) {
    OpenQuarnMeshLibrary::initialize();
    auto mesh = test::triangulated_square();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    expect_refused(mesh->vertex_attribute_manager(), GetParam());
    // Triangles this time: 200 new ones.
    grow_strip<3>(*builder, *mesh, false);
    // Offsets 1, 4, ..., 199 remove 67 of the 200 new triangles, leaving 133, above NB_ADDED / 2 =
    // 100.
    EXPECT_GT(mesh->nb_polygons(), NB_ADDED / 2);
    expect_points_in_manager(*mesh);
    expect_polygon_links(*mesh);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TriangulatedSurfaceReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"points", "polygon_around_vertex"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Appends a column of unit cubes along z, each as six tetrahedra or as one
/// hexahedron, deletes every third new polyhedron and the vertices left
/// isolated.
void grow_column(SolidMeshBuilder<3>& builder,
                 const SolidMesh<3>& mesh,
                 bool hexahedra) {
    // Each of the nb_cubes + 1 = 51 layers adds the four corners with z = 0, moved to x = 5 +
    // corner x and height z.
    const auto first = mesh.nb_vertices();
    const index_t nb_cubes = NB_ADDED / 4;
    for (index_t z = 0; z <= nb_cubes; ++z) {
        for (const auto& corner : test::HEXAHEDRON_CORNERS) {
            if (corner[2] == 0.) {
                builder.create_point(
                    Point<3>{{5. + corner[0], corner[1], 1. * z}});
            }
        }
    }
    const auto first_polyhedron = mesh.nb_polyhedra();
    for (index_t z = 0; z < nb_cubes; ++z) {
        std::array<index_t, 8> cube;
        for (index_t k = 0; k < 8; ++k) {
            // Takes the four vertices of layer z then the four of layer z + 1, which matches the
            // cube only if HEXAHEDRON_CORNERS lists its z = 0 corners first and its z = 1 corners
            // in the same xy order.
            cube[k] = first + 4 * z + k;
        }
        if (hexahedra) {
            // A reference dynamic_cast throws std::bad_cast when the builder is of another kind,
            // so hexahedra need a hybrid builder and tetrahedra a tetrahedral one.
            dynamic_cast<HybridSolidBuilder<3>&>(builder).create_hexahedron(
                cube);
            continue;
        }
        // The cube's six tetrahedra around its diagonal from corner 0 to 6.
        constexpr std::array<std::array<index_t, 2>, 6> RIM{
            {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}}};
        // Each tetrahedron joins corner 0, one edge of the rim cycle 1-2-3-7-4-5 and corner 6.
        for (const auto& rim : RIM) {
            std::array<index_t, 4> tetrahedron{cube[0], cube[rim[0]],
                                               cube[rim[1]], cube[6]};
            dynamic_cast<TetrahedralSolidBuilder<3>&>(builder)
                .create_tetrahedron(tetrahedron);
        }
    }
    builder.compute_polyhedron_adjacencies();
    std::vector<bool> to_delete(mesh.nb_polyhedra(), false);
    // Flags every third new polyhedron, starting from the second new one.
    for (index_t p = first_polyhedron + 1; p < to_delete.size(); p += 3) {
        to_delete[p] = true;
    }
    builder.delete_polyhedra(to_delete);
    builder.delete_isolated_vertices();
}

class TetrahedralSolidReservedAttributes
    : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(TetrahedralSolidReservedAttributes, AreKeptAndTheSolidKeepsWorking) {
    OpenQuarnMeshLibrary::initialize();
    auto mesh = test::two_tetrahedra();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    expect_refused(mesh->vertex_attribute_manager(), GetParam());
    grow_column(*builder, *mesh, false);
    // Six tetrahedra per cube make 300 new ones; offsets 1, 4, ..., 298 remove 100, so 200 new
    // ones remain besides the original ones.
    EXPECT_GT(mesh->nb_polyhedra(), NB_ADDED);
    expect_points_in_manager(*mesh);
    expect_polyhedron_links(*mesh);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TetrahedralSolidReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"points", "polyhedron_around_vertex"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

class HybridSolidReservedAttributes
    : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(HybridSolidReservedAttributes, AreKeptAndTheSolidKeepsWorking) {
    OpenQuarnMeshLibrary::initialize();
    auto mesh = test::two_hexahedra();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    expect_refused(mesh->vertex_attribute_manager(), GetParam());
    grow_column(*builder, *mesh, true);
    // 50 new hexahedra, 17 of them deleted, leaving 33 above NB_ADDED / 8 = 25.
    EXPECT_GT(mesh->nb_polyhedra(), NB_ADDED / 8);
    expect_points_in_manager(*mesh);
    expect_polyhedron_links(*mesh);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, HybridSolidReservedAttributes,
    ::testing::ValuesIn(misuse_cases({"points", "polyhedron_around_vertex"})),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(ReservedAttributes, TransferBetweenMeshesCarriesOnlyTheOtherAttributes) {
    const auto from = test::triangulated_square();
    const auto to = test::triangulated_square();
    auto& manager = from->vertex_attribute_manager();
    // Only from's vertex 4 gets a height other than the default.
    manager.find_or_create_attribute<VariableAttribute, double>("height", 0.)
        ->set_value(4, 2.5);
    auto to_builder = TriangulatedSurfaceBuilder<3>::create(*to);
    // to's vertex 4 is moved away from from's vertex 4, telling whose positions survive the
    // transfer.
    to_builder->set_point(4, Point<3>{{0.5, 0.5, 1.}});
    // Called on the receiving manager with the source: "height" comes over while the reserved
    // attributes stay to's own.
    to->vertex_attribute_manager().transfer_attributes(manager);
    EXPECT_EQ(
        to->vertex_attribute_manager().find_attribute<double>("height")->value(
            4),
        2.5);
    // The receiver keeps its own positions, and they still follow it.
    EXPECT_EQ(to->point(4), (Point<3>{{0.5, 0.5, 1.}}));
    // A new point after the transfer checks that to's "points" is still the attribute its mesh
    // writes to.
    to_builder->create_point(Point<3>{{3., 3., 3.}});
    expect_points_in_manager(*to);
    // The source must stay consistent as well.
    expect_points_in_manager(*from);
}

}  // namespace
}  // namespace quarn
