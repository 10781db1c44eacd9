// SPDX-License-Identifier: MIT
// Intersections of boxes with segments (slab clipping) and triangles
// (separating axes), closed on both sides.
#include "quarn/geometry/bounding_box.hpp"

#include <cmath>

#include <quarn/geometry/basic_objects.hpp>

namespace quarn {
namespace {

// Half widths of the box and a tolerance of 1e-12 of the sizes involved.
template <index_t dimension>
double size_tolerance(const BoundingBox<dimension>& box,
                      const Triangle<dimension>& triangle) {
    // size ends as the largest single extent among the box and the triangle's bounding box. For a
    // box 10 wide and a triangle 2 wide, the tolerance is 1e-11.
    double size{0.};
    const auto box_diagonal = box.diagonal();
    const auto triangle_diagonal = triangle.bounding_box().diagonal();
    for (local_index_t d = 0; d < dimension; ++d) {
        size =
            std::max({size, box_diagonal.value(d), triangle_diagonal.value(d)});
    }
    return 1e-12 * size;
}

// Whether the projections of the triangle (values) and of the box
// (centered, half width radius) on one axis are apart.
bool separated_on_axis(double p0, double p1, double p2, double radius) {
    // The two intervals touching counts as overlapping, so a triangle lying on the box boundary
    // intersects it.
    const auto low = std::min({p0, p1, p2});
    const auto high = std::max({p0, p1, p2});
    return low > radius || high < -radius;
}

// Separating-axis test in 2D, run in coordinates centered on the box. It tries the two box axes
// and then the normal of each triangle edge.
bool triangle_box(const BoundingBox<2>& box, const Triangle<2>& triangle) {
    const auto tolerance = size_tolerance(box, triangle);
    const auto center = box.center();
    std::array<Vector<2>, 3> v;
    for (local_index_t i = 0; i < 3; ++i) {
        v[i] = Vector<2>{center, triangle.vertex(i)};
    }
    const auto half = box.diagonal() * 0.5;
    for (local_index_t d = 0; d < 2; ++d) {
        if (separated_on_axis(v[0].value(d), v[1].value(d), v[2].value(d),
                              half.value(d) + tolerance)) {
            return false;
        }
    }
    for (local_index_t e = 0; e < 3; ++e) {
        const auto edge = v[(e + 1) % 3] - v[e];
        // The edge normal is not normalized, so the tolerance is scaled by its length to stay in
        // distance units.
        const Vector<2> axis{{-edge.value(1), edge.value(0)}};
        const auto radius = half.value(0) * std::fabs(axis.value(0)) +
                            half.value(1) * std::fabs(axis.value(1));
        if (separated_on_axis(axis.dot(v[0]), axis.dot(v[1]), axis.dot(v[2]),
                              radius + tolerance * axis.length())) {
            return false;
        }
    }
    return true;
}

// Separating-axis test in 3D with up to 13 axes: the 3 box axes, the triangle normal, and the 9
// cross products of box axes with triangle edges.
bool triangle_box(const BoundingBox<3>& box, const Triangle<3>& triangle) {
    const auto tolerance = size_tolerance(box, triangle);
    const auto center = box.center();
    std::array<Vector<3>, 3> v;
    for (local_index_t i = 0; i < 3; ++i) {
        v[i] = Vector<3>{center, triangle.vertex(i)};
    }
    const auto half = box.diagonal() * 0.5;
    const auto radius_on = [&half](const Vector<3>& axis) {
        return half.value(0) * std::fabs(axis.value(0)) +
               half.value(1) * std::fabs(axis.value(1)) +
               half.value(2) * std::fabs(axis.value(2));
    };
    // The three box axes.
    for (local_index_t d = 0; d < 3; ++d) {
        if (separated_on_axis(v[0].value(d), v[1].value(d), v[2].value(d),
                              half.value(d) + tolerance)) {
            return false;
        }
    }
    const std::array<Vector<3>, 3> edges{
        {v[1] - v[0], v[2] - v[1], v[0] - v[2]}};
    // The triangle's plane.
    const auto normal = edges[0].cross(edges[1]);
    // A degenerate triangle has a zero normal, and its plane test is skipped.
    if (normal.length2() > 0.) {
        const auto distance = normal.dot(v[0]);
        if (std::fabs(distance) >
            radius_on(normal) + tolerance * normal.length()) {
            return false;
        }
    }
    // Cross products of box axes and triangle edges.
    for (local_index_t d = 0; d < 3; ++d) {
        Vector<3> box_axis;
        box_axis.set_value(d, 1.);
        for (const auto& edge : edges) {
            const auto axis = box_axis.cross(edge);
            const auto length = axis.length();
            // An edge parallel to a box axis gives a null cross product, which cannot separate
            // anything, so that axis is skipped.
            if (length <= 1e-30) {
                continue;
            }
            if (separated_on_axis(axis.dot(v[0]), axis.dot(v[1]),
                                  axis.dot(v[2]),
                                  radius_on(axis) + tolerance * length)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Slab clipping over the segment parameter range [0,1]. Each axis narrows [enter, leave], and the
// segment misses the box as soon as that range becomes empty.
template <index_t dimension>
bool BoundingBox<dimension>::intersects(
    const Segment<dimension>& segment) const {
    if (is_empty()) {
        return false;
    }
    const auto& origin = segment.vertex(0);
    const auto direction = segment.direction();
    double enter{0.};
    double leave{1.};
    for (local_index_t d = 0; d < dimension; ++d) {
        const auto start = origin.value(d);
        const auto step = direction.value(d);
        // A segment parallel to a slab either lies within it on that axis or misses the box
        // entirely.
        if (step == 0.) {
            if (start < min_.value(d) || start > max_.value(d)) {
                return false;
            }
            continue;
        }
        auto t_min = (min_.value(d) - start) / step;
        auto t_max = (max_.value(d) - start) / step;
        // A negative step reverses the order in which the segment crosses the two slab planes.
        if (t_min > t_max) {
            std::swap(t_min, t_max);
        }
        enter = std::max(enter, t_min);
        leave = std::min(leave, t_max);
        // For the segment (-1,0.5)-(2,0.5) and the box [0,1]², axis 0 gives [1/3, 2/3] and axis 1
        // has step 0 with 0.5 inside, so the result is true.
        if (enter > leave) {
            return false;
        }
    }
    return true;
}

template <index_t dimension>
bool BoundingBox<dimension>::intersects(
    const Triangle<dimension>& triangle) const {
    // An empty box intersects nothing.
    if (is_empty()) {
        return false;
    }
    return triangle_box(*this, triangle);
}

// Only 2D and 3D boxes are instantiated.
template class BoundingBox<2>;
template class BoundingBox<3>;

}  // namespace quarn
