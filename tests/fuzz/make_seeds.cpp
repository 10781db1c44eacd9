// SPDX-License-Identifier: MIT
// Writes the seed corpus of fuzz_native_reader: one small mesh of each type
// with attributes, as selector byte + content, and one whole file.
// Usage: fuzz_make_seeds <corpus directory>
#include <cstdio>
#include <iostream>
#include <sstream>

#include <quarn/mesh/builder/graph_builder.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/io/mesh_output.hpp>

#include "fuzz_support.hpp"
#include "mesh/helpers.hpp"

namespace {

using namespace quarn;

// Reads the whole file as raw bytes; the binary mode keeps line-end bytes unchanged.
std::string read_file(const std::string& path) {
    std::ifstream file{path, std::ios::binary};
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

/// The content of a native file, inflated.
std::string content_of(const std::string& bytes) {
    // Walks the header that envelope writes: 12 bytes of magic and version, the type name, 5 bytes
    // of dimension and flag, the inflated size, then 12 bytes of stored size and checksum, so
    // everything left is the stored payload.
    ByteReader reader{bytes, "[fuzz_make_seeds]", "seed"};
    reader.read_view(12);
    reader.read_string();
    reader.read_view(5);
    const auto size = reader.read<std::uint64_t>();
    reader.read_view(12);
    const auto stored = reader.read_view(reader.remaining());
    // The buffer is sized from the header's inflated size, and the stored payload is passed to
    // zlib's uncompress as compressed data.
    std::string content(size, '\0');
    uLongf length = size;
    uncompress(reinterpret_cast<Bytef*>(content.data()), &length,
               reinterpret_cast<const Bytef*>(stored.data()), stored.size());
    return content;
}

// Adds three variable attributes to every element. For e = 5 this gives value 2.5, flag false and
// ids {5, 5}. The ids length cycles through 0, 1 and 2, so the seeds hold both empty and filled
// inlined vectors.
void decorate(AttributeManager& manager) {
    auto value = manager.find_or_create_attribute<VariableAttribute, double>(
        "value", 0.);
    auto flag =
        manager.find_or_create_attribute<VariableAttribute, bool>("flag", true);
    auto ids =
        manager.find_or_create_attribute<VariableAttribute,
                                         absl::InlinedVector<index_t, 4>>("ids",
                                                                          {});
    for (index_t e = 0; e < manager.nb_elements(); ++e) {
        value->set_value(e, 0.5 * e);
        flag->set_value(e, e % 2 == 0);
        ids->set_value(e, absl::InlinedVector<index_t, 4>(e % 3, e));
    }
}

// Saves the mesh through the real writer, takes its inflated content and stores it behind the
// selector byte. The selector's high bit is clear, so fuzz_native_reader wraps it in a fresh
// envelope.
template <typename Save, typename Mesh>
void seed(const std::string& directory,
          std::uint8_t selector,
          const Mesh& mesh,
          Save save) {
    // The selector indexes targets(): 1 is PointSet3D, 2 EdgedCurve2D, 5 PolygonalSurface3D, 7
    // TriangulatedSurface3D, 8 TetrahedralSolid3D, 9 HybridSolid3D and 11 LightRegularGrid3D.
    const auto& target = fuzz::targets()[selector];
    const auto path = fuzz::scratch_file(target.extension);
    save(mesh, path);
    const auto bytes = read_file(path);
    std::remove(path.c_str());
    fuzz::write_file(
        absl::StrCat(directory, "/", target.type_name),
        std::string(1, static_cast<char>(selector)) + content_of(bytes));
    // Only the hybrid solid also gets a whole-file seed. Its 0x80 bit makes the fuzz target write
    // the bytes as they are, so mutations also reach the header and checksum checks.
    if (selector == 9) {
        fuzz::write_file(
            absl::StrCat(directory, "/whole_file_", target.type_name),
            std::string(1, static_cast<char>(0x80 | selector)) + bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <corpus directory>\n";
        return 1;
    }
    const std::string directory = argv[1];
    fuzz::initialize();

    auto points = PointSet<3>::create();
    auto point_builder = PointSetBuilder<3>::create(*points);
    for (index_t v = 0; v < 3; ++v) {
        point_builder->create_point(Point<3>{{1. * v, 2., 3.}});
    }
    decorate(points->vertex_attribute_manager());
    seed(directory, 1, *points, save_point_set<3>);

    auto curve = EdgedCurve<2>::create();
    auto curve_builder = EdgedCurveBuilder<2>::create(*curve);
    for (index_t v = 0; v < 3; ++v) {
        curve_builder->create_point(Point<2>{{1. * v, 0.}});
    }
    curve_builder->create_edge(0, 1);
    curve_builder->create_edge(1, 2);
    decorate(curve->edge_attribute_manager());
    seed(directory, 2, *curve, save_edged_curve<2>);

    auto polygons = PolygonalSurface<3>::create();
    auto polygon_builder = PolygonalSurfaceBuilder<3>::create(*polygons);
    for (index_t v = 0; v < 5; ++v) {
        // Vertices zigzag as (0,0,0), (1,1,0), (2,0,0), (3,1,0), (4,0,0). The quad 0-1-2-3 and the
        // triangle 0-3-4 share edge 0-3.
        polygon_builder->create_point(Point<3>{{1. * v, 1. * (v % 2), 0.}});
    }
    polygon_builder->create_polygon(std::vector<index_t>{0, 1, 2, 3});
    polygon_builder->create_polygon(std::vector<index_t>{0, 3, 4});
    polygon_builder->compute_polygon_adjacencies();
    decorate(polygons->polygon_attribute_manager());
    seed(directory, 5, *polygons, save_polygonal_surface<3>);

    const auto triangles = test::triangulated_square();
    seed(directory, 7, *triangles, save_triangulated_surface<3>);

    const auto tetrahedra = test::two_tetrahedra();
    // Edges and facets are enabled before the edge attribute manager is decorated.
    tetrahedra->enable_edges();
    tetrahedra->enable_facets();
    decorate(tetrahedra->edge_attribute_manager());
    decorate(tetrahedra->vertex_attribute_manager());
    seed(directory, 8, *tetrahedra, save_tetrahedral_solid<3>);

    const auto hexahedra = test::two_hexahedra();
    decorate(hexahedra->polyhedron_attribute_manager());
    seed(directory, 9, *hexahedra, save_hybrid_solid<3>);

    // No builder is used here; the grid is decorated through its cell attribute manager.
    LightRegularGrid<3> grid{Point<3>{}, {2, 2, 1}, {1., 0.5, 2.}};
    decorate(grid.cell_attribute_manager());
    seed(directory, 11, grid, save_light_regular_grid<3>);
    return 0;
}
