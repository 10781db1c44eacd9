// SPDX-License-Identifier: MIT
// Attribute manager: a name-to-attribute map and the element count that every
// attribute follows.
#include "quarn/basic/attribute_manager.hpp"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

#include <absl/container/flat_hash_map.h>

namespace quarn {

// Asks the C++ ABI demangler for a readable form of the type's name. When demangling fails
// (non-zero status or a null buffer), it falls back to the raw type.name(). The buffer comes from
// malloc, hence std::free, which does nothing on null.
std::string readable_type_name(const std::type_info& type) {
    int status{0};
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name != nullptr) ? name : type.name();
    std::free(name);
    return result;
}

AttributeBase::~AttributeBase() = default;

// Holds the attribute map, the element count that every attribute follows, and the reserved names.
// The manager's mutex_ guards all three, so each public method below takes a reader or writer lock
// before touching them.
class AttributeManager::Impl {
public:
    // binary_search is only correct while `reserved` stays sorted, which reserve_attribute keeps
    // by inserting at lower_bound.
    bool is_reserved(absl::string_view name) const {
        return std::binary_search(reserved.begin(), reserved.end(), name);
    }

    absl::flat_hash_map<std::string, std::shared_ptr<AttributeBase>> attributes;
    index_t nb_elements{0};
    /// Reserved names in alphabetical order: owners reserve a few each.
    std::vector<std::string> reserved;
};

AttributeManager::AttributeManager() : impl_{std::make_unique<Impl>()} {}
AttributeManager::~AttributeManager() = default;

// The caller must already hold mutex_. A missing name gives null rather than an exception, so each
// caller chooses its own error.
std::shared_ptr<AttributeBase> AttributeManager::find_unlocked(
    absl::string_view name) const {
    const auto it = impl_->attributes.find(name);
    return it == impl_->attributes.end() ? nullptr : it->second;
}

// The attribute is resized to the current element count before it enters the map, so a newcomer
// never breaks the shared count. operator[] replaces an attribute already registered under the
// same name. The caller holds the writer lock.
void AttributeManager::register_unlocked(
    std::shared_ptr<AttributeBase> attribute, absl::string_view name) {
    attribute->name_ = std::string{name};
    attribute->resize(impl_->nb_elements);
    impl_->attributes[std::string{name}] = std::move(attribute);
}

void AttributeManager::check_not_reserved(const char* scope,
                                          absl::string_view name) const {
    if (impl_->is_reserved(name)) {
        throw OpenQuarnException{
            scope, " Attribute '", name,
            "' is reserved: the object that owns the manager keeps it, so it "
            "cannot be deleted or replaced."};
    }
}

// Reuses check_not_reserved on the first, alphabetically smallest, reserved name. Any reservation
// at all therefore makes clear and copy throw, and the message names that first name.
void AttributeManager::check_nothing_reserved(const char* scope) const {
    if (!impl_->reserved.empty()) {
        check_not_reserved(scope, impl_->reserved.front());
    }
}

// Unlike find_unlocked, a missing name throws here instead of returning null.
std::shared_ptr<AttributeBase> AttributeManager::find_attribute_base(
    absl::string_view name) const {
    absl::ReaderMutexLock lock{&mutex_};
    auto attribute = find_unlocked(name);
    if (!attribute) {
        throw OpenQuarnException{
            "[AttributeManager::find_attribute] Could not find attribute '",
            name,
            "'. You have to create an attribute before using it. See "
            "find_or_create_attribute method and derived classes of "
            "ReadOnlyAttribute."};
    }
    return attribute;
}

// A reserved name throws before anything changes; any other existing name is replaced.
void AttributeManager::register_attribute(
    std::shared_ptr<AttributeBase> attribute, absl::string_view name) {
    absl::WriterMutexLock lock{&mutex_};
    check_not_reserved("[AttributeManager::register_attribute]", name);
    register_unlocked(std::move(attribute), name);
}

// Only an existing attribute can be reserved. Inserting at lower_bound keeps the list sorted and
// skips a name already there, so reserving twice is a no-op. For example, with {"a", "c"}
// reserved, reserving "b" inserts it at position 1.
void AttributeManager::reserve_attribute(absl::string_view name) {
    absl::WriterMutexLock lock{&mutex_};
    if (!find_unlocked(name)) {
        throw OpenQuarnException{
            "[AttributeManager::reserve_attribute] Could not find attribute '",
            name, "' to reserve."};
    }
    auto& reserved = impl_->reserved;
    const auto it = std::lower_bound(reserved.begin(), reserved.end(), name);
    if (it == reserved.end() || *it != name) {
        reserved.emplace(it, name);
    }
}

bool AttributeManager::is_attribute_reserved(absl::string_view name) const {
    absl::ReaderMutexLock lock{&mutex_};
    return impl_->is_reserved(name);
}

bool AttributeManager::attribute_exists(absl::string_view name) const {
    absl::ReaderMutexLock lock{&mutex_};
    return impl_->attributes.contains(name);
}

std::string AttributeManager::attribute_type(absl::string_view name) const {
    absl::ReaderMutexLock lock{&mutex_};
    const auto attribute = find_unlocked(name);
    return attribute ? attribute->type() : "undefined";
}

// Erasing a name that is not present does nothing; only a reserved name throws.
void AttributeManager::delete_attribute(absl::string_view name) {
    absl::WriterMutexLock lock{&mutex_};
    check_not_reserved("[AttributeManager::delete_attribute]", name);
    impl_->attributes.erase(name);
}

// Sorted so that callers, such as the file writer, get an order that does not depend on the hash
// map's iteration.
std::vector<std::string> AttributeManager::attribute_names() const {
    absl::ReaderMutexLock lock{&mutex_};
    std::vector<std::string> names;
    names.reserve(impl_->attributes.size());
    for (const auto& entry : impl_->attributes) {
        names.push_back(entry.first);
    }
    std::sort(names.begin(), names.end());
    return names;
}

index_t AttributeManager::nb_elements() const {
    absl::ReaderMutexLock lock{&mutex_};
    return impl_->nb_elements;
}

void AttributeManager::resize(index_t nb_elements) {
    absl::WriterMutexLock lock{&mutex_};
    impl_->nb_elements = nb_elements;
    for (auto& entry : impl_->attributes) {
        entry.second->resize(nb_elements);
    }
}

// Only the attributes' capacity changes; nb_elements stays as it is.
void AttributeManager::reserve(index_t capacity) {
    absl::WriterMutexLock lock{&mutex_};
    for (auto& entry : impl_->attributes) {
        entry.second->reserve(capacity);
    }
}

// Counts set flags only among the first nb_elements entries. With 5 elements and flags
// {1,0,1,0,0,1}, 2 are counted and the count drops to 3. With no flag set, the attributes are left
// untouched.
void AttributeManager::delete_elements(const std::vector<bool>& to_delete) {
    absl::WriterMutexLock lock{&mutex_};
    index_t nb_deleted{0};
    const auto nb_flags =
        std::min<size_t>(to_delete.size(), impl_->nb_elements);
    for (size_t e = 0; e < nb_flags; ++e) {
        nb_deleted += to_delete[e] ? 1 : 0;
    }
    if (nb_deleted == 0) {
        return;
    }
    for (auto& entry : impl_->attributes) {
        entry.second->delete_elements(to_delete);
    }
    impl_->nb_elements -= nb_deleted;
}

// old_of_new[i] is the old index of new element i, and the new element count is the span's size.
void AttributeManager::permute_elements(absl::Span<const index_t> old_of_new) {
    absl::WriterMutexLock lock{&mutex_};
    for (auto& entry : impl_->attributes) {
        entry.second->permute_elements(old_of_new);
    }
    impl_->nb_elements = static_cast<index_t>(old_of_new.size());
}

void AttributeManager::assign_attribute_value(index_t from, index_t to) {
    absl::WriterMutexLock lock{&mutex_};
    QUARN_ASSERT(from < impl_->nb_elements && to < impl_->nb_elements);
    for (auto& entry : impl_->attributes) {
        entry.second->assign_value(from, to);
    }
}

// Every index must pair with exactly one weight.
void AttributeManager::interpolate_attribute_value(
    const AttributeLinearInterpolation& interpolation, index_t to) {
    absl::WriterMutexLock lock{&mutex_};
    QUARN_ASSERT(to < impl_->nb_elements);
    QUARN_ASSERT(interpolation.indices.size() == interpolation.lambdas.size());
    for (auto& entry : impl_->attributes) {
        entry.second->interpolate_value(interpolation, to);
    }
}

void AttributeManager::clear() {
    absl::WriterMutexLock lock{&mutex_};
    check_nothing_reserved("[AttributeManager::clear]");
    impl_->attributes.clear();
    impl_->nb_elements = 0;
}

// Copying from itself returns early: taking the same mutex as reader and then as writer would
// block. The other manager's attributes are cloned under its reader lock and replace this one's
// wholesale, along with its element count.
void AttributeManager::copy(const AttributeManager& other) {
    if (&other == this) {
        return;
    }
    absl::ReaderMutexLock other_lock{&other.mutex_};
    absl::WriterMutexLock lock{&mutex_};
    check_nothing_reserved("[AttributeManager::copy]");
    impl_->attributes.clear();
    for (const auto& entry : other.impl_->attributes) {
        auto copy = entry.second->clone();
        copy->name_ = entry.first;
        impl_->attributes.emplace(entry.first, std::move(copy));
    }
    impl_->nb_elements = other.impl_->nb_elements;
}

// The element counts must match because the carried attributes keep their sizes. This manager's
// other attributes and its count stay as they are, while same-named ones are overwritten.
void AttributeManager::transfer_attributes(const AttributeManager& other) {
    if (&other == this) {
        return;
    }
    absl::ReaderMutexLock other_lock{&other.mutex_};
    absl::WriterMutexLock lock{&mutex_};
    if (other.impl_->nb_elements != impl_->nb_elements) {
        throw OpenQuarnException{
            "[AttributeManager::transfer_attributes] Cannot transfer "
            "attributes of ",
            other.impl_->nb_elements, " elements to ", impl_->nb_elements,
            " elements."};
    }
    // Carries only attributes that are transferable and not reserved by the source manager.
    const auto is_carried = [&other](const auto& entry) {
        return entry.second->properties().transferable &&
               !other.impl_->is_reserved(entry.first);
    };
    // Reserved names first, in order, so that the message does not depend
    // on the hash order and nothing changes before the check.
    for (const auto& name : impl_->reserved) {
        const auto it = other.impl_->attributes.find(name);
        if (it != other.impl_->attributes.end() && is_carried(*it)) {
            // Throws when a carried attribute would overwrite a name that this manager has
            // reserved.
            check_not_reserved("[AttributeManager::transfer_attributes]", name);
        }
    }
    for (const auto& entry : other.impl_->attributes) {
        if (!is_carried(entry)) {
            continue;
        }
        auto copy = entry.second->clone();
        // The clone gets its name from the map key.
        copy->name_ = entry.first;
        impl_->attributes[entry.first] = std::move(copy);
    }
}

}  // namespace quarn
