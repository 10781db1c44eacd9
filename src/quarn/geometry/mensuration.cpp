// SPDX-License-Identifier: MIT
// Areas from the Gram determinant (any dimension), volumes from the triple
// product, polygon normals from Newell's sum around the first vertex.
#include "quarn/geometry/mensuration.hpp"

#include <algorithm>
#include <cmath>

namespace quarn {

template <index_t dimension>
double triangle_area(const Triangle<dimension>& triangle) {
    const Vector<dimension> ab{triangle.vertex(0), triangle.vertex(1)};
    const Vector<dimension> ac{triangle.vertex(0), triangle.vertex(2)};
    // The Gram value equals the squared doubled area in any dimension. Rounding can push it
    // slightly negative, hence the clamp. For example, (0,0), (2,0), (0,2) give 16 and an area of
    // 2.
    const auto gram = ab.length2() * ac.length2() - ab.dot(ac) * ab.dot(ac);
    return 0.5 * std::sqrt(std::max(gram, 0.));
}

double triangle_signed_area(const Triangle<2>& triangle) {
    // Half the 2D cross product of the two edges from vertex 0; swapping two vertices flips the
    // sign.
    return 0.5 *
           dot_perpendicular(Vector<2>{triangle.vertex(0), triangle.vertex(1)},
                             Vector<2>{triangle.vertex(0), triangle.vertex(2)});
}

double tetrahedron_signed_volume(const Tetrahedron& tetrahedron) {
    const Vector<3> ab{tetrahedron.vertex(0), tetrahedron.vertex(1)};
    const Vector<3> ac{tetrahedron.vertex(0), tetrahedron.vertex(2)};
    const Vector<3> ad{tetrahedron.vertex(0), tetrahedron.vertex(3)};
    // Triple product over six. It is zero for coplanar vertices, and its sign flips when two
    // vertices are swapped.
    return ab.dot(ac.cross(ad)) / 6.;
}

double tetrahedron_volume(const Tetrahedron& tetrahedron) {
    return std::fabs(tetrahedron_signed_volume(tetrahedron));
}

std::optional<Vector<3>> triangle_normal(const Triangle<3>& triangle) {
    const auto normal = Vector<3>{triangle.vertex(0), triangle.vertex(1)}.cross(
        Vector<3>{triangle.vertex(0), triangle.vertex(2)});
    // An absolute threshold, not relative to the triangle's size.
    if (normal.length() <= 1e-30) {
        return std::nullopt;
    }
    return normal.normalize();
}

std::optional<Vector<3>> polygon_normal(absl::Span<const Point<3>> points) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    Vector<3> normal;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        // Fan sum of cross products from points[0]; for a planar polygon its length is twice the
        // area, whatever the vertex order.
        normal = normal + Vector<3>{points[0], points[i]}.cross(
                              Vector<3>{points[0], points[i + 1]});
    }
    // A sum that cancels to near zero, as in a collapsed polygon, gives no normal.
    if (normal.length() <= 1e-30) {
        return std::nullopt;
    }
    return normal.normalize();
}

template QUARN_GEOMETRY_API double triangle_area(const Triangle<2>&);
template QUARN_GEOMETRY_API double triangle_area(const Triangle<3>&);

}  // namespace quarn
