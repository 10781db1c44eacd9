// SPDX-License-Identifier: MIT
// Tests of the mesh AABB trees and distance functors: closest tetrahedron,
// triangle and edge against brute force on seeded random meshes, anisotropic
// box queries, and the checks on element kinds.
#include "quarn/mesh/algorithm/mesh_aabb.hpp"

#include <random>

#include <gtest/gtest.h>

#include <quarn/geometry/distance.hpp>
#include <quarn/geometry/ellipse.hpp>
#include <quarn/mesh/builder/edged_curve_builder.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// Draws each coordinate independently and uniformly from [low, high), so a seeded engine always
// yields the same sequence of points and every test stays reproducible.
template <index_t dimension>
Point<dimension> random_point(std::mt19937& engine, double low, double high) {
    std::uniform_real_distribution<double> coordinate{low, high};
    Point<dimension> point;
    for (local_index_t d = 0; d < dimension; ++d) {
        point.set_value(d, coordinate(engine));
    }
    return point;
}

/// The tree's closest element has the brute-force smallest distance, and
/// the returned point and distance are those of that element.
template <index_t dimension, typename Distance>
void expect_closest_matches_brute_force(const AABBTree<dimension>& tree,
                                        const Distance& distance,
                                        index_t nb_elements,
                                        unsigned seed,
                                        double low,
                                        double high) {
    // The tree holds one box per element, so this check makes the brute-force loop below cover
    // exactly the elements the tree indexes.
    ASSERT_EQ(tree.nb_bboxes(), nb_elements);
    std::mt19937 engine{seed};
    for (index_t q = 0; q < 200; ++q) {
        const auto query = random_point<dimension>(engine, low, high);
        double best{std::numeric_limits<double>::infinity()};
        for (index_t e = 0; e < nb_elements; ++e) {
            // The functor returns a tuple whose first entry is the distance and whose second is
            // the closest point; the minimum over all elements is the reference the tree must
            // reach.
            best = std::min(best, std::get<0>(distance(query, e)));
        }
        const auto [element, point, found] =
            tree.closest_element_box(query, distance);
        ASSERT_NE(element, NO_ID);
        // Distances are compared, not element ids, so a tie between two elements at the same
        // distance passes whichever one the tree returns.
        EXPECT_DOUBLE_EQ(found, best) << "query " << q;
        // Evaluating the functor again on the returned element must give back exactly the tree's
        // distance and point, so the tree reports the functor's own values rather than values from
        // some other computation.
        const auto [element_distance, element_point] = distance(query, element);
        EXPECT_EQ(element_distance, found);
        EXPECT_EQ(element_point, point);
        // The returned point's Euclidean distance to the query must equal the reported distance,
        // which ties the functor's two outputs together.
        EXPECT_NEAR((Vector<dimension>{point, query}.length()), found, 1e-12);
    }
}

TEST(MeshAABB, ClosestTetrahedronMatchesBruteForce) {
    OpenQuarnMeshLibrary::initialize();
    auto mesh = test::kuhn_grid(4);
    std::mt19937 engine{3};
    auto builder = SolidMeshBuilder<3>::create(*mesh);
    // Moves every vertex by up to 0.2 along each axis, so the tetrahedra have irregular shapes and
    // the test does not rest on a regular layout.
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        builder->set_point(v,
                           mesh->point(v) + random_point<3>(engine, -0.2, 0.2));
    }
    const auto tree = create_aabb_tree(*mesh);
    // The tree's root box must equal the mesh's box exactly, coordinate for coordinate, after the
    // perturbation.
    EXPECT_EQ(tree.bounding_box().min(), mesh->bounding_box().min());
    EXPECT_EQ(tree.bounding_box().max(), mesh->bounding_box().max());
    const auto distance = distance_to_tetrahedra(*mesh);
    // Query seed 4 differs from the perturbation's seed 3, so the queries come from a separate
    // random stream.
    expect_closest_matches_brute_force(tree, distance, mesh->nb_polyhedra(), 4,
                                       -1., 5.);
    // Inside the solid the closest tetrahedron contains the query.
    const auto [element, point, found] =
        tree.closest_element_box(Point<3>{{2.1, 1.9, 2.05}}, distance);
    // Exact zero and the query itself as closest point: no rounding is allowed for a query that
    // lies inside a tetrahedron.
    EXPECT_EQ(found, 0.);
    EXPECT_EQ(point, (Point<3>{{2.1, 1.9, 2.05}}));
}

/// A soup of small random triangles in the unit square or cube.
template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>> random_triangles(
    unsigned seed) {
    auto mesh = TriangulatedSurface<dimension>::create();
    auto builder = TriangulatedSurfaceBuilder<dimension>::create(*mesh);
    std::mt19937 engine{seed};
    // Every triangle gets three fresh vertices, none shared, each within 0.05 of a corner drawn in
    // [0, 1), so vertices lie in [-0.05, 1.05) and triangles may overlap or cross.
    for (index_t t = 0; t < 300; ++t) {
        const auto corner = random_point<dimension>(engine, 0., 1.);
        std::array<index_t, 3> vertices;
        for (auto& v : vertices) {
            v = builder->create_point(
                corner + random_point<dimension>(engine, -0.05, 0.05));
        }
        builder->create_triangle(vertices);
    }
    return mesh;
}

/// A random walk of 300 short edges, some vertices used twice.
template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> random_curve(unsigned seed) {
    auto mesh = EdgedCurve<dimension>::create();
    auto builder = EdgedCurveBuilder<dimension>::create(*mesh);
    std::mt19937 engine{seed};
    // The walk starts at the origin, which becomes vertex 0.
    auto previous = builder->create_point(Point<dimension>{});
    for (index_t e = 0; e < 300; ++e) {
        const auto next = builder->create_point(
            mesh->point(previous) + random_point<dimension>(engine, -0.1, 0.1));
        builder->create_edge(previous, next);
        // On every seventh edge the walk jumps back to vertex next / 2, which always exists since
        // it is less than next; e.g. at e = 6 the new vertex is 7, so edge 7 starts from vertex 3,
        // which then has a third edge.
        previous = e % 7 == 6 ? next / 2 : next;
    }
    return mesh;
}

template <typename T>
class MeshAABBDimensionTest : public ::testing::Test {};
// gtest typed tests are parameterised by types, so each dimension is wrapped in a struct that
// carries it as a constant.
struct TwoD {
    static constexpr index_t value = 2;
};
struct ThreeD {
    static constexpr index_t value = 3;
};
using Dimensions = ::testing::Types<TwoD, ThreeD>;
TYPED_TEST_SUITE(MeshAABBDimensionTest, Dimensions);

TYPED_TEST(MeshAABBDimensionTest, ClosestTriangleMatchesBruteForce) {
    constexpr auto D = TypeParam::value;
    const auto mesh = random_triangles<D>(11);
    const auto tree = create_aabb_tree(*mesh);
    // Queries in [-0.3, 1.3) reach past the soup's extent of [-0.05, 1.05), so queries far from
    // every triangle are checked as well as ones among them.
    expect_closest_matches_brute_force<D>(tree, distance_to_triangles(*mesh),
                                          mesh->nb_polygons(), 12, -0.3, 1.3);
}

TYPED_TEST(MeshAABBDimensionTest, ClosestEdgeMatchesBruteForce) {
    constexpr auto D = TypeParam::value;
    const auto mesh = random_curve<D>(13);
    const auto tree = create_aabb_tree(*mesh);
    // Queries in [-1.5, 1.5) on each axis surround the walk's starting point at the origin.
    expect_closest_matches_brute_force<D>(tree, distance_to_edges(*mesh),
                                          mesh->nb_edges(), 14, -1.5, 1.5);
}

/// The edges or triangles of a box query around the ellipse whose
/// anisotropic distance is at most 1 are exactly those that reach into the
/// ellipse, found by brute force over every element.
template <index_t dimension, typename Anisotropic>
void expect_box_query_finds_elements_in_ellipse(const AABBTree<dimension>& tree,
                                                const Anisotropic& anisotropic,
                                                const Frame<dimension>& axes,
                                                index_t nb_elements,
                                                unsigned seed) {
    std::mt19937 engine{seed};
    index_t nb_found{0};
    for (index_t q = 0; q < 100; ++q) {
        const auto query = random_point<dimension>(engine, 0., 1.);
        std::vector<index_t> expected;
        for (index_t e = 0; e < nb_elements; ++e) {
            // Brute force collects the expected elements in increasing order, which is why the
            // tree's results are sorted before the comparison.
            if (std::get<0>(anisotropic(query, e)) <= 1.) {
                expected.push_back(e);
            }
        }
        std::vector<index_t> found;
        // The tree visits only elements whose boxes meet the ellipse's bounding box, and the
        // callback keeps those within anisotropic distance 1; equality with the brute-force list
        // shows the box prefilter drops no element that reaches the ellipse and reports none
        // twice.
        tree.compute_bbox_element_bbox_intersections(
            Ellipse<dimension>{query, axes}.bounding_box(), [&](index_t e) {
                const auto [distance, point] = anisotropic(query, e);
                if (distance <= 1.) {
                    found.push_back(e);
                    const Ellipse<dimension> ellipse{query,
                                                     axes.rescale(1.000001)};
                    EXPECT_TRUE(ellipse.contains(point));
                }
            });
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << "query " << q;
        nb_found += static_cast<index_t>(found.size());
    }
    // At least one hit over the 100 queries keeps the test from passing vacuously with both lists
    // empty.
    EXPECT_GT(nb_found, 0);
}

TYPED_TEST(MeshAABBDimensionTest, AnisotropicBoxQueryFindsElementsInEllipse) {
    constexpr auto D = TypeParam::value;
    // A long, thin and tilted ellipse.
    Frame<D> axes;
    Vector<D> long_axis;
    // The long axis (0.2, 0.1) and the short axis (-0.01, 0.02) are orthogonal, since 0.2 × -0.01
    // + 0.1 × 0.02 = 0, and their lengths differ by a factor of 10, about 0.224 against 0.0224.
    long_axis.set_value(0, 0.2);
    long_axis.set_value(1, 0.1);
    Vector<D> short_axis;
    short_axis.set_value(0, -0.01);
    short_axis.set_value(1, 0.02);
    axes.set_direction(0, long_axis);
    axes.set_direction(1, short_axis);
    if constexpr (D == 3) {
        axes.set_direction(2, Vector<3>{{0., 0., 0.03}});
    }
    // Triangles and edges each use their own seeds for the mesh and for the queries.
    const auto surface = random_triangles<D>(15);
    expect_box_query_finds_elements_in_ellipse<D>(
        create_aabb_tree(*surface),
        anisotropic_distance_to_triangles(*surface, axes), axes,
        surface->nb_polygons(), 16);
    const auto curve = random_curve<D>(17);
    expect_box_query_finds_elements_in_ellipse<D>(
        create_aabb_tree(*curve), anisotropic_distance_to_edges(*curve, axes),
        axes, curve->nb_edges(), 18);
}

TEST(MeshAABB, DistanceFunctorsCheckTheElementKinds) {
    const auto hexahedra = test::two_hexahedra();
    // A tree builds over hexahedra without complaint; only the distance functor checks the element
    // kinds.
    EXPECT_EQ(create_aabb_tree(*hexahedra).nb_bboxes(), 2);
    // Constructing the functor alone must raise the error, before any query, and the message names
    // polyhedron 0.
    test::expect_error_start([&] { distance_to_tetrahedra(*hexahedra); },
                             "[distance_to_tetrahedra] Polyhedron 0 is not a "
                             "tetrahedron");
    auto quads = PolygonalSurface<3>::create();
    auto builder = PolygonalSurfaceBuilder<3>::create(*quads);
    for (const auto& c : test::HEXAHEDRON_CORNERS) {
        builder->create_point(Point<3>{c});
    }
    // Polygon 0 is a triangle and polygon 1 a quad, so the errors below name polygon 1, the first
    // polygon that is not a triangle.
    builder->create_polygon(std::vector<index_t>{0, 1, 2});
    builder->create_polygon(std::vector<index_t>{0, 1, 5, 4});
    const auto tree = create_aabb_tree(*quads);
    // Like the tree over hexahedra, this tree accepts every polygon whatever its vertex count.
    EXPECT_EQ(tree.nb_bboxes(), 2);
    EXPECT_EQ(tree.bounding_box().max(), (Point<3>{{1., 1., 1.}}));
    test::expect_error_start(
        [&] { distance_to_triangles(*quads); },
        "[distance_to_triangles] Polygon 1 has 4 vertices: the surface must "
        "be made of triangles only.");
    test::expect_error_start(
        [&] { anisotropic_distance_to_triangles(*quads, Frame<3>{}); },
        "[anisotropic_distance_to_triangles] Polygon 1 has 4 vertices");
}

TEST(MeshAABB, EmptyMeshesGiveEmptyTrees) {
    const auto solid = TetrahedralSolid<3>::create();
    const auto tree = create_aabb_tree(*solid);
    EXPECT_EQ(tree.nb_bboxes(), 0);
    const auto distance = distance_to_tetrahedra(*solid);
    // With no elements the search returns NO_ID as the element, the first entry of its result.
    EXPECT_EQ(std::get<0>(tree.closest_element_box(Point<3>{}, distance)),
              NO_ID);
    // An empty 2D curve also gives a tree with zero boxes.
    EXPECT_EQ(create_aabb_tree(*EdgedCurve<2>::create()).nb_bboxes(), 0);
}

}  // namespace
}  // namespace quarn
