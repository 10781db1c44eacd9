// SPDX-License-Identifier: MIT
// The load functions of every mesh type and of the light regular grid: the
// native binary readers, which check every count against the bytes left
// before allocating, and the dispatch on the file's extension.
#include "quarn/mesh/io/mesh_input.hpp"

#include <absl/strings/match.h>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/builder/solid_mesh_builder.hpp>
#include <quarn/mesh/builder/surface_mesh_builder.hpp>
#include <quarn/mesh/io/native_content.hpp>
#include <quarn/mesh/mesh_library.hpp>

#include "native_file.hpp"
#include "native_layout.hpp"
#include "point_set_text_input.hpp"

namespace quarn {
namespace {

// The stored type byte indexes both tables: 0 is the tetrahedron (4 vertices, 4 facets), 1 the
// hexahedron (8, 6), 2 the prism (6, 5) and 3 the pyramid (5, 5). The byte is later cast to
// PolyhedronType, so this order must match that enum.
constexpr std::array<local_index_t, 4> POLYHEDRON_NB_VERTICES{4, 8, 6, 5};
constexpr std::array<local_index_t, 4> POLYHEDRON_NB_FACETS{4, 6, 5, 5};

template <index_t dimension, typename Builder>
void read_points(ByteReader& reader, Builder& builder) {
    // The count is checked against the bytes left before any vertex is created, so a corrupt count
    // fails instead of allocating. For example, 10 vertices in 3D need 240 bytes.
    const auto nb_vertices = reader.read<index_t>();
    reader.check_count(nb_vertices, dimension * sizeof(double), "vertices");
    // A count equal to NO_ID is refused, so NO_ID can never be a valid vertex index.
    if (nb_vertices == NO_ID) {
        reader.fail("too many vertices");
    }
    builder.create_vertices(nb_vertices);
    std::array<double, dimension> coordinates;
    for (index_t v = 0; v < nb_vertices; ++v) {
        reader.read_bytes(coordinates.data(), sizeof(coordinates));
        builder.set_point(v, Point<dimension>{coordinates});
    }
}

/// Vertex attributes (the manager already holds the internal ones).
void read_attributes(ByteReader& reader, AttributeManager& manager) {
    AttributeSerializer::read_attributes(reader, manager);
}

/// Attributes of elements that the reader numbered on its own (solid edges
/// and facets): stored element s becomes element new_of_stored[s].
void read_renumbered_attributes(ByteReader& reader,
                                AttributeManager& manager,
                                const std::vector<index_t>& new_of_stored) {
    // Attributes are read into a temporary manager sized to the stored element count, then
    // reordered. The mapping is inverted first. For example, new_of_stored {2, 0, 1} gives
    // stored_of_new {1, 2, 0}. The inversion relies on new_of_stored being a permutation, which
    // the callers ensure by matching each stored element to a distinct new one with equal counts.
    AttributeManager stored;
    stored.resize(static_cast<index_t>(new_of_stored.size()));
    AttributeSerializer::read_attributes(reader, stored);
    std::vector<index_t> stored_of_new(new_of_stored.size());
    for (index_t s = 0; s < new_of_stored.size(); ++s) {
        stored_of_new[new_of_stored[s]] = s;
    }
    stored.permute_elements(stored_of_new);
    // Each reordered attribute is registered under its own name in the mesh's manager.
    for (const auto& name : stored.attribute_names()) {
        manager.register_attribute(stored.find_attribute_base(name), name);
    }
}

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> read_point_set(ByteReader& reader) {
    // A point set is its points followed by its vertex attributes.
    auto mesh = PointSet<dimension>::create();
    auto builder = PointSetBuilder<dimension>::create(*mesh);
    read_points<dimension>(reader, *builder);
    read_attributes(reader, mesh->vertex_attribute_manager());
    return mesh;
}

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> read_edged_curve(ByteReader& reader) {
    auto mesh = EdgedCurve<dimension>::create();
    auto builder = EdgedCurveBuilder<dimension>::create(*mesh);
    read_points<dimension>(reader, *builder);
    // Each edge takes two vertex indices, so 8 bytes per edge are checked for before reserving.
    const auto nb_edges = reader.read<index_t>();
    reader.check_count(nb_edges, 2 * sizeof(index_t), "edges");
    builder->reserve_edges(nb_edges);
    for (index_t e = 0; e < nb_edges; ++e) {
        // The first end is read into its own variable. The order in which function arguments are
        // evaluated is unspecified, so two reads inside one call could swap the edge's ends.
        const auto v0 = reader.read<index_t>();
        builder->create_edge(v0, reader.read<index_t>());
    }
    read_attributes(reader, mesh->vertex_attribute_manager());
    read_attributes(reader, mesh->edge_attribute_manager());
    return mesh;
}

template <typename Mesh, typename Builder, index_t dimension>
std::unique_ptr<Mesh> read_surface(ByteReader& reader) {
    auto mesh = Mesh::create();
    auto builder = Builder::create(*mesh);
    read_points<dimension>(reader, *builder);
    // Polygon sizes are stored first, one byte each, so all corners can be counted before any
    // polygon is built.
    const auto nb_polygons = reader.read<index_t>();
    reader.check_count(nb_polygons, 1, "polygons");
    std::vector<local_index_t> sizes(nb_polygons);
    reader.read_bytes(sizes.data(), sizes.size());
    // The corner count is summed in 64 bits so it cannot wrap. Each corner needs a vertex index
    // and an adjacency. For example, two triangles and one quad give 10 corners and need 80 bytes.
    std::uint64_t nb_corners{0};
    for (const auto size : sizes) {
        nb_corners += size;
    }
    // Each corner has a vertex and an adjacency.
    reader.check_count(nb_corners, 2 * sizeof(index_t), "polygon corners");
    builder->reserve_polygons(nb_polygons);
    absl::InlinedVector<index_t, 8> vertices;
    for (const auto size : sizes) {
        vertices.resize(size);
        reader.read_bytes(vertices.data(), size * sizeof(index_t));
        // An invalid vertex index makes the builder throw; load_native reports that as an error of
        // the file.
        builder->create_polygon(vertices);
    }
    // Adjacencies are set in a second pass, after every polygon exists, because a polygon can be
    // adjacent to a later one. NO_ID marks a border edge and is left unset.
    for (index_t p = 0; p < nb_polygons; ++p) {
        for (local_index_t e = 0; e < sizes[p]; ++e) {
            const auto adjacent = reader.read<index_t>();
            if (adjacent != NO_ID) {
                builder->set_polygon_adjacent({p, e}, adjacent);
            }
        }
    }
    // Each vertex link takes 5 bytes: a polygon index and a corner byte.
    reader.check_count(mesh->nb_vertices(), 5, "vertex links");
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        const auto polygon = reader.read<index_t>();
        const auto corner = reader.read<local_index_t>();
        if (polygon == NO_ID) {
            builder->disassociate_polygon_vertex_to_vertex(v);
        } else if (polygon < nb_polygons && corner < sizes[polygon] &&
                   mesh->polygon_vertex({polygon, corner}) == v) {
            builder->associate_polygon_vertex_to_vertex({polygon, corner}, v);
        } else {
            reader.fail(absl::StrCat("vertex ", v, " is linked to corner ",
                                     int{corner}, " of polygon ", polygon,
                                     ", which is not at that vertex"));
        }
    }
    // Attributes come last: vertex attributes first, then polygon attributes.
    read_attributes(reader, mesh->vertex_attribute_manager());
    read_attributes(reader, mesh->polygon_attribute_manager());
    return mesh;
}

/// Creates one polyhedron through the type-specific builder calls.
template <typename Builder>
void create_polyhedron(ByteReader& reader,
                       Builder& builder,
                       PolyhedronType type,
                       const index_t* v) {
    // The branch is picked at compile time, because the tetrahedral builder only has
    // create_tetrahedron. Any other type there fails as a file error.
    if constexpr (std::is_same_v<Builder, TetrahedralSolidBuilder<3>>) {
        if (type != PolyhedronType::tetrahedron) {
            reader.fail("a tetrahedral solid holds only tetrahedra");
        }
        builder.create_tetrahedron({v[0], v[1], v[2], v[3]});
    } else {
        // The type is already known to be below 4 from the check in read_solid, so every valid
        // byte reaches one of these cases.
        switch (type) {
            case PolyhedronType::tetrahedron:
                builder.create_tetrahedron({v[0], v[1], v[2], v[3]});
                break;
            case PolyhedronType::hexahedron:
                builder.create_hexahedron(
                    {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
                break;
            case PolyhedronType::prism:
                builder.create_prism({v[0], v[1], v[2], v[3], v[4], v[5]});
                break;
            case PolyhedronType::pyramid:
                builder.create_pyramid({v[0], v[1], v[2], v[3], v[4]});
                break;
        }
    }
}

template <typename Mesh, typename Builder>
std::unique_ptr<Mesh> read_solid(ByteReader& reader) {
    auto mesh = Mesh::create();
    auto builder = Builder::create(*mesh);
    read_points<3>(reader, *builder);
    const auto nb_polyhedra = reader.read<index_t>();
    reader.check_count(nb_polyhedra, 1, "polyhedra");
    // Every type byte is checked before any vertex is read. Corners and facets are then counted in
    // 64 bits at 4 bytes each. For example, one tetrahedron and one hexahedron give 12 corners and
    // 10 facets, so 88 bytes are needed.
    std::vector<local_index_t> types(nb_polyhedra);
    reader.read_bytes(types.data(), types.size());
    std::uint64_t nb_corners{0};
    std::uint64_t nb_facets{0};
    for (const auto type : types) {
        if (type >= POLYHEDRON_NB_VERTICES.size()) {
            reader.fail(absl::StrCat("unknown polyhedron type ", int{type}));
        }
        nb_corners += POLYHEDRON_NB_VERTICES[type];
        nb_facets += POLYHEDRON_NB_FACETS[type];
    }
    reader.check_count(nb_corners + nb_facets, sizeof(index_t),
                       "polyhedron corners and facets");
    builder->reserve_polyhedra(nb_polyhedra);
    // Eight slots hold the largest polyhedron, the hexahedron. Only as many as the type needs are
    // read.
    std::array<index_t, 8> vertices;
    for (const auto type : types) {
        reader.read_bytes(vertices.data(),
                          POLYHEDRON_NB_VERTICES[type] * sizeof(index_t));
        create_polyhedron(reader, *builder, static_cast<PolyhedronType>(type),
                          vertices.data());
    }
    // Adjacencies are read after every polyhedron exists, because a neighbour can be a later
    // polyhedron.
    for (index_t p = 0; p < nb_polyhedra; ++p) {
        for (local_index_t f = 0; f < POLYHEDRON_NB_FACETS[types[p]]; ++f) {
            const auto adjacent = reader.read<index_t>();
            // Unsetting the border facets too records that the file holds
            // the adjacencies, even a solid's without any.
            if (adjacent != NO_ID) {
                builder->set_polyhedron_adjacent({p, f}, adjacent);
            } else {
                builder->unset_polyhedron_adjacent({p, f});
            }
        }
    }
    // Vertex links use the same 5-byte form and the same checks as for surfaces.
    reader.check_count(mesh->nb_vertices(), 5, "vertex links");
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        const auto polyhedron = reader.read<index_t>();
        const auto corner = reader.read<local_index_t>();
        if (polyhedron == NO_ID) {
            builder->disassociate_polyhedron_vertex_to_vertex(v);
        } else if (polyhedron < nb_polyhedra &&
                   corner < POLYHEDRON_NB_VERTICES[types[polyhedron]] &&
                   mesh->polyhedron_vertex({polyhedron, corner}) == v) {
            builder->associate_polyhedron_vertex_to_vertex({polyhedron, corner},
                                                           v);
        } else {
            reader.fail(absl::StrCat("vertex ", v, " is linked to corner ",
                                     int{corner}, " of polyhedron ", polyhedron,
                                     ", which is not at it"));
        }
    }
    read_attributes(reader, mesh->vertex_attribute_manager());
    read_attributes(reader, mesh->polyhedron_attribute_manager());

    // One flag byte says whether edges are stored. enable_edges derives the edges from the
    // polyhedra. The stored count must equal the derived one, and each stored edge must match a
    // distinct derived edge, so new_of_stored is a permutation before the edge attributes are
    // renumbered.
    if (reader.read<std::uint8_t>() != 0) {
        mesh->enable_edges();
        const auto nb_edges = reader.read<index_t>();
        reader.check_count(nb_edges, 2 * sizeof(index_t), "edges");
        if (nb_edges != mesh->nb_edges()) {
            reader.fail(absl::StrCat(nb_edges,
                                     " edges stored, the polyhedra "
                                     "have ",
                                     mesh->nb_edges()));
        }
        std::vector<index_t> new_of_stored(nb_edges);
        std::vector<bool> is_matched(nb_edges, false);
        for (index_t e = 0; e < nb_edges; ++e) {
            std::array<index_t, 2> ends;
            reader.read_bytes(ends.data(), sizeof(ends));
            const auto edge = mesh->edge_from_vertices(ends);
            // Because the counts are equal, is_matched covers every derived edge index. A stored
            // edge seen twice is refused.
            if (!edge || is_matched[*edge]) {
                reader.fail(absl::StrCat("edge ", e,
                                         " is not an edge of the polyhedra"));
            }
            is_matched[*edge] = true;
            new_of_stored[e] = *edge;
        }
        read_renumbered_attributes(reader, mesh->edge_attribute_manager(),
                                   new_of_stored);
    }
    // Facets follow the same scheme as edges. The count check assumes the smallest facet, one size
    // byte plus three indices (13 bytes); a quad's fourth index is checked when it is read.
    if (reader.read<std::uint8_t>() != 0) {
        mesh->enable_facets();
        const auto nb_facets_stored = reader.read<index_t>();
        reader.check_count(nb_facets_stored, 1 + 3 * sizeof(index_t), "facets");
        if (nb_facets_stored != mesh->nb_facets()) {
            reader.fail(absl::StrCat(nb_facets_stored,
                                     " facets stored, the polyhedra have ",
                                     mesh->nb_facets()));
        }
        std::vector<index_t> new_of_stored(nb_facets_stored);
        std::vector<bool> is_matched(nb_facets_stored, false);
        absl::InlinedVector<index_t, 4> facet_vertices;
        for (index_t f = 0; f < nb_facets_stored; ++f) {
            const auto size = reader.read<local_index_t>();
            // Only triangle and quad facets are accepted.
            if (size < 3 || size > 4) {
                reader.fail(
                    absl::StrCat("facet ", f, " has ", int{size}, " vertices"));
            }
            facet_vertices.resize(size);
            reader.read_bytes(facet_vertices.data(), size * sizeof(index_t));
            const auto facet = mesh->facet_from_vertices(facet_vertices);
            if (!facet || is_matched[*facet]) {
                reader.fail(absl::StrCat("facet ", f,
                                         " is not a facet of the polyhedra"));
            }
            is_matched[*facet] = true;
            new_of_stored[f] = *facet;
        }
        read_renumbered_attributes(reader, mesh->facet_attribute_manager(),
                                   new_of_stored);
    }
    return mesh;
}

template <index_t dimension>
std::unique_ptr<LightRegularGrid<dimension>> read_light_regular_grid(
    ByteReader& reader) {
    // A grid is stored as the origin, then the cell counts, then the cell lengths, each with one
    // value per axis. Its cell attributes come before its vertex attributes, unlike the mesh
    // readers.
    std::array<double, dimension> origin;
    std::array<index_t, dimension> cells_number;
    std::array<double, dimension> cells_length;
    reader.read_bytes(origin.data(), sizeof(origin));
    reader.read_bytes(cells_number.data(), sizeof(cells_number));
    reader.read_bytes(cells_length.data(), sizeof(cells_length));
    auto grid = std::make_unique<LightRegularGrid<dimension>>(
        Point<dimension>{origin}, cells_number, cells_length);
    read_attributes(reader, grid->cell_attribute_manager());
    read_attributes(reader, grid->grid_vertex_attribute_manager());
    return grid;
}

/// Reads a native file: header, payload, then the content by read(reader),
/// which must use every byte. Errors of the mesh builders (an index out of
/// range, a wrong polygon) are reported as errors of the file.
template <typename Read>
auto load_native(const char* scope,
                 absl::string_view filename,
                 absl::string_view type_name,
                 index_t dimension,
                 Read read) {
    // The library is initialized before anything is read.
    OpenQuarnMeshLibrary::initialize();
    // The whole file is read into memory. read_native_payload checks the header against the type
    // name and dimension and returns what follows it.
    const auto bytes = detail::read_file(scope, filename);
    const auto payload = detail::read_native_payload(scope, filename, bytes,
                                                     type_name, dimension);
    ByteReader reader{payload, scope, std::string{filename}};
    try {
        auto result = read(reader);
        // check_end runs after the content is read, so leftover bytes are an error too.
        reader.check_end();
        return result;
    } catch (const OpenQuarnException& error) {
        // An error whose message already starts with scope is passed on unchanged. Any other
        // error, such as one from a builder, is wrapped with the file name and the reader's
        // offset.
        if (absl::StartsWith(error.what(), scope)) {
            throw;
        }
        throw OpenQuarnException{scope,           " Corrupt file ",
                                 filename,        " (content offset ",
                                 reader.offset(), "): ",
                                 error.what()};
    }
}

[[noreturn]] void unknown_extension(const char* scope,
                                    absl::string_view filename,
                                    absl::string_view type_name) {
    throw OpenQuarnException{scope,
                             " Cannot load a ",
                             type_name,
                             " from file ",
                             filename,
                             ": unknown extension '",
                             detail::extension_of(filename),
                             "'"};
}

template <typename Mesh, typename Read>
std::unique_ptr<Mesh> load_mesh(const char* scope,
                                absl::string_view filename,
                                index_t dimension,
                                Read read) {
    // The extension is compared with the native extension of a fresh, empty mesh. Any other
    // extension is refused before the file is opened.
    const auto type_name = Mesh::type_name_static();
    const auto extension = detail::extension_of(filename);
    // The extension is the one native_extension() gives, without a mesh.
    auto probe = Mesh::create();
    if (extension != probe->native_extension()) {
        unknown_extension(scope, filename, type_name);
    }
    return load_native(scope, filename, type_name, dimension, read);
}

}  // namespace

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> load_point_set(
    absl::string_view filename) {
    // Point sets can also come from csv or vtp text, which is read without a native header. Every
    // other extension goes through the native check.
    const char* scope = "[load_point_set]";
    const auto extension = detail::extension_of(filename);
    if (extension == "csv") {
        OpenQuarnMeshLibrary::initialize();
        return detail::load_point_set_csv<dimension>(
            scope, filename, detail::read_file(scope, filename));
    }
    if (extension == "vtp") {
        OpenQuarnMeshLibrary::initialize();
        return detail::load_point_set_vtp<dimension>(
            scope, filename, detail::read_file(scope, filename));
    }
    return load_mesh<PointSet<dimension>>(scope, filename, dimension,
                                          read_point_set<dimension>);
}

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> load_edged_curve(
    absl::string_view filename) {
    return load_mesh<EdgedCurve<dimension>>(
        "[load_edged_curve]", filename, dimension, read_edged_curve<dimension>);
}

template <index_t dimension>
std::unique_ptr<PolygonalSurface<dimension>> load_polygonal_surface(
    absl::string_view filename) {
    return load_mesh<PolygonalSurface<dimension>>(
        "[load_polygonal_surface]", filename, dimension,
        read_surface<PolygonalSurface<dimension>,
                     PolygonalSurfaceBuilder<dimension>, dimension>);
}

template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>> load_triangulated_surface(
    absl::string_view filename) {
    return load_mesh<TriangulatedSurface<dimension>>(
        "[load_triangulated_surface]", filename, dimension,
        read_surface<TriangulatedSurface<dimension>,
                     TriangulatedSurfaceBuilder<dimension>, dimension>);
}

template <index_t dimension>
std::unique_ptr<TetrahedralSolid<dimension>> load_tetrahedral_solid(
    absl::string_view filename) {
    // Solids are instantiated only in 3D.
    return load_mesh<TetrahedralSolid<dimension>>(
        "[load_tetrahedral_solid]", filename, dimension,
        read_solid<TetrahedralSolid<dimension>,
                   TetrahedralSolidBuilder<dimension>>);
}

template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> load_hybrid_solid(
    absl::string_view filename) {
    return load_mesh<HybridSolid<dimension>>(
        "[load_hybrid_solid]", filename, dimension,
        read_solid<HybridSolid<dimension>, HybridSolidBuilder<dimension>>);
}

template <index_t dimension>
std::unique_ptr<LightRegularGrid<dimension>> load_light_regular_grid(
    absl::string_view filename) {
    const char* scope = "[load_light_regular_grid]";
    // The grid's extension is static, so no probe mesh is needed.
    const auto type_name = detail::light_regular_grid_type_name(dimension);
    if (detail::extension_of(filename) !=
        LightRegularGrid<dimension>::native_extension_static()) {
        unknown_extension(scope, filename, type_name);
    }
    return load_native(scope, filename, type_name, dimension,
                       read_light_regular_grid<dimension>);
}

template QUARN_MESH_API std::unique_ptr<PointSet<2>> load_point_set(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<PointSet<3>> load_point_set(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<EdgedCurve<2>> load_edged_curve(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<EdgedCurve<3>> load_edged_curve(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<PolygonalSurface<2>>
    load_polygonal_surface(absl::string_view);
template QUARN_MESH_API std::unique_ptr<PolygonalSurface<3>>
    load_polygonal_surface(absl::string_view);
template QUARN_MESH_API std::unique_ptr<TriangulatedSurface<2>>
    load_triangulated_surface(absl::string_view);
template QUARN_MESH_API std::unique_ptr<TriangulatedSurface<3>>
    load_triangulated_surface(absl::string_view);
template QUARN_MESH_API std::unique_ptr<TetrahedralSolid<3>>
    load_tetrahedral_solid(absl::string_view);
template QUARN_MESH_API std::unique_ptr<HybridSolid<3>> load_hybrid_solid(
    absl::string_view);
template QUARN_MESH_API std::unique_ptr<LightRegularGrid<2>>
    load_light_regular_grid(absl::string_view);
template QUARN_MESH_API std::unique_ptr<LightRegularGrid<3>>
    load_light_regular_grid(absl::string_view);

// Reads mesh content that has no file header. The type is chosen by name and is always 3D.
// check_end and the same wrapping of errors apply as in load_native.
std::unique_ptr<VertexSet> load_mesh_native_content(absl::string_view type_name,
                                                    absl::string_view content,
                                                    absl::string_view scope,
                                                    absl::string_view source) {
    OpenQuarnMeshLibrary::initialize();
    const std::string scope_text{scope};
    ByteReader reader{content, scope_text, std::string{source}};
    // Each reader's derived mesh pointer converts to the VertexSet result.
    const auto read = [&]() -> std::unique_ptr<VertexSet> {
        if (type_name == PointSet<3>::type_name_static()) {
            return read_point_set<3>(reader);
        }
        if (type_name == EdgedCurve<3>::type_name_static()) {
            return read_edged_curve<3>(reader);
        }
        if (type_name == PolygonalSurface<3>::type_name_static()) {
            return read_surface<PolygonalSurface<3>, PolygonalSurfaceBuilder<3>,
                                3>(reader);
        }
        if (type_name == TriangulatedSurface<3>::type_name_static()) {
            return read_surface<TriangulatedSurface<3>,
                                TriangulatedSurfaceBuilder<3>, 3>(reader);
        }
        if (type_name == TetrahedralSolid<3>::type_name_static()) {
            return read_solid<TetrahedralSolid<3>, TetrahedralSolidBuilder<3>>(
                reader);
        }
        if (type_name == HybridSolid<3>::type_name_static()) {
            return read_solid<HybridSolid<3>, HybridSolidBuilder<3>>(reader);
        }
        // This message starts with scope_text, so the catch below passes it on without wrapping
        // it.
        throw OpenQuarnException{scope_text, " Unknown mesh type '", type_name,
                                 "' in ", source};
    };
    try {
        auto mesh = read();
        reader.check_end();
        return mesh;
    } catch (const OpenQuarnException& error) {
        if (absl::StartsWith(error.what(), scope_text)) {
            throw;
        }
        throw OpenQuarnException{scope_text,      " Corrupt mesh content in ",
                                 source,          " (content offset ",
                                 reader.offset(), "): ",
                                 error.what()};
    }
}

}  // namespace quarn
