// SPDX-License-Identifier: MIT
// Names of the kinds of model components and the identifier of one
// component: its kind and its uuid.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include <absl/strings/string_view.h>

#include <quarn/basic/uuid.hpp>
#include <quarn/model/model_export.hpp>

namespace quarn {

/// The kind of a model component, named "Corner", "Line", "Surface" or
/// "Block" for the components of a BRep. Compared and hashed by name.
class ComponentType {
public:
    ComponentType() = default;
    explicit ComponentType(absl::string_view name) : name_{name} {}

    const std::string& get() const { return name_; }

    bool operator==(const ComponentType& other) const {
        return name_ == other.name_;
    }
    bool operator!=(const ComponentType& other) const {
        return !(*this == other);
    }
    bool operator<(const ComponentType& other) const {
        return name_ < other.name_;
    }
    template <typename H>
    friend H AbslHashValue(H h, const ComponentType& type) {
        return H::combine(std::move(h), type.name_);
    }

private:
    std::string name_;
};

/// A component of a model: its kind and its identifier.
class ComponentID {
public:
    ComponentID() = default;
    ComponentID(ComponentType type, const uuid& id)
        : type_{std::move(type)}, id_{id} {}

    const ComponentType& type() const { return type_; }
    const uuid& id() const { return id_; }
    /// "Surface 1b4e28ba-2fa1-11d2-883f-0016d3cca427".
    std::string string() const { return type_.get() + " " + id_.string(); }

    bool operator==(const ComponentID& other) const {
        return id_ == other.id_ && type_ == other.type_;
    }
    bool operator!=(const ComponentID& other) const {
        return !(*this == other);
    }
    bool operator<(const ComponentID& other) const {
        return type_ < other.type_ || (type_ == other.type_ && id_ < other.id_);
    }
    template <typename H>
    friend H AbslHashValue(H h, const ComponentID& component) {
        return H::combine(std::move(h), component.type_, component.id_);
    }

private:
    ComponentType type_;
    uuid id_{0, 0};
};

inline std::ostream& operator<<(std::ostream& os, const ComponentType& type) {
    return os << type.get();
}
inline std::ostream& operator<<(std::ostream& os, const ComponentID& id) {
    return os << id.string();
}

}  // namespace quarn
