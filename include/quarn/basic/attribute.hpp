// SPDX-License-Identifier: MIT
// Typed attributes: one value per element of a mesh or grid, kept aligned
// with the elements when they are added, deleted or reordered.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <quarn/basic/common.hpp>

namespace quarn {

/// The three properties of an attribute, in this order: whether values may
/// be copied from one element to another (assignable), whether new elements
/// get a weighted sum of others (interpolable), and whether the attribute is
/// carried over when elements are transferred to another mesh (transferable).
struct AttributeProperties {
    AttributeProperties() = default;
    AttributeProperties(bool is_assignable,
                        bool is_interpolable,
                        bool is_transferable = true)
        : assignable{is_assignable},
          interpolable{is_interpolable},
          transferable{is_transferable} {}

    bool assignable{false};
    bool interpolable{false};
    bool transferable{true};
};

/// The weights of a new element's value: sum of lambdas[k] x value(indices[k]).
struct AttributeLinearInterpolation {
    absl::InlinedVector<index_t, 4> indices;
    absl::InlinedVector<double, 4> lambdas;
};

/// Readable name of a C++ type ("double", "quarn::Point<3u>").
QUARN_BASIC_API std::string readable_type_name(const std::type_info& type);

class AttributeManager;

class QUARN_BASIC_API AttributeBase {
public:
    virtual ~AttributeBase();
    AttributeBase(const AttributeBase&) = delete;
    AttributeBase& operator=(const AttributeBase&) = delete;

    const std::string& name() const { return name_; }
    const AttributeProperties& properties() const { return properties_; }
    void set_properties(const AttributeProperties& properties) {
        properties_ = properties;
    }

    /// Readable name of the value type.
    virtual std::string type() const = 0;
    virtual std::type_index value_type() const = 0;
    /// Number of stored values, the manager's number of elements.
    virtual index_t nb_elements() const = 0;

protected:
    explicit AttributeBase(AttributeProperties properties)
        : properties_{properties} {}

private:
    friend class AttributeManager;

    virtual void resize(index_t size) = 0;
    virtual void reserve(index_t capacity) = 0;
    virtual void delete_elements(const std::vector<bool>& to_delete) = 0;
    virtual void permute_elements(absl::Span<const index_t> old_of_new) = 0;
    virtual void assign_value(index_t from, index_t to) = 0;
    virtual void interpolate_value(
        const AttributeLinearInterpolation& interpolation, index_t to) = 0;
    virtual std::shared_ptr<AttributeBase> clone() const = 0;

    std::string name_;
    AttributeProperties properties_;
};

/// Read access to the values of an attribute.
template <typename T>
class QUARN_BASIC_API ReadOnlyAttribute : public AttributeBase {
public:
    virtual const T& value(index_t element) const = 0;

    std::string type() const final { return readable_type_name(typeid(T)); }
    std::type_index value_type() const final {
        return std::type_index{typeid(T)};
    }

protected:
    using AttributeBase::AttributeBase;
};

namespace detail {
/// bool values are stored as bytes so that value() can return a reference.
struct StoredBool {
    bool value;
};
template <typename T>
using AttributeStorage =
    std::conditional_t<std::is_same_v<T, bool>, StoredBool, T>;

template <typename T, typename = void>
struct IsLinearlyInterpolable : std::false_type {};
template <typename T>
struct IsLinearlyInterpolable<
    T,
    std::void_t<decltype(std::declval<T>() * 1.0 + std::declval<T>() * 1.0)>>
    : std::is_convertible<decltype(std::declval<T>() * 1.0 +
                                   std::declval<T>() * 1.0),
                          T> {};
}  // namespace detail

/// One value per element, stored contiguously; new elements get the
/// default value.
template <typename T>
class QUARN_BASIC_API VariableAttribute : public ReadOnlyAttribute<T> {
public:
    explicit VariableAttribute(T default_value,
                               AttributeProperties properties = {})
        : ReadOnlyAttribute<T>{properties},
          default_value_{std::move(default_value)} {}

    const T& value(index_t element) const final {
        QUARN_ASSERT(element < values_.size());
        return get(values_[element]);
    }
    void set_value(index_t element, T value) {
        QUARN_ASSERT(element < values_.size());
        get(values_[element]) = std::move(value);
    }
    /// Changes a value in place: modifier(T& value).
    template <typename Modifier>
    void modify_value(index_t element, Modifier&& modifier) {
        QUARN_ASSERT(element < values_.size());
        modifier(get(values_[element]));
    }
    const T& default_value() const { return default_value_; }
    /// Sets every value to the given one.
    void fill(const T& value) {
        for (auto& stored : values_) {
            get(stored) = value;
        }
    }
    index_t nb_elements() const final {
        return static_cast<index_t>(values_.size());
    }

private:
    using Stored = detail::AttributeStorage<T>;

    static T& get(Stored& stored) {
        if constexpr (std::is_same_v<T, bool>) {
            return stored.value;
        } else {
            return stored;
        }
    }
    static const T& get(const Stored& stored) {
        if constexpr (std::is_same_v<T, bool>) {
            return stored.value;
        } else {
            return stored;
        }
    }
    Stored stored_default() const {
        if constexpr (std::is_same_v<T, bool>) {
            return Stored{default_value_};
        } else {
            return default_value_;
        }
    }

    void resize(index_t size) final { values_.resize(size, stored_default()); }
    void reserve(index_t capacity) final { values_.reserve(capacity); }
    void delete_elements(const std::vector<bool>& to_delete) final {
        size_t kept{0};
        for (size_t e = 0; e < values_.size(); ++e) {
            if (e < to_delete.size() && to_delete[e]) {
                continue;
            }
            if (kept != e) {
                values_[kept] = std::move(values_[e]);
            }
            ++kept;
        }
        values_.resize(kept, stored_default());
    }
    void permute_elements(absl::Span<const index_t> old_of_new) final {
        std::vector<Stored> permuted;
        permuted.reserve(old_of_new.size());
        for (const auto old : old_of_new) {
            permuted.push_back(old < values_.size() ? values_[old]
                                                    : stored_default());
        }
        values_ = std::move(permuted);
    }
    void assign_value(index_t from, index_t to) final {
        if (this->properties().assignable) {
            values_[to] = values_[from];
        }
    }
    void interpolate_value(const AttributeLinearInterpolation& interpolation,
                           index_t to) final {
        if constexpr (detail::IsLinearlyInterpolable<T>::value &&
                      !std::is_same_v<T, bool>) {
            if (!this->properties().interpolable ||
                interpolation.indices.empty()) {
                return;
            }
            T result = get(values_[interpolation.indices[0]]) *
                       interpolation.lambdas[0];
            for (size_t k = 1; k < interpolation.indices.size(); ++k) {
                result = result + get(values_[interpolation.indices[k]]) *
                                      interpolation.lambdas[k];
            }
            get(values_[to]) = std::move(result);
        }
    }
    std::shared_ptr<AttributeBase> clone() const final {
        auto copy = std::make_shared<VariableAttribute<T>>(default_value_,
                                                           this->properties());
        copy->values_ = values_;
        return copy;
    }

    T default_value_;
    std::vector<Stored> values_;
};

}  // namespace quarn
