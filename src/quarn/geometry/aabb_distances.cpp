// SPDX-License-Identifier: MIT
// Distance functors over triangles, tetrahedra and edges given by an
// accessor or by plain arrays of points and vertex indices.
#include "quarn/geometry/aabb_distances.hpp"

#include <quarn/geometry/coordinate_system.hpp>
#include <quarn/geometry/distance.hpp>

namespace quarn {

template <index_t dimension>
DistanceToTriangle<dimension>::DistanceToTriangle(Accessor triangle)
    : triangle_{std::move(triangle)} {}

// The lambda captures the spans, which are views, so the caller's point and index arrays must
// outlive this functor.
template <index_t dimension>
DistanceToTriangle<dimension>::DistanceToTriangle(
    absl::Span<const Point<dimension>> points,
    absl::Span<const std::array<index_t, 3>> triangles)
    : triangle_{[points, triangles](index_t t) {
          const auto& v = triangles[t];
          return Triangle<dimension>{points[v[0]], points[v[1]], points[v[2]]};
      }} {}

// Builds the triangle for the element on each call and returns the distance together with the
// nearest point that point_triangle_distance computes.
template <index_t dimension>
std::tuple<double, Point<dimension>> DistanceToTriangle<dimension>::operator()(
    const Point<dimension>& query, index_t element) const {
    return point_triangle_distance(query, triangle_(element));
}

template <index_t dimension>
DistanceToTetrahedron<dimension>::DistanceToTetrahedron(Accessor tetrahedron)
    : tetrahedron_{std::move(tetrahedron)} {}

// Works on Point<3> and Tetrahedron whatever the template argument is, and only dimension 3 is
// instantiated.
template <index_t dimension>
DistanceToTetrahedron<dimension>::DistanceToTetrahedron(
    absl::Span<const Point<3>> points,
    absl::Span<const std::array<index_t, 4>> tetrahedra)
    : tetrahedron_{[points, tetrahedra](index_t t) {
          const auto& v = tetrahedra[t];
          return Tetrahedron{points[v[0]], points[v[1]], points[v[2]],
                             points[v[3]]};
      }} {}

template <index_t dimension>
std::tuple<double, Point<3>> DistanceToTetrahedron<dimension>::operator()(
    const Point<3>& query, index_t element) const {
    return point_tetrahedron_distance(query, tetrahedron_(element));
}

template <index_t dimension>
DistanceToEdge<dimension>::DistanceToEdge(Accessor edge)
    : edge_{std::move(edge)} {}

// Same as the triangle case: the spans must stay valid for as long as the functor is used.
template <index_t dimension>
DistanceToEdge<dimension>::DistanceToEdge(
    absl::Span<const Point<dimension>> points,
    absl::Span<const std::array<index_t, 2>> edges)
    : edge_{[points, edges](index_t e) {
          return Segment<dimension>{points[edges[e][0]], points[edges[e][1]]};
      }} {}

template <index_t dimension>
std::tuple<double, Point<dimension>> DistanceToEdge<dimension>::operator()(
    const Point<dimension>& query, index_t element) const {
    return point_segment_distance(query, edge_(element));
}

// Accessor-based form. The frame axes define the coordinate system in which the distance is
// measured.
template <index_t dimension>
AnisotropicDistanceToEdge<dimension>::AnisotropicDistanceToEdge(
    Accessor edge, const Frame<dimension>& axes)
    : edge_{std::move(edge)}, axes_{axes} {}

// Array-based form. The spans are captured by view, so the point and edge arrays must outlive the
// functor.
template <index_t dimension>
AnisotropicDistanceToEdge<dimension>::AnisotropicDistanceToEdge(
    absl::Span<const Point<dimension>> points,
    absl::Span<const std::array<index_t, 2>> edges,
    const Frame<dimension>& axes)
    : edge_{[points, edges](index_t e) {
          return Segment<dimension>{points[edges[e][0]], points[edges[e][1]]};
      }},
      axes_{axes} {}

template <index_t dimension>
std::tuple<double, Point<dimension>>
AnisotropicDistanceToEdge<dimension>::operator()(const Point<dimension>& query,
                                                 index_t element) const {
    // Each call builds a CoordinateSystem from axes_ and the query, then hands it and the segment
    // to segment_anisotropic_distance.
    return segment_anisotropic_distance(
        CoordinateSystem<dimension>{axes_, query}, edge_(element));
}

template <index_t dimension>
AnisotropicDistanceToTriangle<dimension>::AnisotropicDistanceToTriangle(
    Accessor triangle, const Frame<dimension>& axes)
    : triangle_{std::move(triangle)}, axes_{axes} {}

template <index_t dimension>
AnisotropicDistanceToTriangle<dimension>::AnisotropicDistanceToTriangle(
    absl::Span<const Point<dimension>> points,
    absl::Span<const std::array<index_t, 3>> triangles,
    const Frame<dimension>& axes)
    : triangle_{[points, triangles](index_t t) {
          const auto& v = triangles[t];
          return Triangle<dimension>{points[v[0]], points[v[1]], points[v[2]]};
      }},
      axes_{axes} {}

// Follows the same pattern as the edge case, but uses triangle_anisotropic_distance with the
// element's triangle.
template <index_t dimension>
std::tuple<double, Point<dimension>>
AnisotropicDistanceToTriangle<dimension>::operator()(
    const Point<dimension>& query, index_t element) const {
    return triangle_anisotropic_distance(
        CoordinateSystem<dimension>{axes_, query}, triangle_(element));
}

// The tetrahedron functor exists only in 3D. The edge and triangle functors exist in both 2D and
// 3D.
template class QUARN_GEOMETRY_API DistanceToTriangle<2>;
template class QUARN_GEOMETRY_API DistanceToTriangle<3>;
template class QUARN_GEOMETRY_API DistanceToTetrahedron<3>;
template class QUARN_GEOMETRY_API DistanceToEdge<2>;
template class QUARN_GEOMETRY_API DistanceToEdge<3>;
template class QUARN_GEOMETRY_API AnisotropicDistanceToEdge<2>;
template class QUARN_GEOMETRY_API AnisotropicDistanceToEdge<3>;
template class QUARN_GEOMETRY_API AnisotropicDistanceToTriangle<2>;
template class QUARN_GEOMETRY_API AnisotropicDistanceToTriangle<3>;

}  // namespace quarn
