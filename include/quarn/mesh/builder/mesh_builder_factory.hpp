// SPDX-License-Identifier: MIT
// The factory that gives the builder of a mesh from its type name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/mesh/builder/vertex_set_builder.hpp>

namespace quarn {

/// Builders keyed by mesh type name; OpenQuarnMeshLibrary::initialize()
/// registers those of the library's mesh types.
class QUARN_MESH_API MeshBuilderFactory {
public:
    using Creator =
        std::function<std::unique_ptr<VertexSetBuilder>(VertexSet&)>;

    /// Registers (or replaces) the creator for that key.
    static void register_mesh_builder(absl::string_view key, Creator creator);
    static bool has_creator(absl::string_view key);
    static std::vector<std::string> list_creators();
    /// Throws OpenQuarnException "Cannot create mesh builder with key: "
    /// followed by the mesh's type name when none is registered.
    static std::unique_ptr<VertexSetBuilder> create(VertexSet& mesh);

    /// The builder of the mesh as a Builder; throws OpenQuarnException if
    /// none is registered or if it is not a Builder.
    template <typename Builder>
    static std::unique_ptr<Builder> create_mesh_builder(VertexSet& mesh) {
        auto base = create(mesh);
        auto* typed = dynamic_cast<Builder*>(base.get());
        if (typed == nullptr) {
            throw OpenQuarnException{
                "[MeshBuilderFactory::create_mesh_builder] The builder "
                "registered for ",
                mesh.type_name(), " does not have the requested type."};
        }
        base.release();
        return std::unique_ptr<Builder>{typed};
    }
};

}  // namespace quarn
