// SPDX-License-Identifier: MIT
// Bounding-box trees over mesh elements and distance functors bound to a
// mesh: the functors read the mesh's points through an accessor, no copy.
#include "quarn/mesh/algorithm/mesh_aabb.hpp"

#include <vector>

namespace quarn {
namespace {

// Throws at the first polygon that does not have three vertices, naming its index and count after
// the caller's scope.
template <index_t dimension>
void check_triangles(const SurfaceMesh<dimension>& mesh, const char* scope) {
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.nb_polygon_vertices(p) != 3) {
            throw OpenQuarnException{scope,
                                     " Polygon ",
                                     p,
                                     " has ",
                                     int{mesh.nb_polygon_vertices(p)},
                                     " vertices: the surface must be made "
                                     "of triangles only."};
        }
    }
}

// The returned function captures the mesh by reference, so the mesh must outlive it; each call
// builds the triangle from the mesh's current points.
template <index_t dimension>
std::function<Triangle<dimension>(index_t)> triangle_accessor(
    const SurfaceMesh<dimension>& mesh) {
    return [&mesh](index_t t) {
        const auto vertices = mesh.polygon_vertices(t);
        return Triangle<dimension>{mesh.point(vertices[0]),
                                   mesh.point(vertices[1]),
                                   mesh.point(vertices[2])};
    };
}

// Like triangle_accessor for edges: a by-reference capture, and a segment built from both edge
// vertices on each call.
template <index_t dimension>
std::function<Segment<dimension>(index_t)> edge_accessor(
    const EdgedCurve<dimension>& mesh) {
    return [&mesh](index_t e) {
        const auto vertices = mesh.edge_vertices(e);
        return Segment<dimension>{mesh.point(vertices[0]),
                                  mesh.point(vertices[1])};
    };
}

}  // namespace

// Box p bounds all vertices of polyhedron p, so the tree's element indices are polyhedron indices;
// this overload exists only for the three-dimensional solid.
AABBTree<3> create_aabb_tree(const SolidMesh<3>& mesh) {
    // Boxes start empty and grow with each corner through add_point.
    std::vector<BoundingBox<3>> boxes(mesh.nb_polyhedra());
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        for (const auto v : mesh.polyhedron_vertices(p)) {
            boxes[p].add_point(mesh.point(v));
        }
    }
    return AABBTree<3>{boxes};
}

// Any polygon size is accepted here, unlike distance_to_triangles.
template <index_t dimension>
AABBTree<dimension> create_aabb_tree(const SurfaceMesh<dimension>& mesh) {
    std::vector<BoundingBox<dimension>> boxes(mesh.nb_polygons());
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        for (const auto v : mesh.polygon_vertices(p)) {
            boxes[p].add_point(mesh.point(v));
        }
    }
    return AABBTree<dimension>{boxes};
}

template <index_t dimension>
AABBTree<dimension> create_aabb_tree(const EdgedCurve<dimension>& mesh) {
    std::vector<BoundingBox<dimension>> boxes(mesh.nb_edges());
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        for (const auto v : mesh.edge_vertices(e)) {
            boxes[e].add_point(mesh.point(v));
        }
    }
    return AABBTree<dimension>{boxes};
}

// Every polyhedron is checked before the functor is made, so a mixed solid throws at its first
// non-tetrahedron and the functor never meets another type.
DistanceToTetrahedron<3> distance_to_tetrahedra(const SolidMesh<3>& mesh) {
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        if (mesh.polyhedron_type(p) != PolyhedronType::tetrahedron) {
            throw OpenQuarnException{
                "[distance_to_tetrahedra] Polyhedron ", p,
                " is not a tetrahedron: the solid must be made of tetrahedra "
                "only."};
        }
    }
    // Captures the mesh by reference: the mesh must outlive the functor, and the tetrahedron's
    // corners are read anew on each call.
    return DistanceToTetrahedron<3>{[&mesh](index_t t) {
        const auto corners = mesh.tetrahedron(t);
        return Tetrahedron{corners[0], corners[1], corners[2], corners[3]};
    }};
}

template <index_t dimension>
DistanceToTriangle<dimension> distance_to_triangles(
    const SurfaceMesh<dimension>& mesh) {
    // Checked here because triangle_accessor reads exactly three vertices of each polygon.
    check_triangles(mesh, "[distance_to_triangles]");
    return DistanceToTriangle<dimension>{triangle_accessor(mesh)};
}

template <index_t dimension>
DistanceToEdge<dimension> distance_to_edges(const EdgedCurve<dimension>& mesh) {
    // No check is made, as every edge has two vertices.
    return DistanceToEdge<dimension>{edge_accessor(mesh)};
}

template <index_t dimension>
AnisotropicDistanceToEdge<dimension> anisotropic_distance_to_edges(
    const EdgedCurve<dimension>& mesh, const Frame<dimension>& axes) {
    // The frame axes go to the functor together with the edge accessor.
    return AnisotropicDistanceToEdge<dimension>{edge_accessor(mesh), axes};
}

template <index_t dimension>
AnisotropicDistanceToTriangle<dimension> anisotropic_distance_to_triangles(
    const SurfaceMesh<dimension>& mesh, const Frame<dimension>& axes) {
    check_triangles(mesh, "[anisotropic_distance_to_triangles]");
    return AnisotropicDistanceToTriangle<dimension>{triangle_accessor(mesh),
                                                    axes};
}

// Instantiates each surface and curve function for one dimension; the solid functions are plain
// functions for dimension 3 only.
#define QUARN_INSTANTIATE_MESH_AABB(D)                                    \
    template QUARN_MESH_API AABBTree<D> create_aabb_tree(                 \
        const SurfaceMesh<D>&);                                           \
    template QUARN_MESH_API AABBTree<D> create_aabb_tree(                 \
        const EdgedCurve<D>&);                                            \
    template QUARN_MESH_API DistanceToTriangle<D> distance_to_triangles(  \
        const SurfaceMesh<D>&);                                           \
    template QUARN_MESH_API DistanceToEdge<D> distance_to_edges(          \
        const EdgedCurve<D>&);                                            \
    template QUARN_MESH_API AnisotropicDistanceToEdge<D>                  \
    anisotropic_distance_to_edges(const EdgedCurve<D>&, const Frame<D>&); \
    template QUARN_MESH_API AnisotropicDistanceToTriangle<D>              \
    anisotropic_distance_to_triangles(const SurfaceMesh<D>&, const Frame<D>&)

QUARN_INSTANTIATE_MESH_AABB(2);
QUARN_INSTANTIATE_MESH_AABB(3);

}  // namespace quarn
