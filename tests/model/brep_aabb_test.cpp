// SPDX-License-Identifier: MIT
// Trees over a model's line and surface meshes: one per component, keyed by
// id, answering closest-element queries with the mesh layer's distances.
#include "quarn/model/algorithm/brep_aabb.hpp"

#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <quarn/geometry/distance.hpp>
#include <quarn/mesh/algorithm/mesh_aabb.hpp>
#include <quarn/model/io/brep_input.hpp>

#include "model/helpers.hpp"

namespace quarn {
namespace {

const BRep& box_with_hole() {
    // The static local loads the model file once, on first call, and every test shares it.
    static const auto brep =
        load_brep(std::string{QUARN_SAMPLE_MODELS_DIR} + "/box_with_hole.msh");
    return brep;
}

std::vector<Point<3>> random_points(index_t nb, unsigned seed) {
    // A fixed seed gives the same query points on every run. The coordinates are drawn from [-0.5,
    // 2.5).
    std::mt19937 engine{seed};
    std::uniform_real_distribution<double> coordinate{-0.5, 2.5};
    std::vector<Point<3>> points;
    for (index_t i = 0; i < nb; ++i) {
        points.push_back(Point<3>{
            {coordinate(engine), coordinate(engine), coordinate(engine)}});
    }
    return points;
}

TEST(BRepAABBTest, OneTreePerComponentOverItsElements) {
    const auto& brep = box_with_hole();
    // Both results are keyed by component id and queried with at().
    const auto lines = create_line_meshes_aabb_trees(brep);
    const auto surfaces = create_surface_meshes_aabb_trees(brep);
    ASSERT_EQ(lines.size(), brep.nb_lines());
    ASSERT_EQ(surfaces.size(), brep.nb_surfaces());
    for (const auto& line : brep.lines()) {
        const auto& tree = lines.at(line.id());
        // Each line tree has one box per edge. Its overall box matches the mesh's bounding box
        // exactly.
        EXPECT_EQ(tree.nb_bboxes(), line.mesh().nb_edges());
        EXPECT_EQ(tree.bounding_box().min(), line.mesh().bounding_box().min());
        EXPECT_EQ(tree.bounding_box().max(), line.mesh().bounding_box().max());
    }
    for (const auto& surface : brep.surfaces()) {
        const auto& tree = surfaces.at(surface.id());
        // Each surface tree has one box per polygon.
        EXPECT_EQ(tree.nb_bboxes(), surface.mesh().nb_polygons());
        EXPECT_EQ(tree.bounding_box().min(),
                  surface.mesh().bounding_box().min());
        EXPECT_EQ(tree.bounding_box().max(),
                  surface.mesh().bounding_box().max());
    }
}

TEST(BRepAABBTest, ClosestTriangleIsTheNearestOfItsSurface) {
    const auto& brep = box_with_hole();
    const auto trees = create_surface_meshes_aabb_trees(brep);
    const auto points = random_points(50, 1);
    for (const auto& surface : brep.surfaces()) {
        const auto& mesh = surface.mesh();
        // The distance functor gives a tuple for a point and an element; its first item is the
        // distance.
        const auto distance = distance_to_triangles(mesh);
        for (const auto& point : points) {
            // Returns the closest element, the nearest point on it, and the distance to it.
            const auto [element, nearest, found] =
                trees.at(surface.id()).closest_element_box(point, distance);
            ASSERT_NE(element, NO_ID);
            // The reference is a brute-force minimum over every polygon of the surface.
            double best{std::numeric_limits<double>::max()};
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                best = std::min(best, std::get<0>(distance(point, p)));
            }
            EXPECT_NEAR(found, best, 1e-12) << surface.name();
            // The reported element must be at the reported distance, and so must the reported
            // nearest point.
            EXPECT_NEAR(std::get<0>(distance(point, element)), found, 1e-12);
            EXPECT_NEAR((Vector<3>{point, nearest}.length()), found, 1e-12);
        }
    }
}

TEST(BRepAABBTest, ClosestEdgeIsTheNearestOfItsLine) {
    const auto& brep = box_with_hole();
    const auto trees = create_line_meshes_aabb_trees(brep);
    const auto points = random_points(50, 2);
    for (const auto& line : brep.lines()) {
        const auto& mesh = line.mesh();
        const auto distance = distance_to_edges(mesh);
        for (const auto& point : points) {
            const auto [element, nearest, found] =
                trees.at(line.id()).closest_element_box(point, distance);
            ASSERT_NE(element, NO_ID);
            double best{std::numeric_limits<double>::max()};
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                best = std::min(best, std::get<0>(distance(point, e)));
            }
            EXPECT_NEAR(found, best, 1e-12) << line.name();
            EXPECT_NEAR((Vector<3>{point, nearest}.length()), found, 1e-12);
        }
    }
}

TEST(BRepAABBTest, ComponentWithoutElementHasAnEmptyTree) {
    // A box model of size 1 gets a new line and a new surface that have no mesh elements.
    auto model = test::box_model(1);
    BRepBuilder builder{model.brep};
    const auto line = builder.add_line();
    const auto surface = builder.add_surface();
    const auto lines = create_line_meshes_aabb_trees(model.brep);
    const auto surfaces = create_surface_meshes_aabb_trees(model.brep);
    EXPECT_EQ(lines.at(line).nb_bboxes(), 0u);
    EXPECT_EQ(surfaces.at(surface).nb_bboxes(), 0u);
    // A query on an empty tree finds no element and returns NO_ID.
    EXPECT_EQ(std::get<0>(lines.at(line).closest_element_box(
                  Point<3>{}, distance_to_edges(model.brep.line(line).mesh()))),
              NO_ID);
    // The others still index their meshes' elements.
    EXPECT_EQ(lines.at(model.lines[0]).nb_bboxes(), 1u);
    // A line of the box model has one edge, and a surface has two polygons.
    EXPECT_EQ(surfaces.at(model.surfaces[0]).nb_bboxes(), 2u);
}

}  // namespace
}  // namespace quarn
