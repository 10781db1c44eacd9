// SPDX-License-Identifier: MIT
// Flattening: a 2D copy of a 3D triangulated surface, vertex by vertex and
// triangle by triangle, placed at the positions of a Point<2> attribute.
#include "quarn/numerics/surface/surface_flattening.hpp"

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/mesh/builder/triangulated_surface_builder.hpp>

namespace quarn {

// Vertex indices, triangle corners and triangle order are kept as they are in the source, so
// vertex v and triangle t of the copy match v and t of the input.
std::unique_ptr<TriangulatedSurface<2>> convert_surface3d_into_2d(
    const TriangulatedSurface<3>& surface, absl::string_view attribute_name) {
    auto flat = TriangulatedSurface<2>::create();
    auto builder = TriangulatedSurfaceBuilder<2>::create(*flat);
    // The named attribute must already exist, for example from compute_LSCM_parameterization
    // called with the same name.
    const auto parameters =
        surface.vertex_attribute_manager().find_attribute<Point<2>>(
            attribute_name);
    const auto nb_vertices = surface.nb_vertices();
    builder->create_vertices(nb_vertices);
    for (index_t v = 0; v < nb_vertices; ++v) {
        builder->set_point(v, parameters->value(v));
    }
    const auto nb_triangles = surface.nb_polygons();
    builder->reserve_polygons(nb_triangles);
    // Triangles are created in source order, so the polygon ids reused by the adjacency loop point
    // to the same triangles here.
    for (index_t t = 0; t < nb_triangles; ++t) {
        builder->create_triangle({surface.polygon_vertex({t, 0}),
                                  surface.polygon_vertex({t, 1}),
                                  surface.polygon_vertex({t, 2})});
    }
    // Adjacencies are set only once all triangles exist, since an edge may point to a later
    // triangle; border edges stay unset.
    for (index_t t = 0; t < nb_triangles; ++t) {
        for (local_index_t e = 0; e < 3; ++e) {
            if (const auto adjacent = surface.polygon_adjacent({t, e})) {
                builder->set_polygon_adjacent({t, e}, *adjacent);
            }
        }
    }
    return flat;
}

}  // namespace quarn
