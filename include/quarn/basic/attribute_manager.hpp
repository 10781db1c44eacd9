// SPDX-License-Identifier: MIT
// The attributes of one element kind (vertices, polygons, cells...) by name,
// resized, compacted and reordered together with the elements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>
#include <absl/synchronization/mutex.h>

#include <quarn/basic/attribute.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

class QUARN_BASIC_API AttributeManager {
public:
    AttributeManager();
    ~AttributeManager();
    AttributeManager(const AttributeManager&) = delete;
    AttributeManager& operator=(const AttributeManager&) = delete;

    /// The attribute of that name; throws OpenQuarnException if absent.
    std::shared_ptr<AttributeBase> find_attribute_base(
        absl::string_view name) const;

    /// The attribute of that name read as values of T; throws
    /// OpenQuarnException if absent or of another value type.
    template <typename T>
    std::shared_ptr<ReadOnlyAttribute<T>> find_attribute(
        absl::string_view name) const {
        auto base = find_attribute_base(name);
        auto typed = std::dynamic_pointer_cast<ReadOnlyAttribute<T>>(base);
        if (!typed) {
            throw OpenQuarnException{
                "[AttributeManager::find_attribute] Attribute '",
                name,
                "' holds values of type ",
                base->type(),
                ", not ",
                readable_type_name(typeid(T)),
                "."};
        }
        return typed;
    }

    /// The attribute of that name if it has that storage and value type;
    /// otherwise a new one sized to nb_elements() and filled with the default
    /// value. Throws OpenQuarnException if the name is held by an attribute
    /// of another storage or value type.
    template <template <typename> class Storage, typename T>
    std::shared_ptr<Storage<T>> find_or_create_attribute(
        absl::string_view name,
        T default_value,
        AttributeProperties properties = {}) {
        absl::WriterMutexLock lock{&mutex_};
        if (auto existing = find_unlocked(name)) {
            auto typed = std::dynamic_pointer_cast<Storage<T>>(existing);
            if (!typed) {
                throw OpenQuarnException{
                    "[AttributeManager::find_or_create_attribute] Do not "
                    "instantiate an attribute if an instantiated attribute of "
                    "the same name with different storage already exists."};
            }
            return typed;
        }
        auto created =
            std::make_shared<Storage<T>>(std::move(default_value), properties);
        register_unlocked(created, name);
        return created;
    }

    /// Registers an attribute under that name, sized to nb_elements();
    /// replaces any attribute of the same name. Throws OpenQuarnException if
    /// the name is reserved.
    void register_attribute(std::shared_ptr<AttributeBase> attribute,
                            absl::string_view name);

    /// Reserves the attribute of that name for the owner of the manager, for
    /// the manager's lifetime: an owner that keeps a pointer to it (a mesh
    /// to its vertex positions) relies on it staying registered and sized to
    /// the elements. Reserved attributes cannot be deleted or replaced:
    /// delete_attribute, register_attribute, clear, copy and
    /// transfer_attributes throw an OpenQuarnException naming the attribute
    /// rather than drop it. Throws OpenQuarnException if absent.
    void reserve_attribute(absl::string_view name);
    bool is_attribute_reserved(absl::string_view name) const;

    bool attribute_exists(absl::string_view name) const;
    /// Readable value type of the attribute, or "undefined" if absent.
    std::string attribute_type(absl::string_view name) const;
    /// Does nothing if absent. Callers holding the attribute keep it alive.
    /// Throws OpenQuarnException if the attribute is reserved.
    void delete_attribute(absl::string_view name);
    /// Names in alphabetical order.
    std::vector<std::string> attribute_names() const;

    index_t nb_elements() const;
    /// Resizes every attribute; new elements get the default values.
    void resize(index_t nb_elements);
    void reserve(index_t capacity);
    /// Removes the flagged elements and compacts the values of the others,
    /// keeping their order. Flags beyond the vector's size count as false.
    void delete_elements(const std::vector<bool>& to_delete);
    /// New element i takes the values of old element old_of_new[i]; the
    /// number of elements becomes old_of_new.size().
    void permute_elements(absl::Span<const index_t> old_of_new);
    /// Copies the values of element from to element to, in the assignable
    /// attributes.
    void assign_attribute_value(index_t from, index_t to);
    /// Sets the values of element to to the weighted sum, in the
    /// interpolable attributes whose values can be summed.
    void interpolate_attribute_value(
        const AttributeLinearInterpolation& interpolation, index_t to);
    /// Removes every attribute and element. Throws OpenQuarnException if an
    /// attribute is reserved.
    void clear();
    /// Replaces this manager's attributes and elements by copies of other's
    /// (none of them reserved). Throws OpenQuarnException if an attribute of
    /// this manager is reserved.
    void copy(const AttributeManager& other);
    /// Registers copies of the transferable attributes of other, which has
    /// the same number of elements, replacing attributes of the same names
    /// and keeping the others. The attributes other reserves belong to its
    /// owner and are not carried. Throws OpenQuarnException, before changing
    /// anything, if the numbers of elements differ or if a carried attribute
    /// would replace a reserved one.
    void transfer_attributes(const AttributeManager& other);

    /// Reader/writer lock of the manager: look-ups hold it shared,
    /// find-or-create exclusive.
    absl::Mutex& mutex() const { return mutex_; }

private:
    std::shared_ptr<AttributeBase> find_unlocked(absl::string_view name) const;
    void register_unlocked(std::shared_ptr<AttributeBase> attribute,
                           absl::string_view name);
    void check_not_reserved(const char* scope, absl::string_view name) const;
    void check_nothing_reserved(const char* scope) const;

    class Impl;
    std::unique_ptr<Impl> impl_;
    mutable absl::Mutex mutex_;
};

}  // namespace quarn
