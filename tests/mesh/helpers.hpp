// Small meshes built in code for the mesh-layer tests.
#pragma once

#include <memory>

#include <quarn/mesh/mesh_library.hpp>
#include <quarn/mesh/solid_mesh_builder.hpp>
#include <quarn/mesh/surface_mesh_builder.hpp>

namespace quarn {
namespace test {

/// The unit square on a 3 x 3 vertex lattice (vertex 3j + i at (i/2, j/2)),
/// each of the four cells split along its diagonal into two
/// counter-clockwise triangles: 8 triangles, centre vertex 4.
inline std::unique_ptr<TriangulatedSurface<3>> triangulated_square() {
    auto mesh = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    for (index_t j = 0; j < 3; ++j) {
        for (index_t i = 0; i < 3; ++i) {
            builder->create_point(Point<3>{{0.5 * i, 0.5 * j, 0.}});
        }
    }
    for (index_t j = 0; j < 2; ++j) {
        for (index_t i = 0; i < 2; ++i) {
            const index_t v = 3 * j + i;
            builder->create_triangle({v, v + 1, v + 4});
            builder->create_triangle({v, v + 4, v + 3});
        }
    }
    builder->compute_polygon_adjacencies();
    return mesh;
}

/// Two well-oriented tetrahedra sharing the facet (1, 2, 3): vertex 0 at the
/// origin, 1, 2, 3 on the axes, 4 at (1, 1, 1).
inline std::unique_ptr<TetrahedralSolid<3>> two_tetrahedra() {
    auto mesh = TetrahedralSolid<3>::create();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1., 0., 0.}});
    builder->create_point(Point<3>{{0., 1., 0.}});
    builder->create_point(Point<3>{{0., 0., 1.}});
    builder->create_point(Point<3>{{1., 1., 1.}});
    builder->create_tetrahedron({0, 1, 2, 3});
    builder->create_tetrahedron({1, 2, 3, 4});
    builder->compute_polyhedron_adjacencies();
    return mesh;
}

/// Two unit cubes side by side along x, sharing the face x = 1: vertices
/// 0-5 at z = 0 (row y = 0 then y = 1), 6-11 above them.
inline std::unique_ptr<HybridSolid<3>> two_hexahedra() {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    for (index_t z = 0; z < 2; ++z) {
        for (index_t y = 0; y < 2; ++y) {
            for (index_t x = 0; x < 3; ++x) {
                builder->create_point(Point<3>{{1. * x, 1. * y, 1. * z}});
            }
        }
    }
    builder->create_hexahedron({0, 1, 4, 3, 6, 7, 10, 9});
    builder->create_hexahedron({1, 2, 5, 4, 7, 8, 11, 10});
    builder->compute_polyhedron_adjacencies();
    return mesh;
}

}  // namespace test
}  // namespace quarn
