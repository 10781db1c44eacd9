// SPDX-License-Identifier: MIT
// Small meshes built in code for the mesh-layer tests.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/mesh/mesh_library.hpp>

namespace quarn {
namespace test {

/// A scratch file name of the running test's own: CTest runs test cases in
/// parallel in one folder, so fixed names would collide.
inline std::string scratch_file(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix =
        info == nullptr
            ? std::string{"test"}
            : std::string{info->test_suite_name()} + "_" + info->name();
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    return prefix + "_" + name;
}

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

/// Corner k of a unit cube in the hexahedron's local order: 0-3
/// counter-clockwise at z = 0, 4-7 above them.
inline constexpr std::array<std::array<double, 3>, 8> HEXAHEDRON_CORNERS{
    {{0., 0., 0.},
     {1., 0., 0.},
     {1., 1., 0.},
     {0., 1., 0.},
     {0., 0., 1.},
     {1., 0., 1.},
     {1., 1., 1.},
     {0., 1., 1.}}};

/// The unit cubes of an nx x ny x nz grid whose corner is at the origin,
/// in x-fastest order, each with its own eight vertices (shared corners
/// are duplicated): the input of a vertex merge.
inline std::unique_ptr<HybridSolid<3>> separate_hexahedra(
    const std::array<index_t, 3>& cells, const Point<3>& origin = Point<3>{}) {
    auto mesh = HybridSolid<3>::create();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    builder->reserve_polyhedra(cells[0] * cells[1] * cells[2]);
    for (index_t z = 0; z < cells[2]; ++z) {
        for (index_t y = 0; y < cells[1]; ++y) {
            for (index_t x = 0; x < cells[0]; ++x) {
                std::array<index_t, 8> vertices;
                for (index_t k = 0; k < 8; ++k) {
                    const auto& c = HEXAHEDRON_CORNERS[k];
                    vertices[k] = builder->create_point(
                        origin + Point<3>{{x + c[0], y + c[1], z + c[2]}});
                }
                builder->create_hexahedron(vertices);
            }
        }
    }
    return mesh;
}

// The six tetrahedra of the cube's Kuhn subdivision: each follows one path
// of unit steps from corner 0 to corner 7 (corner bits x, y, z), so that
// neighbouring cubes cut their shared faces the same way.
inline constexpr std::array<std::array<int, 3>, 6> AXIS_ORDERS{
    {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};

/// A grid of n^3 unit cubes, vertex x + (n + 1)(y + (n + 1)z) at (x, y, z),
/// each cube cut into six positively oriented tetrahedra.
inline std::unique_ptr<TetrahedralSolid<3>> kuhn_grid(index_t n) {
    auto mesh = TetrahedralSolid<3>::create();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    const auto m = n + 1;
    for (index_t z = 0; z < m; ++z) {
        for (index_t y = 0; y < m; ++y) {
            for (index_t x = 0; x < m; ++x) {
                builder->create_point(Point<3>{{1. * x, 1. * y, 1. * z}});
            }
        }
    }
    builder->reserve_polyhedra(6 * n * n * n);
    const std::array<index_t, 3> strides{1, m, m * m};
    for (index_t z = 0; z < n; ++z) {
        for (index_t y = 0; y < n; ++y) {
            for (index_t x = 0; x < n; ++x) {
                const index_t origin = x + m * (y + m * z);
                for (index_t k = 0; k < AXIS_ORDERS.size(); ++k) {
                    const auto& order = AXIS_ORDERS[k];
                    std::array<index_t, 4> tet{origin, 0, 0, 0};
                    for (int step = 0; step < 3; ++step) {
                        tet[step + 1] = tet[step] + strides[order[step]];
                    }
                    // Odd permutations give negative volumes: swap two
                    // vertices to orient every tetrahedron positively.
                    if (k == 1 || k == 2 || k == 5) {
                        std::swap(tet[2], tet[3]);
                    }
                    builder->create_tetrahedron(tet);
                }
            }
        }
    }
    return mesh;
}

}  // namespace test
}  // namespace quarn
