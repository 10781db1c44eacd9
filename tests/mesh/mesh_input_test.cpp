// SPDX-License-Identifier: MIT
// Tests of the native files: every mesh type and the light regular grid
// round-trip with their attributes; foreign, corrupt and truncated files
// are refused with a message naming the file.
#include "quarn/mesh/io/mesh_input.hpp"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/io/mesh_output.hpp>

#include "error_expectations.hpp"
#include "mesh/helpers.hpp"

namespace quarn {
namespace {

// Reads the whole file in binary mode through its stream buffer, so zeros and newline bytes come
// back unchanged.
std::string read_bytes(const std::string& path) {
    std::ifstream file{path, std::ios::binary};
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // Truncation discards any earlier content, so writing a shorter file leaves no stale bytes
    // from an earlier run that used the same name.
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Attributes of several value types whose values follow the element index,
/// plus one of a type without codec, which is not saved.
void add_attributes(AttributeManager& manager, const std::string& prefix) {
    const auto nb = manager.nb_elements();
    // The default of -1 and the three true properties are all checked again by expect_attributes
    // after the load.
    auto value = manager.find_or_create_attribute<VariableAttribute, double>(
        prefix + "value", -1., AttributeProperties{true, true, true});
    // Its default is true and all its properties are false, the opposite of value, so a load that
    // swapped or reset properties would be caught.
    auto flag = manager.find_or_create_attribute<VariableAttribute, bool>(
        prefix + "flag", true, AttributeProperties{false, false, false});
    auto direction =
        manager.find_or_create_attribute<VariableAttribute, Vector<3>>(
            prefix + "direction", Vector<3>{{0., 0., 1.}});
    auto ids =
        manager.find_or_create_attribute<VariableAttribute,
                                         absl::InlinedVector<index_t, 4>>(
            prefix + "ids", {});
    // The text attribute gets no values here, and it must be absent after a load.
    manager.find_or_create_attribute<VariableAttribute, std::string>(
        prefix + "text", "unsaved");
    for (index_t e = 0; e < nb; ++e) {
        // Values step by 0.25 from -1, e.g. element 4 holds 0, and every value is exactly
        // representable in binary.
        value->set_value(e, 0.25 * e - 1.);
        flag->set_value(e, e % 3 == 0);
        direction->set_value(e, Vector<3>{{1. * e, 2., -1. * e}});
        absl::InlinedVector<index_t, 4> list;
        // Lists hold e % 6 entries, up to 5, so with an inline capacity of 4 some lists outgrow
        // their inline storage; e.g. element 7 holds [7] and element 11 holds [11, 12, 13, 14,
        // 15].
        for (index_t k = 0; k < e % 6; ++k) {
            list.push_back(e + k);
        }
        ids->set_value(e, list);
    }
}

/// The loaded manager has the saved attributes, values, defaults and
/// properties, and not the one without codec.
void expect_attributes(const AttributeManager& manager,
                       const std::string& prefix,
                       index_t nb) {
    SCOPED_TRACE(prefix);
    ASSERT_EQ(manager.nb_elements(), nb);
    EXPECT_FALSE(manager.attribute_exists(prefix + "text"));
    // The attribute is fetched through the base class and cast, so the check also fails if the
    // loaded attribute is not a VariableAttribute of double.
    const auto value = std::dynamic_pointer_cast<VariableAttribute<double>>(
        manager.find_attribute_base(prefix + "value"));
    const auto flag = manager.find_attribute<bool>(prefix + "flag");
    const auto direction =
        manager.find_attribute<Vector<3>>(prefix + "direction");
    const auto ids =
        manager.find_attribute<absl::InlinedVector<index_t, 4>>(prefix + "ids");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->default_value(), -1.);
    EXPECT_TRUE(value->properties().interpolable);
    EXPECT_FALSE(flag->properties().transferable);
    for (index_t e = 0; e < nb; ++e) {
        EXPECT_EQ(value->value(e), 0.25 * e - 1.);
        EXPECT_EQ(flag->value(e), e % 3 == 0);
        EXPECT_EQ(direction->value(e), (Vector<3>{{1. * e, 2., -1. * e}}));
        // Only the list sizes are compared, not their entries.
        EXPECT_EQ(ids->value(e).size(), e % 6);
    }
}

template <index_t dimension>
Point<dimension> point_of(index_t v) {
    std::array<double, dimension> values;
    for (index_t d = 0; d < dimension; ++d) {
        // The -1/3 term gives coordinates that are not exact in binary, so the exact comparisons
        // after loading need every double stored bit for bit; e.g. v = 1, d = 0 gives 0.5 - 1/3.
        values[d] = 0.5 * v + d * 0.125 - 1. / 3.;
    }
    return Point<dimension>{values};
}

template <index_t dimension>
void round_trip_point_set() {
    auto mesh = PointSet<dimension>::create();
    auto builder = PointSetBuilder<dimension>::create(*mesh);
    for (index_t v = 0; v < 7; ++v) {
        builder->create_point(point_of<dimension>(v));
    }
    add_attributes(mesh->vertex_attribute_manager(), "vertex_");
    // The extension comes from the mesh itself, so the file name matches the type and dimension
    // the loader expects.
    const auto path = "round_trip." + mesh->native_extension();
    save_point_set(*mesh, path);
    const auto loaded = load_point_set<dimension>(path);
    ASSERT_EQ(loaded->nb_vertices(), 7u);
    for (index_t v = 0; v < 7; ++v) {
        EXPECT_EQ(loaded->point(v), point_of<dimension>(v));
    }
    expect_attributes(loaded->vertex_attribute_manager(), "vertex_", 7);
    std::remove(path.c_str());
}

TEST(MeshInput, PointSetsRoundTrip) {
    round_trip_point_set<2>();
    round_trip_point_set<3>();
}

template <index_t dimension>
void round_trip_edged_curve() {
    auto mesh = EdgedCurve<dimension>::create();
    auto builder = EdgedCurveBuilder<dimension>::create(*mesh);
    for (index_t v = 0; v < 6; ++v) {
        builder->create_point(point_of<dimension>(v));
    }
    // Each edge runs from the higher vertex to the lower, and edge 5 → 0 closes the loop;
    // comparing edge_vertices after loading shows that edge orientation survives the round trip.
    for (index_t v = 0; v + 1 < 6; ++v) {
        builder->create_edge(v + 1, v);
    }
    builder->create_edge(5, 0);
    add_attributes(mesh->vertex_attribute_manager(), "vertex_");
    add_attributes(mesh->edge_attribute_manager(), "edge_");
    const auto path = "round_trip." + mesh->native_extension();
    save_edged_curve(*mesh, path);
    const auto loaded = load_edged_curve<dimension>(path);
    ASSERT_EQ(loaded->nb_edges(), mesh->nb_edges());
    for (index_t e = 0; e < mesh->nb_edges(); ++e) {
        EXPECT_EQ(loaded->edge_vertices(e), mesh->edge_vertices(e));
    }
    for (index_t v = 0; v < 6; ++v) {
        EXPECT_EQ(loaded->point(v), mesh->point(v));
        // In the closed loop every vertex ends exactly two edges, so this count checks the
        // vertex-to-edge links rebuilt on load.
        EXPECT_EQ(loaded->edges_around_vertex(v).size(), 2u);
    }
    expect_attributes(loaded->vertex_attribute_manager(), "vertex_", 6);
    expect_attributes(loaded->edge_attribute_manager(), "edge_", 6);
    std::remove(path.c_str());
}

TEST(MeshInput, EdgedCurvesRoundTrip) {
    round_trip_edged_curve<2>();
    round_trip_edged_curve<3>();
}

template <index_t dimension>
void expect_same_surface(const SurfaceMesh<dimension>& expected,
                         const SurfaceMesh<dimension>& actual) {
    ASSERT_EQ(actual.nb_vertices(), expected.nb_vertices());
    ASSERT_EQ(actual.nb_polygons(), expected.nb_polygons());
    for (index_t v = 0; v < expected.nb_vertices(); ++v) {
        EXPECT_EQ(actual.point(v), expected.point(v));
        // Besides positions, each vertex's link to a polygon corner must come back the same, and
        // so must every polygon's neighbour across each of its edges.
        EXPECT_EQ(actual.polygon_around_vertex(v),
                  expected.polygon_around_vertex(v));
    }
    for (index_t p = 0; p < expected.nb_polygons(); ++p) {
        EXPECT_EQ(actual.polygon_vertices(p), expected.polygon_vertices(p));
        for (local_index_t e = 0; e < expected.nb_polygon_vertices(p); ++e) {
            EXPECT_EQ(actual.polygon_adjacent({p, e}),
                      expected.polygon_adjacent({p, e}));
        }
    }
}

/// A quad, a triangle and a pentagon around vertex 0 (a fan), adjacencies
/// computed; vertex 8 is isolated.
template <index_t dimension>
std::unique_ptr<PolygonalSurface<dimension>> polygon_fan() {
    auto mesh = PolygonalSurface<dimension>::create();
    auto builder = PolygonalSurfaceBuilder<dimension>::create(*mesh);
    for (index_t v = 0; v < 9; ++v) {
        builder->create_point(point_of<dimension>(v));
    }
    // The quad and the triangle share edge 0–3, and the triangle and the pentagon share edge 0–4.
    builder->create_polygon(std::vector<index_t>{0, 1, 2, 3});
    builder->create_polygon(std::vector<index_t>{0, 3, 4});
    builder->create_polygon(std::vector<index_t>{0, 4, 5, 6, 7});
    builder->compute_polygon_adjacencies();
    // A link other than the one creation sets must survive too.
    builder->associate_polygon_vertex_to_vertex({2, 0}, 0);
    return mesh;
}

template <index_t dimension>
void round_trip_polygonal_surface() {
    const auto mesh = polygon_fan<dimension>();
    add_attributes(mesh->vertex_attribute_manager(), "vertex_");
    add_attributes(mesh->polygon_attribute_manager(), "polygon_");
    const auto path = "round_trip." + mesh->native_extension();
    save_polygonal_surface(*mesh, path);
    const auto loaded = load_polygonal_surface<dimension>(path);
    expect_same_surface<dimension>(*mesh, *loaded);
    // Vertex 8 belongs to no polygon, so its link stays NO_ID through the round trip.
    EXPECT_EQ(loaded->polygon_around_vertex(8).polygon_id, NO_ID);
    EXPECT_EQ(loaded->polygons_around_vertex(0).size(), 3u);
    expect_attributes(loaded->vertex_attribute_manager(), "vertex_", 9);
    expect_attributes(loaded->polygon_attribute_manager(), "polygon_", 3);
    std::remove(path.c_str());
}

TEST(MeshInput, PolygonalSurfacesRoundTrip) {
    round_trip_polygonal_surface<2>();
    round_trip_polygonal_surface<3>();
}

TEST(MeshInput, TriangulatedSurfacesRoundTrip) {
    const auto mesh = test::triangulated_square();
    add_attributes(mesh->polygon_attribute_manager(), "triangle_");
    save_triangulated_surface(*mesh, "round_trip.qn_tsf3d");
    const auto loaded = load_triangulated_surface<3>("round_trip.qn_tsf3d");
    expect_same_surface<3>(*mesh, *loaded);
    // expect_attributes asserts the element count, so the square must load with 8 triangles.
    expect_attributes(loaded->polygon_attribute_manager(), "triangle_", 8);
    std::remove("round_trip.qn_tsf3d");

    auto flat = TriangulatedSurface<2>::create();
    auto builder = TriangulatedSurfaceBuilder<2>::create(*flat);
    for (index_t v = 0; v < 4; ++v) {
        // v % 2 and v / 2 place vertices 0 to 3 at (0, 0), (1, 0), (0, 1) and (1, 1).
        builder->create_point(Point<2>{{1. * (v % 2), 1. * (v / 2)}});
    }
    // The two triangles share only the diagonal from vertex 0 to vertex 3.
    builder->create_triangle({0, 1, 3});
    builder->create_triangle({0, 3, 2});
    builder->compute_polygon_adjacencies();
    save_triangulated_surface(*flat, "round_trip.qn_tsf2d");
    const auto loaded_flat =
        load_triangulated_surface<2>("round_trip.qn_tsf2d");
    expect_same_surface<2>(*flat, *loaded_flat);
    // Adjacencies computed before saving must be read back, with local edge 2 of triangle 0
    // leading to triangle 1, the only other triangle.
    EXPECT_EQ(loaded_flat->polygon_adjacent({0, 2}), index_t{1});
    std::remove("round_trip.qn_tsf2d");
}

void expect_same_solid(const SolidMesh<3>& expected,
                       const SolidMesh<3>& actual) {
    ASSERT_EQ(actual.nb_vertices(), expected.nb_vertices());
    ASSERT_EQ(actual.nb_polyhedra(), expected.nb_polyhedra());
    for (index_t v = 0; v < expected.nb_vertices(); ++v) {
        EXPECT_EQ(actual.point(v), expected.point(v));
        EXPECT_EQ(actual.polyhedron_around_vertex(v),
                  expected.polyhedron_around_vertex(v));
    }
    for (index_t p = 0; p < expected.nb_polyhedra(); ++p) {
        EXPECT_EQ(actual.polyhedron_type(p), expected.polyhedron_type(p));
        EXPECT_EQ(actual.polyhedron_vertices(p),
                  expected.polyhedron_vertices(p));
        // Adjacency is compared for every facet, so border facets must also report the same value
        // in both meshes.
        for (local_index_t f = 0; f < expected.nb_polyhedron_facets(p); ++f) {
            EXPECT_EQ(actual.polyhedron_adjacent({p, f}),
                      expected.polyhedron_adjacent({p, f}));
        }
    }
    // Whether edges and facets are enabled is saved and restored along with the polyhedra.
    EXPECT_EQ(actual.are_edges_enabled(), expected.are_edges_enabled());
    EXPECT_EQ(actual.are_facets_enabled(), expected.are_facets_enabled());
}

TEST(MeshInput, TetrahedralSolidsRoundTripWithEdgesAndFacets) {
    const auto mesh = test::kuhn_grid(2);
    add_attributes(mesh->vertex_attribute_manager(), "vertex_");
    mesh->enable_edges();
    mesh->enable_facets();
    // Deleting tetrahedra renumbers the edges and facets in a way that a
    // fresh build does not repeat: values keyed by vertices must follow.
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    std::vector<bool> to_delete(mesh->nb_polyhedra(), false);
    // Every fifth tetrahedron (0, 5, 10 and so on) is marked, and all of them are removed in a
    // single call.
    for (index_t t = 0; t < to_delete.size(); t += 5) {
        to_delete[t] = true;
    }
    builder->delete_polyhedra(to_delete);
    // Polyhedron attributes are added after the deletion, so their count matches the remaining
    // tetrahedra.
    add_attributes(mesh->polyhedron_attribute_manager(), "tet_");
    const auto edge_key = [](const std::array<index_t, 2>& ends) {
        // The key does not depend on the order of the ends and is unique while vertex ids stay
        // below 1000; e.g. ends {7, 3} give 3007.
        return 1000. * std::min(ends[0], ends[1]) + std::max(ends[0], ends[1]);
    };
    auto edge_values =
        mesh->edge_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("key", 0.);
    for (index_t e = 0; e < mesh->nb_edges(); ++e) {
        edge_values->set_value(e, edge_key(mesh->edge_vertices(e)));
    }
    auto facet_sizes =
        mesh->facet_attribute_manager()
            .find_or_create_attribute<VariableAttribute, index_t>("sum", 0);
    for (index_t f = 0; f < mesh->nb_facets(); ++f) {
        const auto vertices = mesh->facet_vertices(f);
        // A vertex sum is not unique per facet, but it still changes when a value lands on a facet
        // with other vertices.
        facet_sizes->set_value(f, vertices[0] + vertices[1] + vertices[2]);
    }

    save_tetrahedral_solid(*mesh, "round_trip.qn_tso3d");
    const auto loaded = load_tetrahedral_solid<3>("round_trip.qn_tso3d");
    expect_same_solid(*mesh, *loaded);
    expect_attributes(loaded->vertex_attribute_manager(), "vertex_",
                      mesh->nb_vertices());
    expect_attributes(loaded->polyhedron_attribute_manager(), "tet_",
                      mesh->nb_polyhedra());
    ASSERT_EQ(loaded->nb_edges(), mesh->nb_edges());
    const auto loaded_keys =
        loaded->edge_attribute_manager().find_attribute<double>("key");
    for (index_t e = 0; e < loaded->nb_edges(); ++e) {
        // Keys are recomputed from the loaded edges' own vertices, so the test passes only if each
        // value follows its vertex pair rather than its edge index.
        EXPECT_EQ(loaded_keys->value(e), edge_key(loaded->edge_vertices(e)));
    }
    ASSERT_EQ(loaded->nb_facets(), mesh->nb_facets());
    const auto loaded_sums =
        loaded->facet_attribute_manager().find_attribute<index_t>("sum");
    for (index_t f = 0; f < loaded->nb_facets(); ++f) {
        const auto vertices = loaded->facet_vertices(f);
        EXPECT_EQ(loaded_sums->value(f),
                  vertices[0] + vertices[1] + vertices[2]);
    }
    std::remove("round_trip.qn_tso3d");
}

TEST(MeshInput, SolidsReadBackKnowTheirAdjacencies) {
    // A lone tetrahedron's file stores no adjacency at all; read back, the
    // border queries still answer instead of asking for adjacencies.
    auto mesh = TetrahedralSolid<3>::create();
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    for (const auto& xyz : {Point<3>{}, Point<3>{{1., 0., 0.}},
                            Point<3>{{0., 1., 0.}}, Point<3>{{0., 0., 1.}}}) {
        builder->create_point(xyz);
    }
    builder->create_tetrahedron({0, 1, 2, 3});
    // Adjacencies are computed, but a lone tetrahedron has no neighbour across any of its facets.
    builder->compute_polyhedron_adjacencies();
    const auto path = test::scratch_file("lone.qn_tso3d");
    save_tetrahedral_solid(*mesh, path);
    const auto loaded = load_tetrahedral_solid<3>(path);
    for (index_t v = 0; v < 4; ++v) {
        EXPECT_TRUE(loaded->is_vertex_on_border(v));
        // Each vertex of a tetrahedron is joined to the three others.
        EXPECT_EQ(loaded->vertices_around_vertex(v).size(), 3u);
    }
    std::remove(path.c_str());
}

TEST(MeshInput, HybridSolidsRoundTripEveryPolyhedronKind) {
    const auto mesh = test::two_hexahedra();
    auto builder = HybridSolidBuilder<3>::create(*mesh);
    // Two new points above the hexahedra serve as the pyramid's apex and as corners of the prism
    // and the tetrahedron.
    const auto apex = builder->create_point(Point<3>{{0.5, 0.5, 2.}});
    const auto top = builder->create_point(Point<3>{{2.5, 0.5, 2.}});
    builder->create_pyramid({6, 7, 10, 9, apex});
    builder->create_prism({7, 8, 10, apex, top, apex});
    builder->create_tetrahedron({8, 11, 10, top});
    builder->compute_polyhedron_adjacencies();
    add_attributes(mesh->polyhedron_attribute_manager(), "cell_");
    // The extension the hexahedra extraction writes.
    save_hybrid_solid(*mesh, "hexes.qn_hso3d");
    const auto loaded = load_hybrid_solid<3>("hexes.qn_hso3d");
    expect_same_solid(*mesh, *loaded);
    // Polyhedra keep their creation order: the two hexahedra, then the pyramid at 2, the prism at
    // 3 and the tetrahedron at 4, which is why five cell values are checked.
    EXPECT_EQ(loaded->polyhedron_type(3), PolyhedronType::prism);
    expect_attributes(loaded->polyhedron_attribute_manager(), "cell_", 5);
    EXPECT_DOUBLE_EQ(loaded->polyhedron_volume(0), 1.);
    std::remove("hexes.qn_hso3d");
}

template <index_t dimension>
void round_trip_grid() {
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    std::array<double, dimension> origin;
    for (index_t d = 0; d < dimension; ++d) {
        // Direction d gets 2 + d cells of length 0.5 + d, starting from -d; in 2D that gives 2 × 3
        // cells of size 0.5 × 1.5 with the origin at (0, -1).
        cells[d] = 2 + d;
        lengths[d] = 0.5 + d;
        origin[d] = -1. * d;
    }
    LightRegularGrid<dimension> grid{Point<dimension>{origin}, cells, lengths};
    add_attributes(grid.cell_attribute_manager(), "cell_");
    add_attributes(grid.grid_vertex_attribute_manager(), "node_");
    const auto path = absl::StrCat("round_trip.", grid.native_extension());
    save_light_regular_grid(grid, path);
    const auto loaded = load_light_regular_grid<dimension>(path);
    EXPECT_EQ(loaded->origin(), grid.origin());
    EXPECT_EQ(loaded->nb_cells_per_direction(), grid.nb_cells_per_direction());
    for (local_index_t d = 0; d < dimension; ++d) {
        // Cell lengths are compared with the input values, not with the accessor of the original
        // grid.
        EXPECT_EQ(loaded->cell_length_in_direction(d), lengths[d]);
    }
    expect_attributes(loaded->cell_attribute_manager(), "cell_",
                      grid.nb_cells());
    // The node count comes from the original grid's manager, so the loaded grid must carry the
    // same number of vertex values.
    expect_attributes(loaded->grid_vertex_attribute_manager(), "node_",
                      grid.grid_vertex_attribute_manager().nb_elements());
    std::remove(path.c_str());
}

TEST(MeshInput, LightRegularGridsRoundTrip) {
    round_trip_grid<2>();
    round_trip_grid<3>();
}

TEST(MeshInput, SavingWarnsAboutAttributesWithoutCodec) {
    const auto mesh = test::two_tetrahedra();
    mesh->polyhedron_attribute_manager()
        .find_or_create_attribute<VariableAttribute, std::string>("label", "a");
    // Warnings logged during the save are captured; a string attribute has no codec, so the save
    // must warn and name it.
    LogCapture capture{Logger::Level::warn};
    save_tetrahedral_solid(*mesh, "warn.qn_tso3d");
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::warn,
        "[AttributeSerializer::write_attributes] Attribute 'label'"));
    std::remove("warn.qn_tso3d");
}

// ---------------------------------------------------------------------------
// Bad input.

// Offsets in the envelope: magic, version, type name, dimension,
// compression, sizes, checksum, then the payload.
constexpr size_t VERSION_OFFSET = 8;

/// The payload of a native file (the test reads the envelope itself).
std::string payload_of(const std::string& bytes) {
    ByteReader reader{bytes, "[test]", "bytes"};
    // Skips, in order, the 8-byte magic, the version, the type name and the dimension; only the
    // compression flag and the first size are kept.
    reader.read_view(8);
    reader.read<std::uint32_t>();
    reader.read_string();
    reader.read<std::uint32_t>();
    const auto compression = reader.read<std::uint8_t>();
    // The first size is the payload's length after decompression, and it sizes the output buffer;
    // the second size and the checksum are read and dropped.
    const auto size = reader.read<std::uint64_t>();
    reader.read<std::uint64_t>();
    reader.read<std::uint32_t>();
    const auto stored = reader.read_view(reader.remaining());
    // Compression 0 means the stored bytes are the payload itself.
    if (compression == 0) {
        return std::string{stored};
    }
    std::string payload(size, '\0');
    uLongf length = size;
    // Any zlib status other than Z_OK fails the test, but the buffer is still returned to the
    // caller.
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(payload.data()), &length,
                         reinterpret_cast<const Bytef*>(stored.data()),
                         stored.size()),
              Z_OK);
    return payload;
}

/// A valid envelope around any payload, stored without compression.
std::string envelope(const std::string& type_name,
                     std::uint32_t dimension,
                     const std::string& payload) {
    ByteWriter writer;
    // Fields follow the order payload_of reads: magic, version 1, type name, dimension,
    // compression 0, then both sizes, each equal to the payload length because nothing is
    // compressed.
    writer.write_bytes("QUARNBIN", 8);
    writer.write(std::uint32_t{1});
    writer.write_string(type_name);
    writer.write(dimension);
    writer.write(std::uint8_t{0});
    writer.write(std::uint64_t{payload.size()});
    writer.write(std::uint64_t{payload.size()});
    // The checksum is the CRC-32 of the payload itself, so any payload, even a corrupt one, passes
    // the envelope check and reaches the content readers.
    writer.write(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
              static_cast<uInt>(payload.size()))));
    writer.write_bytes(payload.data(), payload.size());
    return writer.buffer();
}

std::string valid_solid_file() {
    const auto mesh = test::two_tetrahedra();
    add_attributes(mesh->vertex_attribute_manager(), "vertex_");
    const auto path = test::scratch_file("valid.qn_tso3d");
    save_tetrahedral_solid(*mesh, path);
    // The bytes are read back and the file is deleted, so callers get a valid file's content
    // without leaving a file on disk.
    const auto bytes = read_bytes(path);
    std::remove(path.c_str());
    return bytes;
}

std::string u32(std::uint32_t value) {
    // Copies the value's four bytes in the host's byte order.
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

struct BadFileCase {
    std::string name;
    std::string filename;
    std::function<std::string()> content;  // nothing written if null
    std::string message;
};
// Lets gtest print a case by its name instead of dumping its raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
class BadNativeFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadNativeFileTest, IsRefusedWithAMessageNamingTheFile) {
    const auto& c = GetParam();
    // The missing_file case has no content, so no file is written and the load meets an absent
    // file.
    if (c.content) {
        write_bytes(c.filename, c.content());
    }
    // Only the start of the message is compared, so the cases whose messages end at "at offset"
    // accept any offset.
    test::expect_error_start([&] { load_tetrahedral_solid<3>(c.filename); },
                             "[load_tetrahedral_solid] " + c.message);
    // Removing is harmless when no file was written; std::remove just reports failure.
    std::remove(c.filename.c_str());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, BadNativeFileTest, ::testing::Values(
    BadFileCase{"missing_file", "missing.qn_tso3d", nullptr,
        "Cannot open file missing.qn_tso3d"},
    BadFileCase{"unknown_extension", "solid.msh", [] { return std::string{"x"}; },
        "Cannot load a TetrahedralSolid3D from file solid.msh: unknown "
        "extension 'msh'"},
    BadFileCase{"no_extension", "solid", [] { return std::string{"x"}; },
        "Cannot load a TetrahedralSolid3D from file solid"},
    BadFileCase{"foreign_file", "foreign.qn_tso3d",
        [] { return std::string{"<?xml version=\"1.0\"?>\n<VTKFile/>"}; },
        "File foreign.qn_tso3d is not a native Quarn file"},
    BadFileCase{"empty_file", "empty.qn_tso3d", [] { return std::string{}; },
        "File empty.qn_tso3d is not a native Quarn file"},
    BadFileCase{"other_mesh_type", "other.qn_tso3d", [] {
            auto mesh = PointSet<3>::create();
            save_point_set(*mesh, "other.qn_pts3d");
            const auto bytes = read_bytes("other.qn_pts3d");
            std::remove("other.qn_pts3d");
            return bytes;
        },
        "Corrupt file other.qn_tso3d at offset 26: it holds a PointSet3D, "
        "not a TetrahedralSolid3D"},
    BadFileCase{"future_version", "future.qn_tso3d", [] {
            auto bytes = valid_solid_file();
            // Overwrites the four version bytes at offset 8, just after the 8-byte magic, with 7;
            // the error then names offset 12, the end of the version field.
            bytes.replace(VERSION_OFFSET, 4, u32(7));
            return bytes;
        },
        "Corrupt file future.qn_tso3d at offset 12: format version 7"},
    BadFileCase{"flipped_payload_byte", "flipped.qn_tso3d", [] {
            auto bytes = valid_solid_file();
            // Inverts every bit of the third byte from the end, which lies in the stored payload;
            // only the start of the message is fixed.
            bytes[bytes.size() - 3] = static_cast<char>(~bytes[bytes.size() - 3]);
            return bytes;
        },
        "Corrupt file flipped.qn_tso3d at offset"},
    BadFileCase{"trailing_bytes", "trailing.qn_tso3d",
        [] { return valid_solid_file() + "extra"; },
        "Corrupt file trailing.qn_tso3d at offset"},
    BadFileCase{"huge_vertex_count", "huge.qn_tso3d", [] {
            // The payload is a lone vertex count of 0xFFFFFFF0, which is 4294967280, and the
            // refusal names offset 4, just past that count and before any point is read.
            return envelope("TetrahedralSolid3D", 3, u32(0xFFFFFFF0u));
        },
        "Corrupt file huge.qn_tso3d at offset 4: 4294967280 vertices"},
    BadFileCase{"huge_polyhedron_count", "many.qn_tso3d", [] {
            return envelope("TetrahedralSolid3D", 3,
                            u32(0) + u32(0x7FFFFFFFu) + std::string(8, '\0'));
        },
        "Corrupt file many.qn_tso3d at offset 8: 2147483647 polyhedra"},
    BadFileCase{"vertex_out_of_range", "range.qn_tso3d", [] {
            // The content is taken out of a valid file and rewrapped, so the envelope checksum
            // matches the altered content and only the content reader can catch the bad index.
            auto payload = payload_of(valid_solid_file());
            // First corner of the first tetrahedron, after 5 points and the
            // polyhedron count and types.
            payload.replace(4 + 5 * 24 + 4 + 2, 4, u32(99));
            return envelope("TetrahedralSolid3D", 3, payload);
        },
        "Corrupt file range.qn_tso3d (content offset"},
    BadFileCase{"hexahedron_in_tetrahedral_solid", "hex.qn_tso3d", [] {
            auto payload = payload_of(valid_solid_file());
            // Writes 1 into the byte that follows the vertex data and the polyhedron count, which
            // is the first polyhedron's type in the layout used by the case above.
            payload[4 + 5 * 24 + 4] = 1;
            return envelope("TetrahedralSolid3D", 3, payload);
        },
        "Corrupt file hex.qn_tso3d at offset"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(MeshInput, EveryTruncationOfAFileIsRefused) {
    const auto bytes = valid_solid_file();
    const auto payload = payload_of(bytes);
    // The content must exceed 200 bytes, so the second loop makes more than 200 cuts.
    ASSERT_GT(payload.size(), 200u);
    // Cuts run from 0 bytes, an empty file, up to one byte short of the whole file; each one must
    // be refused with some message from the loader.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        write_bytes("cut.qn_tso3d", bytes.substr(0, cut));
        SCOPED_TRACE(absl::StrCat("file cut at ", cut));
        test::expect_error_start(
            [] { load_tetrahedral_solid<3>("cut.qn_tso3d"); },
            "[load_tetrahedral_solid] ");
    }
    // Truncations of the content in a valid envelope reach every reader.
    for (size_t cut = 0; cut < payload.size(); ++cut) {
        write_bytes("cut.qn_tso3d",
                    envelope("TetrahedralSolid3D", 3, payload.substr(0, cut)));
        SCOPED_TRACE(absl::StrCat("content cut at ", cut));
        test::expect_error_start(
            [] { load_tetrahedral_solid<3>("cut.qn_tso3d"); },
            "[load_tetrahedral_solid] Corrupt file cut.qn_tso3d");
    }
    std::remove("cut.qn_tso3d");
}

TEST(MeshInput, SavingRefusesForeignExtensionsNamingTheFile) {
    const auto solid = test::two_tetrahedra();
    test::expect_error_start(
        [&] { save_tetrahedral_solid(*solid, "solid.qn_hso3d"); },
        "[save_tetrahedral_solid] Cannot save TetrahedralSolid3D with "
        "extension: qn_hso3d (file solid.qn_hso3d)");
    // A 2D grid of 2 × 2 unit cells at the origin; saving it under a 3D extension is refused.
    const LightRegularGrid<2> grid{Point<2>{}, {2, 2}, {1., 1.}};
    test::expect_error_start(
        [&] { save_light_regular_grid(grid, "grid.qn_lrgd3d"); },
        "[save_light_regular_grid] Cannot save LightRegularGrid2D with "
        "extension: qn_lrgd3d");
    test::expect_error_start(
        [&] { save_tetrahedral_solid(*solid, "/nonexistent/dir/s.qn_tso3d"); },
        "[save_tetrahedral_solid] Cannot open file "
        "/nonexistent/dir/s.qn_tso3d");
}

}  // namespace
}  // namespace quarn
