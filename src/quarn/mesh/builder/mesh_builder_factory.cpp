// SPDX-License-Identifier: MIT
// The mesh builder factory: a registry from type names to builder creators,
// behind a mutex since libraries register from their initialization.
#include "quarn/mesh/builder/mesh_builder_factory.hpp"

#include <algorithm>
#include <mutex>

#include <absl/container/flat_hash_map.h>

namespace quarn {
namespace {

struct Registry {
    std::mutex mutex;
    absl::flat_hash_map<std::string, MeshBuilderFactory::Creator> creators;
};

Registry& registry() {
    // Never destroyed: builders may be asked for during static destruction.
    static auto* instance = new Registry;
    return *instance;
}

}  // namespace

void MeshBuilderFactory::register_mesh_builder(absl::string_view key,
                                               Creator creator) {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock{reg.mutex};
    reg.creators[std::string{key}] = std::move(creator);
}

bool MeshBuilderFactory::has_creator(absl::string_view key) {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock{reg.mutex};
    return reg.creators.contains(key);
}

std::vector<std::string> MeshBuilderFactory::list_creators() {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock{reg.mutex};
    std::vector<std::string> keys;
    for (const auto& entry : reg.creators) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::unique_ptr<VertexSetBuilder> MeshBuilderFactory::create(VertexSet& mesh) {
    const auto key = mesh.type_name();
    Creator creator;
    {
        auto& reg = registry();
        std::lock_guard<std::mutex> lock{reg.mutex};
        const auto it = reg.creators.find(key);
        if (it == reg.creators.end()) {
            throw OpenQuarnException{"Cannot create mesh builder with key: ",
                                     key};
        }
        creator = it->second;
    }
    return creator(mesh);
}

}  // namespace quarn
