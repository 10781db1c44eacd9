// SPDX-License-Identifier: MIT
// VTK XML writers: ASCII PolyData and UnstructuredGrid with the numeric
// attributes as point and cell data.
#include "quarn/mesh/io/vtk_output.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include <absl/strings/ascii.h>

#include "native_file.hpp"
#include "native_layout.hpp"
#include "xml_text.hpp"

namespace quarn {
namespace {

/// Attributes that store the mesh's own structure, not user data.
bool is_internal_attribute(const std::string& name) {
    // Linear search of the internal vertex attribute names; any attribute listed there is left out
    // of every PointData and CellData section.
    const auto& internal = detail::internal_vertex_attributes();
    return std::find(internal.begin(), internal.end(), name) != internal.end();
}

// The dynamic_cast yields nullptr unless the stored values are exactly of type T, so callers can
// try one value type after another.
template <typename T>
const ReadOnlyAttribute<T>* as(const AttributeBase& base) {
    return dynamic_cast<const ReadOnlyAttribute<T>*>(&base);
}

// The name is escaped so that quotes, ampersands or angle brackets in an attribute name still give
// well-formed XML. For example, components 3 adds NumberOfComponents="3", while components 1
// leaves the attribute out.
void open_array(std::ostream& os,
                absl::string_view name,
                const char* type,
                index_t components) {
    // Scalars carry no component count, so that readers give flat arrays.
    os << "<DataArray type=\"" << type << "\" Name=\""
       << detail::escaped_xml(name);
    if (components > 1) {
        os << "\" NumberOfComponents=\"" << components;
    }
    os << "\" format=\"ascii\">\n";
}

// Returns false without writing anything when the attribute does not hold T, so that write_data
// can chain the attempts with ||. Write formats one value, which lets bool attributes be printed
// as 0 or 1.
template <typename T, typename Write>
bool write_scalar(std::ostream& os,
                  const AttributeBase& base,
                  const std::string& name,
                  const char* type,
                  Write write) {
    const auto* attribute = as<T>(base);
    if (attribute == nullptr) {
        return false;
    }
    open_array(os, name, type, 1);
    for (index_t e = 0; e < attribute->nb_elements(); ++e) {
        write(attribute->value(e));
        // This puts 16 values per line: after the values at e = 15, 31 and so on a newline is
        // written, otherwise a space.
        os << (e % 16 == 15 ? '\n' : ' ');
    }
    os << "\n</DataArray>\n";
    return true;
}

// Points and vectors are always written as Float64, one tuple per line, each component read
// through value(d).
template <typename T, index_t components>
bool write_tuple(std::ostream& os,
                 const AttributeBase& base,
                 const std::string& name) {
    const auto* attribute = as<T>(base);
    if (attribute == nullptr) {
        return false;
    }
    open_array(os, name, "Float64", components);
    for (index_t e = 0; e < attribute->nb_elements(); ++e) {
        const auto& value = attribute->value(e);
        for (index_t d = 0; d < components; ++d) {
            os << value.value(d) << ' ';
        }
        os << '\n';
    }
    os << "</DataArray>\n";
    return true;
}

/// One data array per attribute of a supported value type; others are
/// skipped.
void write_data(std::ostream& os,
                const AttributeManager& manager,
                const char* section) {
    os << "<" << section << ">\n";
    // Each attribute whose value type is listed below becomes one DataArray in the section, named
    // after the attribute.
    for (const auto& name : manager.attribute_names()) {
        if (is_internal_attribute(name)) {
            continue;
        }
        const auto base = manager.find_attribute_base(name);
        const auto& b = *base;
        const auto plain = [&os](const auto& value) { os << value; };
        // Evaluation stops at the first type that matches. An attribute of any other value type
        // leaves written false, and nothing is output for it.
        const bool written =
            write_scalar<double>(os, b, name, "Float64", plain) ||
            write_scalar<float>(os, b, name, "Float32", plain) ||
            write_scalar<int>(os, b, name, "Int32", plain) ||
            write_scalar<unsigned int>(os, b, name, "UInt32", plain) ||
            write_scalar<long>(os, b, name, "Int64", plain) ||
            write_scalar<unsigned long>(os, b, name, "UInt64", plain) ||
            write_scalar<bool>(os, b, name, "UInt8",
                               [&os](bool value) { os << (value ? 1 : 0); }) ||
            write_tuple<Point<2>, 2>(os, b, name) ||
            write_tuple<Point<3>, 3>(os, b, name) ||
            write_tuple<Vector<2>, 2>(os, b, name) ||
            write_tuple<Vector<3>, 3>(os, b, name);
        static_cast<void>(written);
    }
    os << "</" << section << ">\n";
}

// VTK points always have three components, so missing coordinates are padded with 0. A 2D point
// (1.5, 2) is written as "1.5 2 0".
template <typename Mesh>
void write_points(std::ostream& os, const Mesh& mesh, index_t dimension) {
    os << "<Points>\n<DataArray type=\"Float64\" NumberOfComponents=\"3\" "
          "format=\"ascii\">\n";
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& point = mesh.point(v);
        for (index_t d = 0; d < 3; ++d) {
            os << (d < dimension ? point.value(d) : 0.) << ' ';
        }
        os << '\n';
    }
    os << "</DataArray>\n</Points>\n";
}

// Used for connectivity, offsets and types. Like write_scalar, it breaks the line after every 16th
// value.
void write_index_array(std::ostream& os,
                       const char* name,
                       const char* type,
                       const std::vector<index_t>& values) {
    os << "<DataArray type=\"" << type << "\" Name=\"" << name
       << "\" format=\"ascii\">\n";
    for (size_t i = 0; i < values.size(); ++i) {
        os << values[i] << (i % 16 == 15 ? '\n' : ' ');
    }
    os << "\n</DataArray>\n";
}

// The extension is checked before the file is created, so a wrong name leaves no empty file
// behind. The returned stream already holds the XML declaration.
std::ofstream open_file(const char* scope,
                        absl::string_view filename,
                        absl::string_view expected) {
    if (detail::extension_of(filename) != expected) {
        throw OpenQuarnException{scope, " Expected a .", expected,
                                 " file, got ", filename};
    }
    std::ofstream file{std::string{filename}};
    if (!file) {
        throw OpenQuarnException{scope, " Cannot open file ", filename};
    }
    // With max_digits10 digits (17 for double), each coordinate and value reads back as the same
    // double.
    file.precision(std::numeric_limits<double>::max_digits10);
    file << "<?xml version=\"1.0\"?>\n";
    return file;
}

void check_written(const char* scope,
                   std::ofstream& file,
                   absl::string_view filename) {
    // Closing flushes the buffered output. A failure during any earlier write, or during this
    // flush, leaves the stream failed and is reported here.
    file.close();
    if (!file) {
        throw OpenQuarnException{scope, " Failed to write file ", filename};
    }
}

/// One kind of cells ("Verts", "Lines" or "Polys") written as PolyData
/// into a .vtp file, or as an UnstructuredGrid with the given VTK cell
/// types into a .vtu file (the format meshio reads).
template <typename Mesh>
void write_cells(const char* scope,
                 const Mesh& mesh,
                 index_t dimension,
                 absl::string_view filename,
                 const char* cell_kind,
                 const std::vector<index_t>& connectivity,
                 const std::vector<index_t>& offsets,
                 const std::vector<index_t>& vtk_types,
                 const AttributeManager* cell_attributes) {
    // A "vtu" extension selects UnstructuredGrid, and any other name must end in "vtp". For
    // example, "mesh.obj" throws "Expected a .vtp file, got mesh.obj".
    const auto extension = detail::extension_of(filename);
    const bool is_vtu = extension == "vtu";
    auto file = open_file(scope, filename, is_vtu ? "vtu" : "vtp");
    const auto nb_cells = offsets.size();
    const std::string kind{cell_kind};
    if (is_vtu) {
        file << "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" "
                "byte_order=\"LittleEndian\">\n<UnstructuredGrid>\n<Piece "
                "NumberOfPoints=\""
             << mesh.nb_vertices() << "\" NumberOfCells=\"" << nb_cells
             << "\">\n";
    } else {
        // In the PolyData piece only the count for the given kind is nonzero. Strips are never
        // written.
        file << "<VTKFile type=\"PolyData\" version=\"0.1\" "
                "byte_order=\"LittleEndian\">\n<PolyData>\n<Piece "
                "NumberOfPoints=\""
             << mesh.nb_vertices() << "\" NumberOfVerts=\""
             << (kind == "Verts" ? nb_cells : 0) << "\" NumberOfLines=\""
             << (kind == "Lines" ? nb_cells : 0)
             << "\" NumberOfStrips=\"0\" NumberOfPolys=\""
             << (kind == "Polys" ? nb_cells : 0) << "\">\n";
    }
    write_data(file, mesh.vertex_attribute_manager(), "PointData");
    if (cell_attributes != nullptr) {
        write_data(file, *cell_attributes, "CellData");
    }
    write_points(file, mesh, dimension);
    // VTU cells go under <Cells> together with the types array. In VTP they go under the kind's
    // own element, and vtk_types is not written.
    file << "<" << (is_vtu ? "Cells" : kind) << ">\n";
    write_index_array(file, "connectivity", "Int64", connectivity);
    write_index_array(file, "offsets", "Int64", offsets);
    if (is_vtu) {
        write_index_array(file, "types", "UInt8", vtk_types);
        file << "</Cells>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
    } else {
        file << "</" << kind << ">\n</Piece>\n</PolyData>\n</VTKFile>\n";
    }
    check_written(scope, file, filename);
}

// VTK cell types and the vertex order VTK expects for each kind: its wedge
// turns the other way round its first triangle.
constexpr std::array<std::uint8_t, 4> VTK_CELL_TYPES{10, 12, 13, 14};
// VTK numeric cell codes: VTK_VERTEX and VTK_LINE are given to every cell of point sets and
// curves, and the other three are chosen by the polygon's vertex count.
constexpr index_t VTK_VERTEX = 1;
constexpr index_t VTK_LINE = 3;
constexpr index_t VTK_TRIANGLE = 5;
constexpr index_t VTK_POLYGON = 7;
constexpr index_t VTK_QUAD = 9;

}  // namespace

template <index_t dimension>
void save_vtk(const PointSet<dimension>& mesh, absl::string_view filename) {
    // Each vertex becomes its own one-vertex Verts cell, and offsets hold the end position of each
    // cell in connectivity. With 3 vertices, connectivity is 0 1 2 and offsets are 1 2 3.
    std::vector<index_t> connectivity(mesh.nb_vertices());
    std::vector<index_t> offsets(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        connectivity[v] = v;
        offsets[v] = v + 1;
    }
    write_cells("[save_vtk]", mesh, dimension, filename, "Verts", connectivity,
                offsets, std::vector<index_t>(offsets.size(), VTK_VERTEX),
                nullptr);
}

template <index_t dimension>
void save_vtk(const EdgedCurve<dimension>& mesh, absl::string_view filename) {
    std::vector<index_t> connectivity;
    std::vector<index_t> offsets;
    // The product is taken in size_t so that doubling a large edge count does not overflow
    // index_t.
    connectivity.reserve(2 * size_t{mesh.nb_edges()});
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto vertices = mesh.edge_vertices(e);
        connectivity.push_back(vertices[0]);
        connectivity.push_back(vertices[1]);
        // Every edge adds two entries, so offsets run 2, 4, 6 and so on.
        offsets.push_back(2 * (e + 1));
    }
    write_cells("[save_vtk]", mesh, dimension, filename, "Lines", connectivity,
                offsets, std::vector<index_t>(offsets.size(), VTK_LINE),
                &mesh.edge_attribute_manager());
}

template <index_t dimension>
void save_vtk(const SurfaceMesh<dimension>& mesh, absl::string_view filename) {
    std::vector<index_t> connectivity;
    std::vector<index_t> offsets;
    std::vector<index_t> types;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        const auto vertices = mesh.polygon_vertices(p);
        connectivity.insert(connectivity.end(), vertices.begin(),
                            vertices.end());
        // Offsets are cumulative ends. A triangle followed by a quad gives offsets 3 and 7.
        offsets.push_back(static_cast<index_t>(connectivity.size()));
        // The VTK type follows the vertex count: 3 gives a triangle, 4 a quad, and anything else a
        // generic polygon.
        types.push_back(vertices.size() == 3   ? VTK_TRIANGLE
                        : vertices.size() == 4 ? VTK_QUAD
                                               : VTK_POLYGON);
    }
    write_cells("[save_vtk]", mesh, dimension, filename, "Polys", connectivity,
                offsets, types, &mesh.polygon_attribute_manager());
}

template <index_t dimension>
void save_vtk(const SolidMesh<dimension>& mesh, absl::string_view filename) {
    const char* scope = "[save_vtk]";
    // Solids are written only as .vtu. Other extensions throw before any cell is gathered.
    auto file = open_file(scope, filename, "vtu");
    std::vector<index_t> connectivity;
    std::vector<index_t> offsets;
    std::vector<index_t> types;
    for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
        auto vertices = mesh.polyhedron_vertices(p);
        const auto type = mesh.polyhedron_type(p);
        // Swapping vertices 1 and 2, and 4 and 5, reverses the turning direction of both triangles
        // of the prism, which is the order VTK's wedge expects.
        if (type == PolyhedronType::prism) {
            std::swap(vertices[1], vertices[2]);
            std::swap(vertices[4], vertices[5]);
        }
        connectivity.insert(connectivity.end(), vertices.begin(),
                            vertices.end());
        offsets.push_back(static_cast<index_t>(connectivity.size()));
        // VTK_CELL_TYPES is indexed by the underlying value of PolyhedronType, so its entries must
        // follow the order of that enum's values.
        types.push_back(VTK_CELL_TYPES[static_cast<local_index_t>(type)]);
    }
    file << "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" "
            "byte_order=\"LittleEndian\">\n<UnstructuredGrid>\n<Piece "
            "NumberOfPoints=\""
         << mesh.nb_vertices() << "\" NumberOfCells=\"" << mesh.nb_polyhedra()
         << "\">\n";
    write_data(file, mesh.vertex_attribute_manager(), "PointData");
    // Unlike write_cells, this path always writes the polyhedron attributes as CellData.
    write_data(file, mesh.polyhedron_attribute_manager(), "CellData");
    write_points(file, mesh, dimension);
    file << "<Cells>\n";
    write_index_array(file, "connectivity", "Int64", connectivity);
    write_index_array(file, "offsets", "Int64", offsets);
    write_index_array(file, "types", "UInt8", types);
    file << "</Cells>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
    check_written(scope, file, filename);
}

// save_vtk is compiled only for these mesh types and dimensions. Solids exist only in 3D.
template QUARN_MESH_API void save_vtk(const PointSet<2>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const PointSet<3>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const EdgedCurve<2>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const EdgedCurve<3>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const SurfaceMesh<2>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const SurfaceMesh<3>&, absl::string_view);
template QUARN_MESH_API void save_vtk(const SolidMesh<3>&, absl::string_view);

}  // namespace quarn
