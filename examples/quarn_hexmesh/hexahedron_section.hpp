// SPDX-License-Identifier: MIT
// Where a horizontal plane cuts a hexahedron or a triangle, in the plane's
// (x, y) coordinates, for drawing sections of hexahedral meshes.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace quarn {
namespace examples {

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

/// The convex polygon, counter-clockwise in (x, y), of the points of the
/// hexahedron with straight edges (corners in the solid-mesh order: 0-3 one
/// face, 4-7 above them) on the plane z = height; a face lying in the plane
/// gives that face. Empty when the plane misses the hexahedron or meets it
/// in fewer than three distinct points.
std::vector<Point2> hexahedron_section(const std::array<Point3, 8>& corners,
                                       double height);

/// The segment where the plane z = height cuts the triangle, if it cuts it
/// in two distinct points.
std::optional<std::array<Point2, 2>> triangle_section(
    const std::array<Point3, 3>& corners, double height);

/// Signed area, positive for a counter-clockwise polygon.
double polygon_area(const std::vector<Point2>& polygon);

}  // namespace examples
}  // namespace quarn
