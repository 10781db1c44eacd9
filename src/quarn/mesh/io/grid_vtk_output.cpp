// SPDX-License-Identifier: MIT
// Writes regular grids as ASCII VTK unstructured grids. Values are formatted
// with std::to_chars (shortest round-trip form) into one buffered stream.
#include "quarn/mesh/io/grid_vtk_output.hpp"

#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/basic/openquarn_exception.hpp>

#include "xml_text.hpp"

namespace quarn {
namespace {

// VTK cell types of the linear quadrangle and hexahedron.
constexpr int VTK_QUAD = 9;
constexpr int VTK_HEXAHEDRON = 12;

// VTK walks around the bottom face, then around the top face; grid corners
// are numbered with bit a set on the high side of axis a.
constexpr std::array<local_index_t, 4> QUAD_CORNERS{0, 1, 3, 2};
// Bit a of a grid corner is set on the high side of axis a. So 0, 1, 3, 2 is (low, low), (high,
// low), (high, high), (low, high), which goes around the bottom face. Then 4, 5, 7, 6 does the
// same on the top face.
constexpr std::array<local_index_t, 8> HEXAHEDRON_CORNERS{0, 1, 3, 2,
                                                          4, 5, 7, 6};

// The order is chosen at compile time. The returned array's size, 4 or 8, also gives the offsets
// written below.
template <index_t dimension>
constexpr auto vtk_corner_order() {
    if constexpr (dimension == 2) {
        return QUAD_CORNERS;
    } else {
        return HEXAHEDRON_CORNERS;
    }
}

// Values separated by spaces, a line break every twelve values to keep lines
// short for text tools.
class ValueWriter {
public:
    // The writer keeps a reference to the stream, so the stream must outlive it.
    explicit ValueWriter(std::ostream& out) : out_(out) {}
    // The destructor flushes. Each array below is written inside its own block, so its text
    // reaches the stream before the closing tag does.
    ~ValueWriter() { flush(); }
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    template <typename T>
    void write(T value) {
        // A margin of 64 bytes is kept free before each value, so the separator and one formatted
        // number always fit without checking what to_chars returns.
        if (buffer_.size() - size_ < 64) {
            flush();
        }
        if (count_ > 0) {
            // A break goes before every twelfth value after the first. For example, when count_ is
            // 12, the 13th value starts a new line.
            buffer_[size_++] = (count_ % 12 == 0) ? '\n' : ' ';
        }
        ++count_;
        const auto result = std::to_chars(
            buffer_.data() + size_, buffer_.data() + buffer_.size(), value);
        size_ = static_cast<std::size_t>(result.ptr - buffer_.data());
    }

    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(size_));
        size_ = 0;
    }

private:
    std::ostream& out_;
    // Holds the pending text: size_ bytes are used, and count_ counts every value written so far,
    // so line breaks carry on across flushes.
    std::array<char, 1 << 16> buffer_;
    std::size_t size_{0};
    std::size_t count_{0};
};

struct VtkType {
    std::type_index type;
    const char* name;
};

// The value types exported, with the VTK type of their array.
const std::array<VtkType, 4>& exported_types() {
    // The table is built once, on the first call. Bool values are written as 0 or 1 into a UInt8
    // array.
    static const std::array<VtkType, 4> types{
        VtkType{std::type_index{typeid(double)}, "Float64"},
        VtkType{std::type_index{typeid(int)}, "Int32"},
        VtkType{std::type_index{typeid(index_t)}, "UInt32"},
        VtkType{std::type_index{typeid(bool)}, "UInt8"}};
    return types;
}

template <typename T>
void write_values(const AttributeBase& base,
                  index_t nb_elements,
                  ValueWriter& writer) {
    // The cast relies on the caller having compared value_type() with typeid(T) first.
    const auto& attribute = static_cast<const ReadOnlyAttribute<T>&>(base);
    for (index_t e = 0; e < nb_elements; ++e) {
        // A bool is written as the int 1 or 0 because to_chars has no bool overload.
        if constexpr (std::is_same_v<T, bool>) {
            writer.write(attribute.value(e) ? 1 : 0);
        } else {
            writer.write(attribute.value(e));
        }
    }
}

void write_attributes(std::ostream& out,
                      const AttributeManager& manager,
                      index_t nb_elements,
                      absl::string_view section) {
    out << "      <" << section << ">\n";
    // An attribute whose value type is not in exported_types() is skipped entirely, so it gets no
    // DataArray.
    for (const auto& name : manager.attribute_names()) {
        const auto attribute = manager.find_attribute_base(name);
        const auto type = attribute->value_type();
        const VtkType* vtk_type{nullptr};
        for (const auto& candidate : exported_types()) {
            if (candidate.type == type) {
                vtk_type = &candidate;
            }
        }
        if (vtk_type == nullptr) {
            continue;
        }
        // The DataArray header goes straight to out, before the writer exists, so no buffered
        // value can come ahead of it.
        out << "        <DataArray type=\"" << vtk_type->name << "\" Name=\""
            << detail::escaped_xml(name) << "\" format=\"ascii\">\n";
        {
            // The writer's scope ends before the closing tag, so its flush puts all values between
            // the tags.
            ValueWriter writer{out};
            if (type == typeid(double)) {
                write_values<double>(*attribute, nb_elements, writer);
            } else if (type == typeid(int)) {
                write_values<int>(*attribute, nb_elements, writer);
            } else if (type == typeid(index_t)) {
                write_values<index_t>(*attribute, nb_elements, writer);
            } else {
                // Only bool can reach this branch, because vtk_type was found in the four exported
                // types.
                write_values<bool>(*attribute, nb_elements, writer);
            }
        }
        // The leading line break ends the last line of values.
        out << "\n        </DataArray>\n";
    }
    out << "      </" << section << ">\n";
}

}  // namespace

template <index_t dimension>
void save_grid_vtk(const Grid<dimension>& grid, absl::string_view filename) {
    // Binary mode keeps "\n" unchanged on every platform.
    std::ofstream out{std::string{filename}, std::ios::binary};
    if (!out) {
        throw OpenQuarnException{"[save_grid_vtk] Cannot open file ", filename,
                                 " for writing."};
    }
    const auto nb_vertices = grid.nb_grid_vertices();
    const auto nb_cells = grid.nb_cells();
    out << "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" "
           "byte_order=\"LittleEndian\">\n"
           "  <UnstructuredGrid>\n"
        << "    <Piece NumberOfPoints=\"" << nb_vertices
        << "\" NumberOfCells=\"" << nb_cells << "\">\n";
    write_attributes(out, grid.grid_vertex_attribute_manager(), nb_vertices,
                     "PointData");
    write_attributes(out, grid.cell_attribute_manager(), nb_cells, "CellData");

    out << "      <Points>\n        <DataArray type=\"Float64\" "
           "NumberOfComponents=\"3\" format=\"ascii\">\n";
    {
        ValueWriter writer{out};
        for (index_t v = 0; v < nb_vertices; ++v) {
            // VTK points always have three components, so a 2D grid gets z = 0.
            const auto point = grid.grid_point(grid.vertex_indices(v));
            for (local_index_t axis = 0; axis < 3; ++axis) {
                writer.write(axis < dimension ? point.value(axis) : 0.);
            }
        }
    }
    out << "\n        </DataArray>\n      </Points>\n      <Cells>\n"
           "        <DataArray type=\"Int64\" Name=\"connectivity\" "
           "format=\"ascii\">\n";
    constexpr auto CORNERS = vtk_corner_order<dimension>();
    {
        ValueWriter writer{out};
        for (index_t c = 0; c < nb_cells; ++c) {
            const auto cell = grid.cell_indices(c);
            for (const auto corner : CORNERS) {
                // cell_vertex_index turns the grid corner number, taken in VTK order, into the
                // global vertex index.
                writer.write(grid.cell_vertex_index(cell, corner));
            }
        }
    }
    out << "\n        </DataArray>\n        <DataArray type=\"Int64\" "
           "Name=\"offsets\" format=\"ascii\">\n";
    {
        ValueWriter writer{out};
        // Offsets are end positions: cell c (counting from 1) ends at c * corners. In 3D they are
        // 8, 16, 24 and so on. The product is taken in 64 bits so it cannot overflow index_t.
        for (index_t c = 1; c <= nb_cells; ++c) {
            writer.write(static_cast<std::uint64_t>(c) * CORNERS.size());
        }
    }
    out << "\n        </DataArray>\n        <DataArray type=\"UInt8\" "
           "Name=\"types\" format=\"ascii\">\n";
    {
        ValueWriter writer{out};
        for (index_t c = 0; c < nb_cells; ++c) {
            writer.write(dimension == 2 ? VTK_QUAD : VTK_HEXAHEDRON);
        }
    }
    out << "\n        </DataArray>\n      </Cells>\n    </Piece>\n"
           "  </UnstructuredGrid>\n</VTKFile>\n";
    // A failure in any earlier write, including the writers' flushes, leaves the stream failed, so
    // one check at the end catches them all.
    if (!out) {
        throw OpenQuarnException{"[save_grid_vtk] Failed to write file ",
                                 filename, "."};
    }
}

template QUARN_MESH_API void save_grid_vtk<2>(const Grid<2>&,
                                              absl::string_view);
template QUARN_MESH_API void save_grid_vtk<3>(const Grid<3>&,
                                              absl::string_view);

}  // namespace quarn
