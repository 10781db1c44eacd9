// SPDX-License-Identifier: MIT
// Distance functors for the closest-element queries of AABBTree: Euclidean
// and anisotropic distances from a point to triangles, tetrahedra, edges.
#pragma once

#include <array>
#include <functional>
#include <tuple>
#include <vector>

#include <absl/types/span.h>

#include <quarn/geometry/basic_objects.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/geometry/geometry_export.hpp>

namespace quarn {

/// Euclidean distance to the triangle element, (distance, nearest point).
/// The accessor returns the triangle of an element index (a mesh layer
/// binds its triangles); the second constructor reads plain arrays, which
/// must outlive the functor.
template <index_t dimension>
class QUARN_GEOMETRY_API DistanceToTriangle {
public:
    using Accessor = std::function<Triangle<dimension>(index_t)>;
    explicit DistanceToTriangle(Accessor triangle);
    DistanceToTriangle(absl::Span<const Point<dimension>> points,
                       absl::Span<const std::array<index_t, 3>> triangles);

    std::tuple<double, Point<dimension>> operator()(
        const Point<dimension>& query, index_t element) const;

private:
    Accessor triangle_;
};

/// Euclidean distance to the solid tetrahedron element (0 inside).
template <index_t dimension>
class QUARN_GEOMETRY_API DistanceToTetrahedron {
    static_assert(dimension == 3, "tetrahedra are 3D");

public:
    using Accessor = std::function<Tetrahedron(index_t)>;
    explicit DistanceToTetrahedron(Accessor tetrahedron);
    DistanceToTetrahedron(absl::Span<const Point<3>> points,
                          absl::Span<const std::array<index_t, 4>> tetrahedra);

    std::tuple<double, Point<3>> operator()(const Point<3>& query,
                                            index_t element) const;

private:
    Accessor tetrahedron_;
};

/// Euclidean distance to the closed segment element, (distance, nearest
/// point), from an accessor or from plain arrays as for triangles.
template <index_t dimension>
class QUARN_GEOMETRY_API DistanceToEdge {
public:
    using Accessor = std::function<Segment<dimension>(index_t)>;
    explicit DistanceToEdge(Accessor edge);
    DistanceToEdge(absl::Span<const Point<dimension>> points,
                   absl::Span<const std::array<index_t, 2>> edges);

    std::tuple<double, Point<dimension>> operator()(
        const Point<dimension>& query, index_t element) const;

private:
    Accessor edge_;
};

/// Anisotropic distance to the edge element, measured in the coordinate
/// system whose origin is the query and whose axes are the frame's
/// directions (at most 1: the edge reaches into the frame's ellipsoid).
/// Not a Euclidean bound: use it on the elements of a box query, not as
/// the distance of closest_element_box.
template <index_t dimension>
class QUARN_GEOMETRY_API AnisotropicDistanceToEdge {
public:
    using Accessor = std::function<Segment<dimension>(index_t)>;
    AnisotropicDistanceToEdge(Accessor edge, const Frame<dimension>& axes);
    AnisotropicDistanceToEdge(absl::Span<const Point<dimension>> points,
                              absl::Span<const std::array<index_t, 2>> edges,
                              const Frame<dimension>& axes);

    std::tuple<double, Point<dimension>> operator()(
        const Point<dimension>& query, index_t element) const;

private:
    Accessor edge_;
    Frame<dimension> axes_;
};

/// Anisotropic distance to the triangle element, as for edges.
template <index_t dimension>
class QUARN_GEOMETRY_API AnisotropicDistanceToTriangle {
public:
    using Accessor = std::function<Triangle<dimension>(index_t)>;
    AnisotropicDistanceToTriangle(Accessor triangle,
                                  const Frame<dimension>& axes);
    AnisotropicDistanceToTriangle(
        absl::Span<const Point<dimension>> points,
        absl::Span<const std::array<index_t, 3>> triangles,
        const Frame<dimension>& axes);

    std::tuple<double, Point<dimension>> operator()(
        const Point<dimension>& query, index_t element) const;

private:
    Accessor triangle_;
    Frame<dimension> axes_;
};

}  // namespace quarn
