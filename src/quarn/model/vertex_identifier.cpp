// SPDX-License-Identifier: MIT
// Unique vertices: per component the unique vertex of each mesh vertex, and
// per unique vertex its component mesh vertices in link order.
#include "quarn/model/vertex_identifier.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

// One entry per registered component: its type, kept for the checks of register_component and for
// the ComponentID stored in the unique vertices' lists, and its table from mesh vertex to unique
// vertex, grown on demand and filled with NO_ID where a vertex has no link.
struct RegisteredComponent {
    ComponentType type;
    /// Unique vertex of each mesh vertex; vertices beyond the end have none.
    std::vector<index_t> unique_vertices;
};

}  // namespace

// Holds both directions of each link, and every public method keeps them in step:
// components_[c].unique_vertices[v] == u exactly when (c, v) appears once in unique_vertices_[u].
class VertexIdentifier::Impl {
public:
    // Every method that takes a component id goes through this lookup, so an unregistered
    // component throws with the caller's scope instead of being added silently.
    const RegisteredComponent& component(const char* scope,
                                         const uuid& id) const {
        const auto it = components_.find(id);
        if (it == components_.end()) {
            throw OpenQuarnException{scope, " Component ", id.string(),
                                     " is not registered"};
        }
        return it->second;
    }
    // The lookup is written once in the const overload; the cast only removes the const that this
    // overload added to a non-const Impl.
    RegisteredComponent& component(const char* scope, const uuid& id) {
        const auto& self = *this;
        return const_cast<RegisteredComponent&>(self.component(scope, id));
    }
    // Valid unique vertices are 0 to nb_unique_vertices() - 1; for example, with 3 unique
    // vertices, index 3 throws.
    void check_unique_vertex(const char* scope, index_t unique_vertex) const {
        if (unique_vertex >= unique_vertices_.size()) {
            throw OpenQuarnException{scope,
                                     " Unique vertex ",
                                     unique_vertex,
                                     " does not exist (the model has ",
                                     unique_vertices_.size(),
                                     " unique vertices)"};
        }
    }
    /// Removes (component, vertex) from the list of its unique vertex.
    void remove_link(const uuid& id, index_t vertex, index_t unique_vertex) {
        // A linear search through one unique vertex's list; a missing pair is ignored, so a link
        // that is already gone is not an error.
        auto& list = unique_vertices_[unique_vertex];
        const auto it = std::find_if(
            list.begin(), list.end(), [&](const ComponentMeshVertex& cmv) {
                return cmv.vertex == vertex && cmv.component_id.id() == id;
            });
        if (it != list.end()) {
            list.erase(it);
        }
    }

    // Keyed by the component's uuid, in no particular order; order_ holds the registration order.
    absl::flat_hash_map<uuid, RegisteredComponent> components_;
    std::vector<ComponentID> order_;
    // One list per unique vertex, in the order the links were made; an empty list is an isolated
    // unique vertex.
    std::vector<std::vector<ComponentMeshVertex>> unique_vertices_;
};

VertexIdentifier::VertexIdentifier() : impl_{std::make_unique<Impl>()} {}
// Not defaulted inline because Impl is incomplete there.
VertexIdentifier::~VertexIdentifier() = default;
VertexIdentifier::VertexIdentifier(VertexIdentifier&& other) noexcept = default;
VertexIdentifier& VertexIdentifier::operator=(
    VertexIdentifier&& other) noexcept = default;

// Includes isolated unique vertices, until delete_isolated_unique_vertices removes them.
index_t VertexIdentifier::nb_unique_vertices() const {
    return static_cast<index_t>(impl_->unique_vertices_.size());
}

index_t VertexIdentifier::unique_vertex(
    const ComponentMeshVertex& component_vertex) const {
    const auto& component =
        impl_->component("[VertexIdentifier::unique_vertex]",
                         component_vertex.component_id.id());
    // A vertex past the table has never been linked, so it reports NO_ID, as an unlinked one does;
    // only an unregistered component throws.
    if (component_vertex.vertex >= component.unique_vertices.size()) {
        return NO_ID;
    }
    return component.unique_vertices[component_vertex.vertex];
}

const std::vector<ComponentMeshVertex>&
VertexIdentifier::component_mesh_vertices(index_t unique_vertex) const {
    impl_->check_unique_vertex("[VertexIdentifier::component_mesh_vertices]",
                               unique_vertex);
    return impl_->unique_vertices_[unique_vertex];
}

// Keeps the list's link order and filters on the component type only.
std::vector<ComponentMeshVertex> VertexIdentifier::component_mesh_vertices(
    index_t unique_vertex, const ComponentType& type) const {
    std::vector<ComponentMeshVertex> result;
    for (const auto& cmv : component_mesh_vertices(unique_vertex)) {
        if (cmv.component_id.type() == type) {
            result.push_back(cmv);
        }
    }
    return result;
}

// A component can have several of its vertices at one unique vertex, so this returns every one of
// them, in link order.
std::vector<index_t> VertexIdentifier::component_mesh_vertices(
    index_t unique_vertex, const uuid& component) const {
    std::vector<index_t> result;
    for (const auto& cmv : component_mesh_vertices(unique_vertex)) {
        if (cmv.component_id.id() == component) {
            result.push_back(cmv.vertex);
        }
    }
    return result;
}

bool VertexIdentifier::has_component_mesh_vertices(
    index_t unique_vertex, const ComponentType& type) const {
    impl_->check_unique_vertex(
        "[VertexIdentifier::has_component_mesh_vertices]", unique_vertex);
    const auto& list = impl_->unique_vertices_[unique_vertex];
    return std::any_of(list.begin(), list.end(),
                       [&](const ComponentMeshVertex& cmv) {
                           return cmv.component_id.type() == type;
                       });
}

bool VertexIdentifier::has_component_mesh_vertices(
    index_t unique_vertex, const uuid& component) const {
    impl_->check_unique_vertex(
        "[VertexIdentifier::has_component_mesh_vertices]", unique_vertex);
    const auto& list = impl_->unique_vertices_[unique_vertex];
    return std::any_of(list.begin(), list.end(),
                       [&](const ComponentMeshVertex& cmv) {
                           return cmv.component_id.id() == component;
                       });
}

// Unlike the other queries, this one does not throw for an unknown id.
bool VertexIdentifier::is_component_registered(const uuid& component) const {
    return impl_->components_.contains(component);
}

// Returns a copy in registration order; unregister_component removes an entry and keeps the others
// in their order.
std::vector<ComponentID> VertexIdentifier::registered_components() const {
    return impl_->order_;
}

// Registering the same id again with the same type does nothing; registering it with another type
// throws and changes nothing.
void VertexIdentifier::register_component(const ComponentID& component) {
    const auto it = impl_->components_.find(component.id());
    if (it != impl_->components_.end()) {
        if (it->second.type != component.type()) {
            throw OpenQuarnException{
                "[VertexIdentifier::register_component] Component ",
                component.id().string(), " is already registered as a ",
                it->second.type.get()};
        }
        return;
    }
    impl_->components_.emplace(component.id(),
                               RegisteredComponent{component.type(), {}});
    impl_->order_.push_back(component);
}

void VertexIdentifier::unregister_component(const uuid& component) {
    if (!is_component_registered(component)) {
        return;
    }
    // The links are removed first, because unset_component_unique_vertices looks the component up
    // and would throw once it was erased.
    unset_component_unique_vertices(component);
    impl_->components_.erase(component);
    // The id was checked as registered just above, so find_if finds it in order_ and erase gets a
    // valid iterator.
    impl_->order_.erase(std::find_if(
        impl_->order_.begin(), impl_->order_.end(),
        [&](const ComponentID& id) { return id.id() == component; }));
}

index_t VertexIdentifier::create_unique_vertex() {
    return create_unique_vertices(1);
}

// Returns the index of the first new vertex; nb == 0 returns the current count and adds nothing.
// The new lists start empty.
index_t VertexIdentifier::create_unique_vertices(index_t nb) {
    const auto first = nb_unique_vertices();
    // The sum is formed in size_t and must stay below NO_ID, so that NO_ID never becomes a valid
    // index: with 10 vertices and NO_ID - 10 more, the call throws.
    if (size_t{first} + nb >= NO_ID) {
        throw OpenQuarnException{
            "[VertexIdentifier::create_unique_vertices] Too many unique "
            "vertices"};
    }
    impl_->unique_vertices_.resize(first + nb);
    return first;
}

void VertexIdentifier::set_unique_vertex(
    const ComponentMeshVertex& component_vertex, index_t unique_vertex) {
    const char* scope = "[VertexIdentifier::set_unique_vertex]";
    const auto& id = component_vertex.component_id.id();
    auto& component = impl_->component(scope, id);
    impl_->check_unique_vertex(scope, unique_vertex);
    const auto v = component_vertex.vertex;
    // NO_ID would otherwise reach the resize below as size NO_ID + 1.
    if (v == NO_ID) {
        throw OpenQuarnException{scope, " No vertex given for component ",
                                 id.string()};
    }
    // Growing the table fills the new slots with NO_ID, the marker for an unlinked vertex.
    if (v >= component.unique_vertices.size()) {
        component.unique_vertices.resize(size_t{v} + 1, NO_ID);
    }
    auto& current = component.unique_vertices[v];
    // Setting the same link again returns here, so the pair is never added twice to one list.
    if (current == unique_vertex) {
        return;
    }
    // A vertex has only one unique vertex: if vertex 5 was linked to 2 and is now set to 7, it
    // leaves list 2, enters list 7, and table[5] becomes 7.
    if (current != NO_ID) {
        impl_->remove_link(id, v, current);
    }
    current = unique_vertex;
    // The list entry is built from the registered type, not from the type in the argument, so the
    // stored ComponentID always matches the registration.
    impl_->unique_vertices_[unique_vertex].emplace_back(
        ComponentID{component.type, id}, v);
}

void VertexIdentifier::unset_unique_vertex(
    const ComponentMeshVertex& component_vertex) {
    const auto& id = component_vertex.component_id.id();
    auto& component =
        impl_->component("[VertexIdentifier::unset_unique_vertex]", id);
    const auto v = component_vertex.vertex;
    // A vertex that is out of range or already unlinked is a no-op; only an unregistered component
    // throws.
    if (v >= component.unique_vertices.size() ||
        component.unique_vertices[v] == NO_ID) {
        return;
    }
    impl_->remove_link(id, v, component.unique_vertices[v]);
    component.unique_vertices[v] = NO_ID;
}

// Unlinks every vertex of the component but keeps the component registered.
void VertexIdentifier::unset_component_unique_vertices(const uuid& component) {
    auto& registered = impl_->component(
        "[VertexIdentifier::unset_component_unique_vertices]", component);
    for (index_t v = 0; v < registered.unique_vertices.size(); ++v) {
        const auto unique_vertex = registered.unique_vertices[v];
        if (unique_vertex != NO_ID) {
            impl_->remove_link(component, v, unique_vertex);
        }
    }
    registered.unique_vertices.clear();
}

// old_to_new[v] gives the new number of old vertex v; NO_ID drops its link, and vertices past the
// span keep their number. Example: old_to_new {NO_ID, 0} with table {3, 4} gives table {4}; list 3
// loses (c, 0) and list 4's (c, 1) becomes (c, 0).
void VertexIdentifier::update_component_mesh_vertices(
    const uuid& component, absl::Span<const index_t> old_to_new) {
    auto& registered = impl_->component(
        "[VertexIdentifier::update_component_mesh_vertices]", component);
    const auto& old_links = registered.unique_vertices;
    const auto new_of = [&](index_t v) {
        return v < old_to_new.size() ? old_to_new[v] : v;
    };
    // The new per-vertex table.
    std::vector<index_t> new_links;
    // The new table is built in a separate vector, so a vertex's new number never overwrites a
    // slot that is still to be read.
    for (index_t v = 0; v < old_links.size(); ++v) {
        const auto unique_vertex = old_links[v];
        const auto w = new_of(v);
        // Deleted vertices and unlinked ones leave no entry in the new table.
        if (unique_vertex == NO_ID || w == NO_ID) {
            continue;
        }
        if (w >= new_links.size()) {
            new_links.resize(size_t{w} + 1, NO_ID);
        }
        new_links[w] = unique_vertex;
    }
    // Each list of an affected unique vertex is rewritten once, from the
    // old numbers, so that permutations within one list stay right.
    std::vector<index_t> affected;
    // Only the lists that this component's links reach need to be rewritten; the sort and unique
    // steps visit each list once.
    for (const auto unique_vertex : old_links) {
        if (unique_vertex != NO_ID) {
            affected.push_back(unique_vertex);
        }
    }
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()),
                   affected.end());
    for (const auto unique_vertex : affected) {
        auto& list = impl_->unique_vertices_[unique_vertex];
        std::vector<ComponentMeshVertex> updated;
        updated.reserve(list.size());
        // Entries of other components are copied unchanged; an entry of this component mapped to
        // NO_ID is dropped.
        for (auto cmv : list) {
            if (cmv.component_id.id() == component) {
                cmv.vertex = new_of(cmv.vertex);
                if (cmv.vertex == NO_ID) {
                    continue;
                }
            }
            updated.push_back(std::move(cmv));
        }
        list = std::move(updated);
    }
    registered.unique_vertices = std::move(new_links);
}

// Removes the unique vertices with empty lists, shifts the others down in order, and returns old
// index -> new index, with NO_ID for removed ones. For example, lists of sizes {2, 0, 1} give {0,
// NO_ID, 1}.
std::vector<index_t> VertexIdentifier::delete_isolated_unique_vertices() {
    auto& lists = impl_->unique_vertices_;
    std::vector<index_t> old_to_new(lists.size(), NO_ID);
    index_t kept{0};
    for (index_t u = 0; u < lists.size(); ++u) {
        if (lists[u].empty()) {
            continue;
        }
        old_to_new[u] = kept;
        // kept never passes u, so each list moves only toward the front and nothing it passes over
        // is lost; the check avoids moving a list onto itself.
        if (kept != u) {
            lists[kept] = std::move(lists[u]);
        }
        ++kept;
    }
    lists.resize(kept);
    // A linked vertex is always in its unique vertex's list, so that list is not empty and its new
    // index is never NO_ID.
    for (auto& entry : impl_->components_) {
        for (auto& unique_vertex : entry.second.unique_vertices) {
            if (unique_vertex != NO_ID) {
                unique_vertex = old_to_new[unique_vertex];
            }
        }
    }
    return old_to_new;
}

// For each component of the given type in vertices0, pairs each of its vertices with each of that
// component's vertices in vertices1 (matched by id only). Example: (A,1), (A,2) against (A,7)
// gives A: (1,7), (2,7). Groups follow the order in which components first pair.
std::vector<ComponentMeshVertexPairs> component_mesh_vertex_pairs(
    absl::Span<const ComponentMeshVertex> vertices0,
    absl::Span<const ComponentMeshVertex> vertices1,
    const ComponentType& type) {
    std::vector<ComponentMeshVertexPairs> result;
    for (const auto& cmv0 : vertices0) {
        if (cmv0.component_id.type() != type) {
            continue;
        }
        const auto& id = cmv0.component_id.id();
        for (const auto& cmv1 : vertices1) {
            if (cmv1.component_id.id() != id) {
                continue;
            }
            // A linear search for the component's group, so the cost grows with the number of
            // components that have already paired.
            auto it = std::find_if(result.begin(), result.end(),
                                   [&](const ComponentMeshVertexPairs& pairs) {
                                       return pairs.component_id == id;
                                   });
            if (it == result.end()) {
                result.push_back(ComponentMeshVertexPairs{id, {}});
                it = std::prev(result.end());
            }
            it->vertices.push_back({cmv0.vertex, cmv1.vertex});
        }
    }
    return result;
}

// Like the pair version for any number of lists: a component of the given type from the first list
// gets every tuple with one of its vertices from each list, provided it appears in all of them.
std::vector<ComponentMeshVertexTuples> component_mesh_vertex_generic(
    absl::Span<const std::vector<ComponentMeshVertex>> vertices,
    const ComponentType& type) {
    std::vector<ComponentMeshVertexTuples> result;
    if (vertices.empty()) {
        return result;
    }
    // The candidate components come from the first list only, each once, in order; a component
    // missing from the first list cannot appear in every tuple anyway.
    std::vector<uuid> components;
    for (const auto& cmv : vertices.front()) {
        if (cmv.component_id.type() == type &&
            std::find(components.begin(), components.end(),
                      cmv.component_id.id()) == components.end()) {
            components.push_back(cmv.component_id.id());
        }
    }
    for (const auto& id : components) {
        // The component's vertices in each list.
        std::vector<std::vector<index_t>> candidates(vertices.size());
        bool everywhere{true};
        // The scan stops at the first list without the component, and the component is skipped.
        for (size_t k = 0; k < vertices.size() && everywhere; ++k) {
            for (const auto& cmv : vertices[k]) {
                if (cmv.component_id.id() == id) {
                    candidates[k].push_back(cmv.vertex);
                }
            }
            everywhere = !candidates[k].empty();
        }
        if (!everywhere) {
            continue;
        }
        ComponentMeshVertexTuples tuples{id, {}};
        // Every combination, the last list varying fastest.
        std::vector<size_t> position(vertices.size(), 0);
        // An odometer over the candidate positions. Example: candidates {a, b} and {c} give (a,
        // c), then position [1,0] gives (b, c), then the first digit wraps and the loop ends.
        while (true) {
            absl::InlinedVector<index_t, 4> tuple;
            for (size_t k = 0; k < vertices.size(); ++k) {
                tuple.push_back(candidates[k][position[k]]);
            }
            tuples.vertices.push_back(std::move(tuple));
            size_t k = vertices.size();
            while (k > 0) {
                --k;
                if (++position[k] < candidates[k].size()) {
                    break;
                }
                position[k] = 0;
                // When even the first position wraps around, every combination has been produced;
                // k is set to vertices.size() + 1, a value the decrement loop never leaves behind,
                // to stop the outer loop.
                if (k == 0) {
                    k = vertices.size() + 1;
                    break;
                }
            }
            if (k == vertices.size() + 1) {
                break;
            }
        }
        result.push_back(std::move(tuples));
    }
    return result;
}

}  // namespace quarn
