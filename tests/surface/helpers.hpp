// SPDX-License-Identifier: MIT
// Small surfaces built in code for the surface-library tests and
// benchmarks: lattice patches of planes, height fields and spheres.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include <quarn/mesh/builder/triangulated_surface_builder.hpp>

namespace quarn {
namespace test {

/// An n x n cell lattice mapped into space by position(i, j), i and j in
/// 0..n: vertex (n + 1) j + i, each cell cut along its diagonal into two
/// triangles counter-clockwise in (i, j). Adjacencies are computed.
inline std::unique_ptr<TriangulatedSurface<3>> lattice_surface(
    index_t n, const std::function<Point<3>(index_t, index_t)>& position) {
    auto mesh = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    for (index_t j = 0; j <= n; ++j) {
        for (index_t i = 0; i <= n; ++i) {
            builder->create_point(position(i, j));
        }
    }
    builder->reserve_polygons(2 * n * n);
    for (index_t j = 0; j < n; ++j) {
        for (index_t i = 0; i < n; ++i) {
            const index_t v = (n + 1) * j + i;
            builder->create_triangle({v, v + 1, v + n + 2});
            builder->create_triangle({v, v + n + 2, v + n + 1});
        }
    }
    builder->compute_polygon_adjacencies();
    return mesh;
}

/// A planar lattice patch in the plane through origin spanned by the two
/// (not necessarily orthonormal) axes: vertex (i, j) at
/// origin + i h axis1 + j h axis2, with h = 1 / n.
inline std::unique_ptr<TriangulatedSurface<3>> planar_patch(
    index_t n,
    const Point<3>& origin,
    const Vector<3>& axis1,
    const Vector<3>& axis2) {
    const double h = 1. / n;
    return lattice_surface(n, [&](index_t i, index_t j) {
        return origin + axis1 * (h * i) + axis2 * (h * j);
    });
}

/// The part of the unit sphere above the square [-0.6, 0.6]^2 of the xy
/// plane: a cap with 2 n^2 triangles, a topological disk.
inline std::unique_ptr<TriangulatedSurface<3>> spherical_cap(index_t n) {
    const double h = 1.2 / n;
    return lattice_surface(n, [&](index_t i, index_t j) {
        const double x = -0.6 + h * i;
        const double y = -0.6 + h * j;
        return Point<3>{{x, y, std::sqrt(1. - x * x - y * y)}};
    });
}

/// A bumpy height field over the unit square: a sum of sines with a few
/// bumps in each direction, 2 n^2 triangles.
inline std::unique_ptr<TriangulatedSurface<3>> bumpy_height_field(index_t n) {
    const double h = 1. / n;
    return lattice_surface(n, [&](index_t i, index_t j) {
        const double x = h * i;
        const double y = h * j;
        constexpr double PI = 3.14159265358979323846;
        return Point<3>{{x, y,
                         0.08 * std::sin(6. * PI * x) * std::cos(4. * PI * y) +
                             0.05 * std::sin(2. * PI * (x + y))}};
    });
}

}  // namespace test
}  // namespace quarn
