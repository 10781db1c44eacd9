// SPDX-License-Identifier: MIT
// Small geometric objects built from points: segments, triangles,
// tetrahedra and planes. Plain copyable values that own their points.
#pragma once

#include <array>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/vector.hpp>

namespace quarn {

/// A segment between two points, vertex 0 then vertex 1.
template <index_t dimension>
class Segment {
public:
    Segment(const Point<dimension>& p0, const Point<dimension>& p1)
        : vertices_{{p0, p1}} {}

    const std::array<Point<dimension>, 2>& vertices() const {
        return vertices_;
    }
    const Point<dimension>& vertex(local_index_t v) const {
        return vertices_[v];
    }
    void set_point(local_index_t v, const Point<dimension>& point) {
        vertices_[v] = point;
    }
    /// Vector from vertex 0 to vertex 1.
    Vector<dimension> direction() const {
        return Vector<dimension>{vertices_[0], vertices_[1]};
    }
    double length() const { return direction().length(); }
    Point<dimension> barycenter() const {
        return (vertices_[0] + vertices_[1]) * 0.5;
    }
    BoundingBox<dimension> bounding_box() const {
        BoundingBox<dimension> box;
        box.add_point(vertices_[0]);
        box.add_point(vertices_[1]);
        return box;
    }

private:
    std::array<Point<dimension>, 2> vertices_;
};

/// A triangle of three points, in the order given.
template <index_t dimension>
class Triangle {
public:
    Triangle(const Point<dimension>& p0,
             const Point<dimension>& p1,
             const Point<dimension>& p2)
        : vertices_{{p0, p1, p2}} {}

    const std::array<Point<dimension>, 3>& vertices() const {
        return vertices_;
    }
    const Point<dimension>& vertex(local_index_t v) const {
        return vertices_[v];
    }
    void set_point(local_index_t v, const Point<dimension>& point) {
        vertices_[v] = point;
    }
    Point<dimension> barycenter() const {
        return (vertices_[0] + vertices_[1] + vertices_[2]) / 3.;
    }
    BoundingBox<dimension> bounding_box() const {
        BoundingBox<dimension> box;
        for (const auto& point : vertices_) {
            box.add_point(point);
        }
        return box;
    }

private:
    std::array<Point<dimension>, 3> vertices_;
};

/// A tetrahedron of four points; it is positive when vertex 3 lies on the
/// side of (0, 1, 2) towards which (v1 - v0) x (v2 - v0) points.
class Tetrahedron {
public:
    Tetrahedron(const Point<3>& p0,
                const Point<3>& p1,
                const Point<3>& p2,
                const Point<3>& p3)
        : vertices_{{p0, p1, p2, p3}} {}

    const std::array<Point<3>, 4>& vertices() const { return vertices_; }
    const Point<3>& vertex(local_index_t v) const { return vertices_[v]; }
    void set_point(local_index_t v, const Point<3>& point) {
        vertices_[v] = point;
    }
    Point<3> barycenter() const {
        return (vertices_[0] + vertices_[1] + vertices_[2] + vertices_[3]) *
               0.25;
    }
    BoundingBox<3> bounding_box() const {
        BoundingBox<3> box;
        for (const auto& point : vertices_) {
            box.add_point(point);
        }
        return box;
    }

private:
    std::array<Point<3>, 4> vertices_;
};

/// A plane of the 3D space through an origin with a unit normal:
/// normal() . x + plane_constant() = 0 for every point x of the plane.
class Plane {
public:
    /// Throws OpenQuarnException if the normal is shorter than 1e-30.
    Plane(const Vector<3>& normal, const Point<3>& origin)
        : normal_{normal.normalize()}, origin_{origin} {}

    const Vector<3>& normal() const { return normal_; }
    const Point<3>& origin() const { return origin_; }
    double plane_constant() const { return -normal_.dot(Vector<3>{origin_}); }
    /// Signed distance of the point to the plane, positive on the normal's
    /// side.
    double signed_distance(const Point<3>& point) const {
        return normal_.dot(Vector<3>{origin_, point});
    }

private:
    Vector<3> normal_;
    Point<3> origin_;
};

/// A plane that owns its origin point. Every Plane owns its origin, so
/// both names stand for the same type.
using OwnerPlane = Plane;

using Segment2D = Segment<2>;
using Segment3D = Segment<3>;
using Triangle2D = Triangle<2>;
using Triangle3D = Triangle<3>;

}  // namespace quarn
