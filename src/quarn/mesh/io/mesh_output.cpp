// SPDX-License-Identifier: MIT
// The save functions of every mesh type and of the light regular grid: the
// native binary payloads, and the dispatch on the file's extension.
#include "quarn/mesh/io/mesh_output.hpp"

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/mesh/io/native_content.hpp>
#include <quarn/mesh/io/vtk_output.hpp>
#include <quarn/mesh/mesh_library.hpp>

#include "native_file.hpp"
#include "native_layout.hpp"

namespace quarn {
namespace {

/// A guess of the bytes of the attribute values: 8 per element and
/// attribute.
size_t attribute_bytes(const AttributeManager& manager) {
    // Only the capacity of the writer depends on this estimate, never the bytes written; for
    // example 1000 elements with 3 attributes reserve 24000 bytes.
    return size_t{8} * manager.nb_elements() * manager.attribute_names().size();
}

// Writes the vertex count, then the first dimension coordinates of each point as raw doubles
// copied byte for byte; every mesh payload below starts this way, the grid's excepted. The
// reservation covers the points and the vertex attributes, e.g. 100 vertices in 3D ask for 100 *
// (3 * 8 + 5) = 2900 bytes plus the attribute estimate.
template <typename Mesh>
void write_points(ByteWriter& writer, const Mesh& mesh, index_t dimension) {
    writer.reserve(size_t{mesh.nb_vertices()} * (dimension * 8 + 5) +
                   attribute_bytes(mesh.vertex_attribute_manager()));
    writer.write(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // The bytes come straight from the point's value array, so they keep the machine's layout
        // of doubles; the count written above tells a reader how many such blocks follow.
        writer.write_bytes(mesh.point(v).values().data(),
                           dimension * sizeof(double));
    }
}

// With the default empty list every attribute of the manager is serialized; AttributeSerializer
// decides their byte layout.
void write_attributes(ByteWriter& writer,
                      const AttributeManager& manager,
                      const std::vector<std::string>& excluded = {}) {
    AttributeSerializer::write_attributes(manager, writer, excluded);
}

template <index_t dimension>
std::string payload(const PointSet<dimension>& mesh) {
    ByteWriter writer;
    write_points(writer, mesh, dimension);
    // Positions and the vertex-to-element links are left out: the points block already holds the
    // positions and the links are rebuilt on load, so saving them here would store them twice.
    write_attributes(writer, mesh.vertex_attribute_manager(),
                     detail::internal_vertex_attributes());
    return std::move(writer.buffer());
}

// Layout: points, edge count, the two vertex ids of each edge in edge order, vertex attributes,
// edge attributes. The blocks follow one another with no markers, so a reader must consume them in
// this order.
template <index_t dimension>
std::string payload(const EdgedCurve<dimension>& mesh) {
    ByteWriter writer;
    write_points(writer, mesh, dimension);
    writer.write(mesh.nb_edges());
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto vertices = mesh.edge_vertices(e);
        writer.write(vertices[0]);
        writer.write(vertices[1]);
    }
    write_attributes(writer, mesh.vertex_attribute_manager(),
                     detail::internal_vertex_attributes());
    write_attributes(writer, mesh.edge_attribute_manager());
    return std::move(writer.buffer());
}

// Each block covers all polygons before the next begins: the vertex count of every polygon, then
// all their vertices, then one adjacency per polygon edge, then one link per vertex. For a
// triangle and a quad the counts are 3 and 4, followed by 7 vertex ids and 7 adjacencies, so the
// first block is enough to split the later two.
template <index_t dimension>
std::string payload(const SurfaceMesh<dimension>& mesh) {
    ByteWriter writer;
    write_points(writer, mesh, dimension);
    const auto nb_polygons = mesh.nb_polygons();
    writer.reserve(size_t{nb_polygons} * 25 +
                   attribute_bytes(mesh.polygon_attribute_manager()));
    writer.write(nb_polygons);
    for (index_t p = 0; p < nb_polygons; ++p) {
        writer.write(mesh.nb_polygon_vertices(p));
    }
    for (index_t p = 0; p < nb_polygons; ++p) {
        for (const auto v : mesh.polygon_vertices(p)) {
            writer.write(v);
        }
    }
    for (index_t p = 0; p < nb_polygons; ++p) {
        for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
            // Edge e of polygon p gets the polygon across it, or NO_ID on a border, so every edge
            // keeps a slot and this block is as long as the vertex block.
            writer.write(mesh.polygon_adjacent({p, e}).value_or(NO_ID));
        }
    }
    // One link per vertex, written as a polygon id then a local vertex index, so a reader can
    // restore the links without searching the polygons.
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& link = mesh.polygon_around_vertex(v);
        writer.write(link.polygon_id);
        writer.write(link.vertex_id);
    }
    write_attributes(writer, mesh.vertex_attribute_manager(),
                     detail::internal_vertex_attributes());
    write_attributes(writer, mesh.polygon_attribute_manager());
    return std::move(writer.buffer());
}

// Same order as the surface payload, with polyhedron types in place of vertex counts and one
// adjacency per facet instead of per edge; the unique edges and facets come after the attributes,
// each behind a one-byte flag.
template <index_t dimension>
std::string payload(const SolidMesh<dimension>& mesh) {
    ByteWriter writer;
    write_points(writer, mesh, dimension);
    const auto nb_polyhedra = mesh.nb_polyhedra();
    // Type, up to 8 corners and 6 adjacencies.
    writer.reserve(size_t{nb_polyhedra} * 57 +
                   attribute_bytes(mesh.polyhedron_attribute_manager()));
    writer.write(nb_polyhedra);
    for (index_t p = 0; p < nb_polyhedra; ++p) {
        // The vertex block below carries no per-polyhedron counts, so these types are what split
        // it back into polyhedra.
        writer.write(static_cast<local_index_t>(mesh.polyhedron_type(p)));
    }
    for (index_t p = 0; p < nb_polyhedra; ++p) {
        for (const auto v : mesh.polyhedron_vertices(p)) {
            writer.write(v);
        }
    }
    for (index_t p = 0; p < nb_polyhedra; ++p) {
        for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(p); ++f) {
            // A facet with no polyhedron behind it is written as NO_ID, keeping one slot per
            // facet.
            writer.write(mesh.polyhedron_adjacent({p, f}).value_or(NO_ID));
        }
    }
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& link = mesh.polyhedron_around_vertex(v);
        writer.write(link.polyhedron_id);
        writer.write(link.vertex_id);
    }
    write_attributes(writer, mesh.vertex_attribute_manager(),
                     detail::internal_vertex_attributes());
    write_attributes(writer, mesh.polyhedron_attribute_manager());
    // Unique edges and facets: their vertices let a reader match its own
    // numbering with the stored attribute values.
    const bool edges = mesh.are_edges_enabled();
    // The flag is 1 or 0; when it is 0 nothing else about edges is written, so a reader must test
    // it before reading any edge count.
    writer.write(std::uint8_t{edges});
    if (edges) {
        writer.write(mesh.nb_edges());
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            const auto vertices = mesh.edge_vertices(e);
            writer.write(vertices[0]);
            writer.write(vertices[1]);
        }
        write_attributes(writer, mesh.edge_attribute_manager());
    }
    const bool facets = mesh.are_facets_enabled();
    writer.write(std::uint8_t{facets});
    if (facets) {
        writer.write(mesh.nb_facets());
        for (index_t f = 0; f < mesh.nb_facets(); ++f) {
            const auto vertices = mesh.facet_vertices(f);
            // Facets may have different numbers of vertices, so each is preceded by its own count:
            // 3 then three ids for a triangle, 4 then four ids for a quad.
            writer.write(static_cast<local_index_t>(vertices.size()));
            for (const auto v : vertices) {
                writer.write(v);
            }
        }
        write_attributes(writer, mesh.facet_attribute_manager());
    }
    return std::move(writer.buffer());
}

// No vertices or cells are stored, only the grid's shape: the origin, then the cell counts, then
// the cell lengths, each as dimension values in axis order, followed by cell and grid vertex
// attributes. A 2D grid writes origin x and y, counts along x and y, lengths along x and y.
template <index_t dimension>
std::string payload(const LightRegularGrid<dimension>& grid) {
    ByteWriter writer;
    for (local_index_t d = 0; d < dimension; ++d) {
        writer.write(grid.origin().value(d));
    }
    for (local_index_t d = 0; d < dimension; ++d) {
        writer.write(grid.nb_cells_in_direction(d));
    }
    for (local_index_t d = 0; d < dimension; ++d) {
        writer.write(grid.cell_length_in_direction(d));
    }
    write_attributes(writer, grid.cell_attribute_manager());
    write_attributes(writer, grid.grid_vertex_attribute_manager());
    return std::move(writer.buffer());
}

/// Native file if the extension is the mesh type's, VTK for the VTK
/// extensions the type accepts; throws for anything else.
template <typename Mesh, typename VtkMesh>
void save_by_extension(const char* scope,
                       const Mesh& mesh,
                       index_t dimension,
                       absl::string_view filename,
                       bool accepts_vtp) {
    OpenQuarnMeshLibrary::initialize();
    // extension_of lowercases, so "Mesh.VTU" takes the VTK branch.
    const auto extension = detail::extension_of(filename);
    if (extension == mesh.native_extension()) {
        // The header records the mesh's type name and the dimension, which the loader compares
        // with the ones it expects.
        detail::write_native_file(scope, filename, mesh.type_name(), dimension,
                                  payload(mesh));
        return;
    }
    // Only callers passing accepts_vtp as true take "vtp"; the solids pass false, so saving a
    // tetrahedral solid to "a.vtp" throws below.
    if (extension == "vtu" || (accepts_vtp && extension == "vtp")) {
        // The VTK writer is chosen by VtkMesh, so a TriangulatedSurface goes through its
        // SurfaceMesh overload and both surface types share one VTK path.
        save_vtk(static_cast<const VtkMesh&>(mesh), filename);
        return;
    }
    // An empty extension also lands here, e.g. for a file name with no dot.
    throw OpenQuarnException{
        scope,     " Cannot save ", mesh.type_name(), " with extension: ",
        extension, " (file ",       filename,         ")"};
}

}  // namespace

// Point sets, curves and both surface types accept vtu and vtp; the two solid functions below pass
// false and accept only vtu besides their native extension.
template <index_t dimension>
void save_point_set(const PointSet<dimension>& mesh,
                    absl::string_view filename) {
    save_by_extension<PointSet<dimension>, PointSet<dimension>>(
        "[save_point_set]", mesh, dimension, filename, true);
}
template <index_t dimension>
void save_edged_curve(const EdgedCurve<dimension>& mesh,
                      absl::string_view filename) {
    save_by_extension<EdgedCurve<dimension>, EdgedCurve<dimension>>(
        "[save_edged_curve]", mesh, dimension, filename, true);
}
template <index_t dimension>
void save_polygonal_surface(const PolygonalSurface<dimension>& mesh,
                            absl::string_view filename) {
    save_by_extension<PolygonalSurface<dimension>, SurfaceMesh<dimension>>(
        "[save_polygonal_surface]", mesh, dimension, filename, true);
}
template <index_t dimension>
void save_triangulated_surface(const TriangulatedSurface<dimension>& mesh,
                               absl::string_view filename) {
    save_by_extension<TriangulatedSurface<dimension>, SurfaceMesh<dimension>>(
        "[save_triangulated_surface]", mesh, dimension, filename, true);
}
template <index_t dimension>
void save_tetrahedral_solid(const TetrahedralSolid<dimension>& mesh,
                            absl::string_view filename) {
    save_by_extension<TetrahedralSolid<dimension>, SolidMesh<dimension>>(
        "[save_tetrahedral_solid]", mesh, dimension, filename, false);
}
template <index_t dimension>
void save_hybrid_solid(const HybridSolid<dimension>& mesh,
                       absl::string_view filename) {
    save_by_extension<HybridSolid<dimension>, SolidMesh<dimension>>(
        "[save_hybrid_solid]", mesh, dimension, filename, false);
}

// Unlike the meshes, a grid has no VTK branch: any extension other than its native one throws.
template <index_t dimension>
void save_light_regular_grid(const LightRegularGrid<dimension>& grid,
                             absl::string_view filename) {
    const char* scope = "[save_light_regular_grid]";
    OpenQuarnMeshLibrary::initialize();
    const auto extension = detail::extension_of(filename);
    if (extension != grid.native_extension()) {
        throw OpenQuarnException{scope,     " Cannot save LightRegularGrid",
                                 dimension, "D with extension: ",
                                 extension, " (file ",
                                 filename,  ")"};
    }
    // The stored type name is built from the dimension, e.g. "LightRegularGrid3D" for a 3D grid,
    // and must match the one given when loading.
    detail::write_native_file(scope, filename,
                              detail::light_regular_grid_type_name(dimension),
                              dimension, payload(grid));
}

// Only these instantiations are compiled: 2D and 3D for most types, 3D only for the two solid
// types, so other dimensions do not link.
template QUARN_MESH_API void save_point_set(const PointSet<2>&,
                                            absl::string_view);
template QUARN_MESH_API void save_point_set(const PointSet<3>&,
                                            absl::string_view);
template QUARN_MESH_API void save_edged_curve(const EdgedCurve<2>&,
                                              absl::string_view);
template QUARN_MESH_API void save_edged_curve(const EdgedCurve<3>&,
                                              absl::string_view);
template QUARN_MESH_API void save_polygonal_surface(const PolygonalSurface<2>&,
                                                    absl::string_view);
template QUARN_MESH_API void save_polygonal_surface(const PolygonalSurface<3>&,
                                                    absl::string_view);
template QUARN_MESH_API void save_triangulated_surface(
    const TriangulatedSurface<2>&, absl::string_view);
template QUARN_MESH_API void save_triangulated_surface(
    const TriangulatedSurface<3>&, absl::string_view);
template QUARN_MESH_API void save_tetrahedral_solid(const TetrahedralSolid<3>&,
                                                    absl::string_view);
template QUARN_MESH_API void save_hybrid_solid(const HybridSolid<3>&,
                                               absl::string_view);
template QUARN_MESH_API void save_light_regular_grid(const LightRegularGrid<2>&,
                                                     absl::string_view);
template QUARN_MESH_API void save_light_regular_grid(const LightRegularGrid<3>&,
                                                     absl::string_view);

// Returns the bare payload, without the header, compression or checksum added by
// write_native_file. Only 3D types are tried: polygonal and triangulated surfaces match through
// SurfaceMesh<3>, tetrahedral and hybrid solids through SolidMesh<3>, and a 2D mesh or any other
// VertexSet reaches the exception.
std::string save_mesh_native_content(const VertexSet& mesh) {
    if (const auto* point_set = dynamic_cast<const PointSet<3>*>(&mesh)) {
        return payload(*point_set);
    }
    if (const auto* curve = dynamic_cast<const EdgedCurve<3>*>(&mesh)) {
        return payload(*curve);
    }
    if (const auto* surface = dynamic_cast<const SurfaceMesh<3>*>(&mesh)) {
        return payload(*surface);
    }
    if (const auto* solid = dynamic_cast<const SolidMesh<3>*>(&mesh)) {
        return payload(*solid);
    }
    throw OpenQuarnException{"[save_mesh_native_content] Meshes of type ",
                             mesh.type_name(), " have no native content"};
}

}  // namespace quarn
