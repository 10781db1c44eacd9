// SPDX-License-Identifier: MIT
// Mean planes: barycenter of the listed vertices and the eigenvector of least
// eigenvalue of their covariance, from Eigen's general eigen solver.
#include "quarn/numerics/surface/mean_plane.hpp"

#include <cmath>
#include <numeric>
#include <vector>

#include <Eigen/Eigenvalues>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

// Three points are needed to fix a plane; this bound is checked both on the mesh size and on the
// given list.
constexpr index_t MIN_NB_POINTS = 3;

// Position of the eigenvalue with the smallest real part; on equal values
// the lower position wins.
Eigen::Index smallest_eigenvalue_position(
    const Eigen::EigenSolver<Eigen::Matrix3d>::EigenvalueType& eigenvalues) {
    const auto l0 = eigenvalues(0).real();
    const auto l1 = eigenvalues(1).real();
    const auto l2 = eigenvalues(2).real();
    // Example: with real parts (2, 0.5, 0.5), l1 < l0 and l2 is not below l1, so position 1 is
    // returned, the lower one of the tie.
    if (l1 < l0) {
        return l2 < l1 ? 2 : 1;
    }
    return l2 < l0 ? 2 : 0;
}

// Validates counts and indices, averages the listed points into the barycenter, then takes the
// eigenvector of least eigenvalue of their covariance as the normal. A duplicated index is counted
// as often as it appears, which weights that point.
template <typename Mesh>
OwnerPlane mean_plane_around_mesh_points(const Mesh& mesh,
                                         absl::Span<const index_t> vertices) {
    if (mesh.nb_vertices() < MIN_NB_POINTS) {
        throw OpenQuarnException{
            "[mean_plane_around_mesh_points] Given mesh should have at least "
            "3 vertices to compute a mean plane."};
    }
    if (vertices.size() < MIN_NB_POINTS) {
        throw OpenQuarnException{
            "[mean_plane_around_mesh_points] There should be at least 3 given "
            "mesh vertices indices."};
    }
    // Every index is checked before any point is read, so an out-of-range entry throws with its
    // list position instead of being used to read a point.
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (vertices[i] >= mesh.nb_vertices()) {
            throw OpenQuarnException{
                "[mean_plane_around_mesh_points] Vertex index ",
                vertices[i],
                " (position ",
                i,
                " of the list) is beyond the ",
                mesh.nb_vertices(),
                " vertices of the mesh."};
        }
    }
    const auto nb_points = static_cast<double>(vertices.size());
    Point<3> barycenter;
    for (const auto v : vertices) {
        barycenter += mesh.point(v);
    }
    barycenter /= nb_points;
    // Any infinite or NaN coordinate makes its sum non-finite, so this single check on the
    // barycenter catches every non-finite input point.
    for (local_index_t axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(barycenter.value(axis))) {
            throw OpenQuarnException{
                "[mean_plane_around_mesh_points] At least one of the given "
                "points has non finite position."};
        }
    }
    // The covariance is symmetric, so its eigenvalues are real in theory; the general solver still
    // returns complex values, hence the real parts used below.
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const auto v : vertices) {
        const auto& point = mesh.point(v);
        const Eigen::Vector3d offset{point.value(0) - barycenter.value(0),
                                     point.value(1) - barycenter.value(1),
                                     point.value(2) - barycenter.value(2)};
        covariance += offset * offset.transpose();
    }
    // Dividing by the count scales the eigenvalues but leaves the eigenvectors, and so the normal,
    // unchanged.
    covariance *= 1. / nb_points;
    const Eigen::EigenSolver<Eigen::Matrix3d> solver{covariance, true};
    const auto selected = smallest_eigenvalue_position(solver.eigenvalues());
    // The sign of the eigenvector is whatever the solver returns, so the normal's orientation is
    // not chosen here. For points along a line, two eigenvalues are near zero, and the tie rule or
    // rounding decides between them.
    const Eigen::Vector3d normal = solver.eigenvectors().col(selected).real();
    return OwnerPlane{Vector<3>{{normal(0), normal(1), normal(2)}}, barycenter};
}

// Indices 0 to n - 1 in order, for example 4 gives {0, 1, 2, 3}; a mesh with fewer than 3 vertices
// is refused afterward by the size check.
std::vector<index_t> all_vertices(index_t nb_vertices) {
    std::vector<index_t> vertices(nb_vertices);
    std::iota(vertices.begin(), vertices.end(), index_t{0});
    return vertices;
}

}  // namespace

// The three public overloads fit all vertices of the mesh; the detail overloads fit only the
// listed subset.
OwnerPlane mean_plane_around_points(const PointSet<3>& points) {
    return mean_plane_around_mesh_points(points,
                                         all_vertices(points.nb_vertices()));
}

OwnerPlane mean_plane_around_curve_points(const EdgedCurve<3>& curve) {
    return mean_plane_around_mesh_points(curve,
                                         all_vertices(curve.nb_vertices()));
}

OwnerPlane mean_plane_around_surface_points(const SurfaceMesh<3>& surface) {
    return mean_plane_around_mesh_points(surface,
                                         all_vertices(surface.nb_vertices()));
}

namespace detail {

OwnerPlane mean_plane_around_points(const PointSet<3>& points,
                                    absl::Span<const index_t> vertices) {
    return mean_plane_around_mesh_points(points, vertices);
}

OwnerPlane mean_plane_around_curve_points(const EdgedCurve<3>& curve,
                                          absl::Span<const index_t> vertices) {
    return mean_plane_around_mesh_points(curve, vertices);
}

OwnerPlane mean_plane_around_surface_points(
    const SurfaceMesh<3>& surface, absl::Span<const index_t> vertices) {
    return mean_plane_around_mesh_points(surface, vertices);
}

}  // namespace detail
}  // namespace quarn
