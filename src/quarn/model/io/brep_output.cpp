// SPDX-License-Identifier: MIT
// Saving BRep models: the native file (components, relationships, meshes,
// unique vertices) and the VTK multiblock export.
#include "quarn/model/io/brep_output.hpp"

#include <filesystem>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>
#include <pugixml.hpp>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/mesh/io/file_access.hpp>
#include <quarn/mesh/io/native_content.hpp>
#include <quarn/mesh/io/vtk_output.hpp>
#include <quarn/model/model_library.hpp>

#include "brep_layout.hpp"

namespace quarn {
namespace {

/// Every component in model order: corners, lines, surfaces, blocks.
std::vector<ComponentID> components_in_order(const BRep& brep) {
    // The order fixes each component's index in the file: corners first, then lines, surfaces and
    // blocks. With two corners and one line, the corners get 0 and 1 and the line gets 2. The
    // relationship lists and the unique-vertex records refer to components only through these
    // indices.
    std::vector<ComponentID> ids;
    ids.reserve(brep.nb_components());
    for (const auto& corner : brep.corners()) {
        ids.push_back(corner.component_id());
    }
    for (const auto& line : brep.lines()) {
        ids.push_back(line.component_id());
    }
    for (const auto& surface : brep.surfaces()) {
        ids.push_back(surface.component_id());
    }
    for (const auto& block : brep.blocks()) {
        ids.push_back(block.component_id());
    }
    return ids;
}

// Writes the count, then the file index of each component in the range. index_of.at requires every
// listed component to have been indexed by the first loop of content.
template <typename Range>
void write_ids(ByteWriter& writer,
               const Range& range,
               const absl::flat_hash_map<uuid, index_t>& index_of) {
    writer.write(static_cast<index_t>(range.size()));
    for (const auto& component : range) {
        writer.write(index_of.at(component.id()));
    }
}

// Layout written in this order: content version, component count and one record per component
// (type, uuid high and low halves, name, mesh type name), then the relationship lists, then each
// mesh's native bytes, then the unique vertices. A reader must consume the parts in exactly this
// order.
std::string content(const BRep& brep) {
    ByteWriter writer;
    writer.write(detail::BREP_CONTENT_VERSION);
    const auto ids = components_in_order(brep);
    absl::flat_hash_map<uuid, index_t> index_of;
    writer.write(static_cast<index_t>(ids.size()));
    // c is both the loop position and the index stored in index_of. That is why index_of is filled
    // here, before any write_ids call looks a component up.
    for (index_t c = 0; c < ids.size(); ++c) {
        const auto& id = ids[c].id();
        index_of.emplace(id, c);
        writer.write_string(ids[c].type().get());
        writer.write(id.high());
        writer.write(id.low());
        writer.write_string(brep.component_name(id));
        writer.write_string(brep.component_mesh(id).type_name());
    }
    // Relationships, per component in model order: its boundaries, then its
    // internal components, each list in its own order.
    for (const auto& line : brep.lines()) {
        write_ids(writer, brep.boundaries(line), index_of);
    }
    for (const auto& surface : brep.surfaces()) {
        write_ids(writer, brep.boundaries(surface), index_of);
        write_ids(writer, brep.internal_corners(surface), index_of);
        write_ids(writer, brep.internal_lines(surface), index_of);
    }
    for (const auto& block : brep.blocks()) {
        write_ids(writer, brep.boundaries(block), index_of);
        write_ids(writer, brep.internal_corners(block), index_of);
        write_ids(writer, brep.internal_lines(block), index_of);
        write_ids(writer, brep.internal_surfaces(block), index_of);
    }
    // Meshes follow the component order. Each mesh is written as a 64-bit byte length followed by
    // its bytes, so a reader can split the blobs without parsing them.
    for (const auto& id : ids) {
        const auto mesh =
            save_mesh_native_content(brep.component_mesh(id.id()));
        writer.write(static_cast<std::uint64_t>(mesh.size()));
        writer.write_bytes(mesh.data(), mesh.size());
    }
    // Per unique vertex: how many component vertices it has, then a pair of (component file index,
    // vertex index in that component's mesh) for each.
    writer.write(brep.nb_unique_vertices());
    for (index_t u = 0; u < brep.nb_unique_vertices(); ++u) {
        const auto& vertices = brep.component_mesh_vertices(u);
        writer.write(static_cast<index_t>(vertices.size()));
        for (const auto& cmv : vertices) {
            writer.write(index_of.at(cmv.component_id.id()));
            writer.write(cmv.vertex);
        }
    }
    return std::move(writer.buffer());
}

}  // namespace

// Dispatches on the extension: the native extension writes the native file, "vtm" writes the VTK
// export, and any other extension throws.
void save_brep(const BRep& brep, absl::string_view filename) {
    OpenQuarnModelLibrary::initialize();
    const auto extension = detail::extension_of(filename);
    if (extension == BRep::native_extension_static()) {
        save_native_file("[save_brep]", filename, detail::BREP_FILE_TYPE,
                         detail::BREP_FILE_DIMENSION, content(brep));
        return;
    }
    if (extension == "vtm") {
        save_brep_vtk(brep, filename);
        return;
    }
    throw OpenQuarnException{"[save_brep] Cannot save a BRep with extension: ",
                             extension, " (file ", filename, ")"};
}

// Writes the .vtm index and a folder named after its stem beside it. For "out/model.vtm" the
// pieces go to "out/model/surface_0.vtu" and are referenced as "model/surface_0.vtu".
void save_brep_vtk(const BRep& brep, absl::string_view filename) {
    OpenQuarnModelLibrary::initialize();
    const char* scope = "[save_brep_vtk]";
    if (detail::extension_of(filename) != "vtm") {
        throw OpenQuarnException{scope, " Expected a .vtm file name, not ",
                                 filename};
    }
    const std::filesystem::path path{std::string{filename}};
    const auto folder_name = path.stem().string();
    const auto folder = path.parent_path() / folder_name;
    std::error_code error;
    // An existing folder is not an error; only a failure reported through error stops the export.
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw OpenQuarnException{scope, " Cannot create folder ",
                                 folder.string(), ": ", error.message()};
    }

    pugi::xml_document document;
    auto root = document.append_child("VTKFile");
    root.append_attribute("type") = "vtkMultiBlockDataSet";
    root.append_attribute("version") = "1.0";
    root.append_attribute("byte_order") = "LittleEndian";
    auto multiblock = root.append_child("vtkMultiBlockDataSet");
    // Shared by the four write_group calls, so the groups get indices 0 to 3 in call order. Within
    // each group the dataset index restarts at 0.
    index_t group_index{0};
    const auto write_group = [&](const char* group_name, const auto& range,
                                 const char* prefix) {
        auto group = multiblock.append_child("Block");
        group.append_attribute("index") = group_index++;
        group.append_attribute("name") = group_name;
        index_t index{0};
        for (const auto& component : range) {
            const auto file = absl::StrCat(prefix, "_", index, ".vtu");
            save_vtk(component.mesh(), (folder / file).string());
            auto dataset = group.append_child("DataSet");
            dataset.append_attribute("index") = index;
            // A component without a name is labelled by its uuid string.
            dataset.append_attribute("name") =
                (component.name().empty() ? component.id().string()
                                          : component.name())
                    .c_str();
            dataset.append_attribute("file") =
                absl::StrCat(folder_name, "/", file).c_str();
            ++index;
        }
    };
    // UnstructuredGrid pieces for every kind: meshio reads no PolyData.
    write_group("Corners", brep.corners(), "corner");
    write_group("Lines", brep.lines(), "line");
    write_group("Surfaces", brep.surfaces(), "surface");
    write_group("Blocks", brep.blocks(), "block");
    // Indents the XML with two spaces; a failed write becomes an exception.
    if (!document.save_file(std::string{filename}.c_str(), "  ")) {
        throw OpenQuarnException{scope, " Failed to write file ", filename};
    }
}

}  // namespace quarn
