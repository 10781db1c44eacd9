// SPDX-License-Identifier: MIT
// A list of model components that a range-for walks as references.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace quarn {

/// Components in a fixed order, held by pointer and read as const
/// references: `for (const Surface3D& surface : brep.surfaces())`. A range
/// is a snapshot: adding or removing components does not change it, and
/// removing a component leaves a dangling entry.
template <typename ComponentT>
class ComponentRange {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ComponentT;
        using difference_type = std::ptrdiff_t;
        using pointer = const ComponentT*;
        using reference = const ComponentT&;

        Iterator() = default;
        explicit Iterator(
            typename std::vector<const ComponentT*>::const_iterator it)
            : it_{it} {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return *it_; }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        Iterator operator++(int) {
            auto copy = *this;
            ++it_;
            return copy;
        }
        Iterator& operator--() {
            --it_;
            return *this;
        }
        Iterator& operator+=(difference_type n) {
            it_ += n;
            return *this;
        }
        Iterator operator+(difference_type n) const {
            return Iterator{it_ + n};
        }
        difference_type operator-(const Iterator& other) const {
            return it_ - other.it_;
        }
        reference operator[](difference_type n) const { return *it_[n]; }
        bool operator==(const Iterator& other) const {
            return it_ == other.it_;
        }
        bool operator!=(const Iterator& other) const {
            return it_ != other.it_;
        }
        bool operator<(const Iterator& other) const { return it_ < other.it_; }

    private:
        typename std::vector<const ComponentT*>::const_iterator it_;
    };

    ComponentRange() = default;
    explicit ComponentRange(std::vector<const ComponentT*> components)
        : components_{std::move(components)} {}

    Iterator begin() const { return Iterator{components_.begin()}; }
    Iterator end() const { return Iterator{components_.end()}; }
    size_t size() const { return components_.size(); }
    bool empty() const { return components_.empty(); }
    const ComponentT& operator[](size_t i) const { return *components_[i]; }
    const ComponentT& front() const { return *components_.front(); }

private:
    std::vector<const ComponentT*> components_;
};

}  // namespace quarn
