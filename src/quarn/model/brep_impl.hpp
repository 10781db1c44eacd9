// SPDX-License-Identifier: MIT
// The content of a BRep, shared by the model's queries and its builder:
// component stores, relationship lists and the vertex identifier.
#pragma once

#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/model/brep.hpp>

namespace quarn {
namespace detail {

/// Components of one kind in model order, found by id.
template <typename ComponentT>
class ComponentStore {
public:
    const ComponentT* find(const uuid& id) const {
        const auto it = index_.find(id);
        return it == index_.end() ? nullptr : items_[it->second].get();
    }
    ComponentT* find(const uuid& id) {
        const auto it = index_.find(id);
        return it == index_.end() ? nullptr : items_[it->second].get();
    }
    void add(std::unique_ptr<ComponentT> component) {
        index_.emplace(component->id(), static_cast<index_t>(items_.size()));
        items_.push_back(std::move(component));
    }
    void remove(const uuid& id) {
        const auto it = index_.find(id);
        if (it == index_.end()) {
            return;
        }
        items_.erase(items_.begin() + it->second);
        index_.clear();
        for (index_t i = 0; i < items_.size(); ++i) {
            index_.emplace(items_[i]->id(), i);
        }
    }
    index_t size() const { return static_cast<index_t>(items_.size()); }
    ComponentRange<ComponentT> range() const {
        std::vector<const ComponentT*> pointers;
        pointers.reserve(items_.size());
        for (const auto& item : items_) {
            pointers.push_back(item.get());
        }
        return ComponentRange<ComponentT>{std::move(pointers)};
    }
    /// The components of the ids, in that order.
    ComponentRange<ComponentT> range(const std::vector<uuid>& ids) const {
        std::vector<const ComponentT*> pointers;
        pointers.reserve(ids.size());
        for (const auto& id : ids) {
            pointers.push_back(find(id));
        }
        return ComponentRange<ComponentT>{std::move(pointers)};
    }

private:
    std::vector<std::unique_ptr<ComponentT>> items_;
    absl::flat_hash_map<uuid, index_t> index_;
};

/// The relationships of one component, each list in insertion order.
struct ComponentRelations {
    std::vector<uuid> boundaries;
    std::vector<uuid> incidences;
    std::vector<uuid> internals;
    std::vector<uuid> embeddings;
};

/// Everything a BRep holds; BRep::Impl is this, named so that the
/// builder's helpers can take it.
class BRepData {
public:
    /// The relationships of a component of the model (empty lists if it has
    /// none); throws "<scope> Unknown component <id>" if it is not one.
    const detail::ComponentRelations& relations(const char* scope,
                                                const uuid& id) const {
        check_component(scope, id);
        static const detail::ComponentRelations none;
        const auto it = relations_.find(id);
        return it == relations_.end() ? none : it->second;
    }
    void check_component(const char* scope, const uuid& id) const {
        if (!types_.contains(id)) {
            throw OpenQuarnException{scope, " Unknown component ", id.string()};
        }
    }
    template <typename ComponentT>
    const ComponentT& get(const char* scope,
                          const detail::ComponentStore<ComponentT>& store,
                          const uuid& id) const {
        const auto* component = store.find(id);
        if (component == nullptr) {
            throw OpenQuarnException{
                scope, " Unknown ", lower_name<ComponentT>(), " ", id.string()};
        }
        return *component;
    }
    template <typename ComponentT>
    static std::string lower_name() {
        auto name = ComponentT::component_type_static().get();
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
        return name;
    }

    detail::ComponentStore<Corner3D> corners_;
    detail::ComponentStore<Line3D> lines_;
    detail::ComponentStore<Surface3D> surfaces_;
    detail::ComponentStore<Block3D> blocks_;
    absl::flat_hash_map<uuid, ComponentType> types_;
    absl::flat_hash_map<uuid, detail::ComponentRelations> relations_;
    VertexIdentifier identifier_;
};

}  // namespace detail

class BRep::Impl : public detail::BRepData {};

}  // namespace quarn
