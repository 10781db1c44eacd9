// SPDX-License-Identifier: MIT
// Writes one small mesh of each kind, with attributes, as VTK files into
// the directory given on the command line; check_vtk_with_meshio.py reads
// them back with meshio.
#include <iostream>
#include <string>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/io/mesh_output.hpp>

#include "mesh/helpers.hpp"

int main(int argc, char** argv) {
    using namespace quarn;
    // Exactly one argument, the output directory, is required; otherwise the program exits with
    // code 2.
    if (argc != 2) {
        std::cerr << "usage: vtk_sample_writer <output directory>\n";
        return 2;
    }
    const std::string dir{argv[1]};

    auto points = PointSet<2>::create();
    auto points_builder = PointSetBuilder<2>::create(*points);
    auto weight =
        points->vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("weight", 0.);
    for (index_t v = 0; v < 3; ++v) {
        // The three 2D points are (0,0), (1,2) and (2,4), with weights 0, 0.5 and 1.
        points_builder->create_point(Point<2>{{1. * v, 2. * v}});
        weight->set_value(v, 0.5 * v);
    }
    // Each mesh is written in both the .vtp and .vtu forms, so both can be read back.
    save_point_set(*points, dir + "/points.vtp");
    save_point_set(*points, dir + "/points.vtu");

    auto curve = EdgedCurve<3>::create();
    auto curve_builder = EdgedCurveBuilder<3>::create(*curve);
    // Three points up the z axis, joined by two edges: 0–1 and 1–2.
    for (index_t v = 0; v < 3; ++v) {
        curve_builder->create_point(Point<3>{{0., 0., 1. * v}});
    }
    curve_builder->create_edge(0, 1);
    curve_builder->create_edge(1, 2);
    auto length =
        curve->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("length", 0.);
    // Only edge 1 gets its length; edge 0 keeps the default 0.
    length->set_value(1, curve->edge_length(1));
    save_edged_curve(*curve, dir + "/curve.vtp");
    save_edged_curve(*curve, dir + "/curve.vtu");

    auto surface = test::triangulated_square();
    // The int attribute holds 3·p per polygon. The Point-valued attribute copies each vertex
    // position, which covers a vector-valued attribute.
    auto id = surface->polygon_attribute_manager()
                  .find_or_create_attribute<VariableAttribute, int>("id", 0);
    auto position = surface->vertex_attribute_manager()
                        .find_or_create_attribute<VariableAttribute, Point<3>>(
                            "position", Point<3>{});
    for (index_t p = 0; p < surface->nb_polygons(); ++p) {
        id->set_value(p, static_cast<int>(p) * 3);
    }
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
        position->set_value(v, surface->point(v));
    }
    save_triangulated_surface(*surface, dir + "/surface.vtp");
    save_triangulated_surface(*surface, dir + "/surface.vtu");

    auto solid = HybridSolid<3>::create();
    auto solid_builder = HybridSolidBuilder<3>::create(*solid);
    // The cube's corners get index x + 2y + 4z. So 0 to 3 form the bottom face, 4 to 7 the top,
    // and 7 is (1,1,1).
    for (index_t z = 0; z < 2; ++z) {
        for (index_t y = 0; y < 2; ++y) {
            for (index_t x = 0; x < 2; ++x) {
                solid_builder->create_point(Point<3>{{1. * x, 1. * y, 1. * z}});
            }
        }
    }
    // The points made after the cube's eight take indices 8 to 11: the apex above the cube, a
    // point below it, and two points beside it at x = 2.
    const auto apex = solid_builder->create_point(Point<3>{{0.5, 0.5, 2.}});
    const auto below = solid_builder->create_point(Point<3>{{0.5, 0.5, -1.}});
    const auto side = solid_builder->create_point(Point<3>{{2., 0.5, 0.}});
    const auto top = solid_builder->create_point(Point<3>{{2., 0.5, 1.}});
    // The bottom face is walked 0, 1, 3, 2, that is (0,0,0), (1,0,0), (1,1,0), (0,1,0), and the
    // top face the same way one level up.
    solid_builder->create_hexahedron({0, 1, 3, 2, 4, 5, 7, 6});
    // A pyramid on the top face, a tetrahedron under the bottom face and a prism on the x = 1 side
    // give one cell of each kind in the file.
    solid_builder->create_pyramid({4, 5, 7, 6, apex});
    solid_builder->create_tetrahedron({0, 2, 1, below});
    solid_builder->create_prism({1, side, 3, 5, top, 7});
    auto volume =
        solid->polyhedron_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("volume", 0.);
    // Each cell's computed volume is stored per polyhedron.
    for (index_t p = 0; p < solid->nb_polyhedra(); ++p) {
        volume->set_value(p, solid->polyhedron_volume(p));
    }
    save_hybrid_solid(*solid, dir + "/solid.vtu");
    return 0;
}
