// SPDX-License-Identifier: MIT
// Loading BRep models from native files: every count is checked against
// the bytes left before anything is allocated, and every index and id
// against what the file declared.
#include "quarn/model/io/brep_input.hpp"

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/mesh/io/file_access.hpp>
#include <quarn/mesh/io/native_content.hpp>
#include <quarn/model/builder/brep_builder.hpp>
#include <quarn/model/model_library.hpp>

#include "brep_layout.hpp"
#include "msh_file.hpp"

namespace quarn {
namespace {

// Every error raised while reading starts with this prefix, and load_brep uses it to tell scoped
// errors from ones it must wrap.
constexpr const char* SCOPE = "[load_brep]";

// Reads the native layout section by section. ids_, filled by read_components, maps each file-wide
// component index to its ComponentID, and every later section refers to components through that
// index.
class BRepReader {
public:
    // builder_ keeps a reference to brep_, which works because brep_ is declared, and therefore
    // constructed, before builder_.
    BRepReader(absl::string_view content, absl::string_view filename)
        : reader_{content, SCOPE, std::string{filename}},
          filename_{filename},
          builder_{brep_} {}

    // The sections must be read in this order: relationships and unique vertices resolve indices
    // through ids_, and read_meshes looks up the mesh type of a mesh that add_component has
    // already created. check_end then rejects any trailing bytes.
    BRep read() {
        const auto version = reader_.read<std::uint32_t>();
        if (version != detail::BREP_CONTENT_VERSION) {
            reader_.fail(absl::StrCat("BRep layout version ", version,
                                      " is not supported (this library reads ",
                                      detail::BREP_CONTENT_VERSION, ")"));
        }
        read_components();
        read_relationships();
        read_meshes();
        read_unique_vertices();
        reader_.check_end();
        return std::move(brep_);
    }

private:
    // Each component needs at least 28 bytes, so a count of 1000 is refused unless 28000 bytes
    // remain, before anything is reserved. The type and mesh type are limited to 64 bytes and the
    // name to 65536.
    void read_components() {
        const auto nb = reader_.read<index_t>();
        // Type, id and two names: at least 4 + 16 + 4 + 4 bytes.
        reader_.check_count(nb, 28, "components");
        ids_.reserve(nb);
        for (index_t c = 0; c < nb; ++c) {
            const ComponentType type{reader_.read_string(64)};
            const auto high = reader_.read<std::uint64_t>();
            const auto low = reader_.read<std::uint64_t>();
            const uuid id{high, low};
            auto name = reader_.read_string(size_t{1} << 16);
            const auto mesh_type = reader_.read_string(64);
            // Ranks may repeat but must never decrease: Corner, Corner, Line is accepted, while
            // Surface followed by Line is rejected.
            if (!ids_.empty() &&
                kind_rank(type) < kind_rank(ids_.back().type())) {
                reader_.fail("components are not in model order");
            }
            builder_.add_component(ComponentID{type, id}, mesh_type);
            builder_.set_component_name(id, name);
            ids_.emplace_back(type, id);
        }
    }

    // Any type other than Corner, Line or Surface ranks 3, the same as Block.
    static int kind_rank(const ComponentType& type) {
        if (type == Corner3D::component_type_static()) {
            return 0;
        }
        if (type == Line3D::component_type_static()) {
            return 1;
        }
        if (type == Surface3D::component_type_static()) {
            return 2;
        }
        return 3;
    }

    /// A list of component indices, each of the expected kind.
    std::vector<uuid> read_ids(const ComponentType& type, const char* what) {
        const auto nb = reader_.read<index_t>();
        reader_.check_count(nb, sizeof(index_t), what);
        std::vector<uuid> result;
        result.reserve(nb);
        for (index_t i = 0; i < nb; ++i) {
            const auto c = reader_.read<index_t>();
            if (c >= ids_.size() || ids_[c].type() != type) {
                reader_.fail(absl::StrCat(what, ": component ", c, " is not a ",
                                          type.get()));
            }
            result.push_back(ids_[c].id());
        }
        return result;
    }

    // Lists are read once per component, in component order. Corners carry no list, lines one,
    // surfaces three and blocks four, and their order here must match the file exactly.
    void read_relationships() {
        const auto corner = Corner3D::component_type_static();
        const auto line = Line3D::component_type_static();
        const auto surface = Surface3D::component_type_static();
        for (const auto& id : ids_) {
            const auto& type = id.type();
            if (type == line) {
                for (const auto& c : read_ids(corner, "line boundaries")) {
                    builder_.add_corner_line_boundary_relationship(c, id.id());
                }
            } else if (type == surface) {
                for (const auto& l : read_ids(line, "surface boundaries")) {
                    builder_.add_line_surface_boundary_relationship(l, id.id());
                }
                for (const auto& c : read_ids(corner, "surface internals")) {
                    builder_.add_corner_surface_internal_relationship(c,
                                                                      id.id());
                }
                for (const auto& l : read_ids(line, "surface internals")) {
                    builder_.add_line_surface_internal_relationship(l, id.id());
                }
            } else if (type == Block3D::component_type_static()) {
                for (const auto& s : read_ids(surface, "block boundaries")) {
                    builder_.add_surface_block_boundary_relationship(s,
                                                                     id.id());
                }
                for (const auto& c : read_ids(corner, "block internals")) {
                    builder_.add_corner_block_internal_relationship(c, id.id());
                }
                for (const auto& l : read_ids(line, "block internals")) {
                    builder_.add_line_block_internal_relationship(l, id.id());
                }
                for (const auto& s : read_ids(surface, "block internals")) {
                    builder_.add_surface_block_internal_relationship(s,
                                                                     id.id());
                }
            }
        }
    }

    // Ownership is released only after the cast has succeeded, so the returned pointer and mesh
    // never both own the same object.
    template <typename Mesh>
    std::unique_ptr<Mesh> typed(std::unique_ptr<VertexSet> mesh) {
        auto* result = dynamic_cast<Mesh*>(mesh.get());
        if (result == nullptr) {
            reader_.fail("a component holds a mesh of the wrong kind");
        }
        mesh.release();
        return std::unique_ptr<Mesh>{result};
    }

    // Each component, in ids_ order, has a length-prefixed blob of mesh bytes. The mesh type is
    // taken from the empty mesh that add_component created, and the component's name is put into
    // the label used in error messages.
    void read_meshes() {
        for (const auto& component : ids_) {
            const auto size = reader_.read<std::uint64_t>();
            reader_.check_count(size, 1, "mesh bytes");
            const auto bytes = reader_.read_view(size);
            const auto& id = component.id();
            const auto& mesh_type = brep_.component_mesh(id).type_name();
            auto mesh = load_mesh_native_content(
                mesh_type, bytes, SCOPE,
                absl::StrCat(filename_, " (mesh of ", component.string(), ")"));
            const auto& type = component.type();
            if (type == Corner3D::component_type_static()) {
                builder_.update_corner_mesh(id,
                                            typed<PointSet3D>(std::move(mesh)));
            } else if (type == Line3D::component_type_static()) {
                builder_.update_line_mesh(id,
                                          typed<EdgedCurve3D>(std::move(mesh)));
            } else if (type == Surface3D::component_type_static()) {
                builder_.update_surface_mesh(
                    id, typed<SurfaceMesh<3>>(std::move(mesh)));
            } else {
                builder_.update_block_mesh(
                    id, typed<SolidMesh<3>>(std::move(mesh)));
            }
        }
    }

    // Each unique vertex lists pairs of a component index and a vertex index, so each link needs
    // at least 2 * sizeof(index_t) bytes.
    void read_unique_vertices() {
        const auto nb = reader_.read<index_t>();
        reader_.check_count(nb, sizeof(index_t), "unique vertices");
        builder_.create_unique_vertices(nb);
        for (index_t u = 0; u < nb; ++u) {
            const auto nb_links = reader_.read<index_t>();
            reader_.check_count(nb_links, 2 * sizeof(index_t),
                                "component mesh vertices");
            for (index_t l = 0; l < nb_links; ++l) {
                const auto c = reader_.read<index_t>();
                const auto v = reader_.read<index_t>();
                if (c >= ids_.size()) {
                    reader_.fail(absl::StrCat("unique vertex ", u,
                                              " names component ", c, " of ",
                                              ids_.size()));
                }
                const ComponentMeshVertex cmv{ids_[c], v};
                // A vertex that already has a unique vertex would be linked twice. The duplicate
                // check runs only when v is within the component's mesh, because unique_vertex is
                // queried only for existing vertices.
                if (v < brep_.component_mesh(ids_[c].id()).nb_vertices() &&
                    brep_.unique_vertex(cmv) != NO_ID) {
                    reader_.fail(absl::StrCat("vertex ", v, " of ",
                                              ids_[c].string(),
                                              " is linked twice"));
                }
                builder_.set_unique_vertex(cmv, u);
            }
        }
    }

    ByteReader reader_;
    std::string filename_;
    BRep brep_;
    BRepBuilder builder_;
    std::vector<ComponentID> ids_;
};

}  // namespace

// .msh files go to a separate loader. Anything else must carry the native extension, or the load
// is refused before the file is read.
BRep load_brep(absl::string_view filename) {
    OpenQuarnModelLibrary::initialize();
    const auto extension = detail::extension_of(filename);
    if (extension == "msh") {
        return detail::load_brep_msh(SCOPE, filename);
    }
    if (extension != BRep::native_extension_static()) {
        throw OpenQuarnException{SCOPE,     " Cannot load a BRep from file ",
                                 filename,  ": unknown extension '",
                                 extension, "'"};
    }
    const auto content = load_native_file(
        SCOPE, filename, detail::BREP_FILE_TYPE, detail::BREP_FILE_DIMENSION);
    BRepReader reader{content, filename};
    try {
        return reader.read();
    } catch (const OpenQuarnException& error) {
        // Errors already carrying SCOPE are rethrown unchanged, so the prefix never appears twice.
        // Errors from the mesh loaders or from other code are wrapped with the file name.
        if (absl::StartsWith(error.what(), SCOPE)) {
            throw;
        }
        throw OpenQuarnException{SCOPE, " Corrupt file ", filename, ": ",
                                 error.what()};
    }
}

}  // namespace quarn
