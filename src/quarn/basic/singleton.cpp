// SPDX-License-Identifier: MIT
// Singleton registry: a map from type to owned instance, never destroyed so
// that instances stay valid during static destruction.
#include "quarn/basic/singleton.hpp"

#include <memory>
#include <typeindex>

#include <absl/container/flat_hash_map.h>

namespace quarn {
namespace {
using Registry =
    absl::flat_hash_map<std::type_index, std::unique_ptr<Singleton>>;

Registry& registry() {
    static auto* map = new Registry;
    return *map;
}
}  // namespace

Singleton::Singleton() = default;
Singleton::~Singleton() = default;

std::mutex& Singleton::lock() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

Singleton* Singleton::instance(const std::type_info& type) {
    const auto& map = registry();
    const auto it = map.find(std::type_index{type});
    return it == map.end() ? nullptr : it->second.get();
}

void Singleton::set_instance(const std::type_info& type, Singleton* instance) {
    // Find or insert the slot first: that may throw, taking ownership may not.
    auto& slot = registry()[std::type_index{type}];
    slot.reset(instance);
}

}  // namespace quarn
