// SPDX-License-Identifier: MIT
// A set of a few values stored inline, without heap allocation up to N.
#pragma once

#include <algorithm>
#include <cstddef>

#include <absl/container/inlined_vector.h>

namespace quarn {

/// Unordered set for small counts (ids of a vertex's components, corners of
/// a facet): linear search, insertion order kept.
template <typename T, size_t N = 4>
class SmallSet {
public:
    using const_iterator = typename absl::InlinedVector<T, N>::const_iterator;

    SmallSet() = default;
    SmallSet(std::initializer_list<T> values) {
        for (const auto& value : values) {
            insert(value);
        }
    }

    /// Whether the value was added (false if already present).
    bool insert(const T& value) {
        if (contains(value)) {
            return false;
        }
        values_.push_back(value);
        return true;
    }
    /// Whether the value was present.
    bool erase(const T& value) {
        const auto it = std::find(values_.begin(), values_.end(), value);
        if (it == values_.end()) {
            return false;
        }
        values_.erase(it);
        return true;
    }
    bool contains(const T& value) const {
        return std::find(values_.begin(), values_.end(), value) !=
               values_.end();
    }
    size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    void clear() { values_.clear(); }
    const_iterator begin() const { return values_.begin(); }
    const_iterator end() const { return values_.end(); }
    const T& operator[](size_t i) const { return values_[i]; }

    /// Same values, whatever the order.
    bool operator==(const SmallSet& other) const {
        if (size() != other.size()) {
            return false;
        }
        for (const auto& value : values_) {
            if (!other.contains(value)) {
                return false;
            }
        }
        return true;
    }
    bool operator!=(const SmallSet& other) const { return !(*this == other); }

private:
    absl::InlinedVector<T, N> values_;
};

}  // namespace quarn
