// SPDX-License-Identifier: MIT
// Edges and facets keyed by their sorted vertices: a look-up bucketed by the
// smallest vertex, the unique elements of a mesh with their attributes, and
// the pairing of elements that share a key (adjacencies).
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <quarn/basic/attribute_manager.hpp>

#include "index_checks.hpp"

namespace quarn {
namespace detail {

/// Look-up of sorted vertex keys (edges: 2 vertices, facets: 4 padded with
/// NO_ID) grouped by their first, smallest vertex: a flat bucket per vertex
/// keeps the look-ups of spatially close elements close in memory, unlike a
/// hash table over millions of keys. Keys added after the last build go to
/// a small hash map until the next build.
template <size_t N>
class VertexKeyedIndex {
public:
    using Key = std::array<index_t, N>;

    /// Indexes keys[id] under id, for every id; clears the overflow.
    void build(index_t nb_vertices, const std::vector<Key>& keys) {
        overflow_.clear();
        offsets_.assign(size_t{nb_vertices} + 1, 0);
        for (const auto& key : keys) {
            ++offsets_[key[0] + 1];
        }
        for (size_t v = 0; v < nb_vertices; ++v) {
            offsets_[v + 1] += offsets_[v];
        }
        entries_.resize(keys.size());
        std::vector<index_t> cursor(offsets_.begin(), offsets_.end() - 1);
        for (index_t id = 0; id < keys.size(); ++id) {
            auto& entry = entries_[cursor[keys[id][0]]++];
            std::copy(keys[id].begin() + 1, keys[id].end(), entry.tail.begin());
            entry.id = id;
        }
    }
    std::optional<index_t> find(const Key& key) const {
        if (key[0] + size_t{1} < offsets_.size()) {
            for (auto i = offsets_[key[0]]; i < offsets_[key[0] + 1]; ++i) {
                if (std::equal(key.begin() + 1, key.end(),
                               entries_[i].tail.begin())) {
                    return entries_[i].id;
                }
            }
        }
        if (!overflow_.empty()) {
            const auto it = overflow_.find(key);
            if (it != overflow_.end()) {
                return it->second;
            }
        }
        return std::nullopt;
    }
    void insert(const Key& key, index_t id) { overflow_.emplace(key, id); }
    size_t nb_overflow() const { return overflow_.size(); }

    /// The unique keys of a sequence, in order of first appearance; each
    /// comes with the element's vertices as first given (stored order).
    /// for_each(visit) calls visit(stored) for every element of the
    /// sequence; it is run three times.
    template <typename KeyOf, typename ForEach>
    static std::vector<Key> unique_in_order(index_t nb_vertices,
                                            KeyOf key_of,
                                            ForEach for_each) {
        std::vector<index_t> offsets(size_t{nb_vertices} + 1, 0);
        for_each([&](const Key& stored) { ++offsets[key_of(stored)[0] + 1]; });
        for (size_t v = 0; v < nb_vertices; ++v) {
            offsets[v + 1] += offsets[v];
        }
        // Each raw entry holds the position of its element in the sequence;
        // a bucket is filled in sequence order.
        std::vector<Entry> raw(offsets.back());
        std::vector<index_t> cursor(offsets.begin(), offsets.end() - 1);
        index_t position{0};
        for_each([&](const Key& stored) {
            const auto key = key_of(stored);
            auto& entry = raw[cursor[key[0]]++];
            std::copy(key.begin() + 1, key.end(), entry.tail.begin());
            entry.id = position++;
        });
        // The first position of each key is marked bucket by bucket, walking
        // the raw entries once in memory order: on large meshes a look-up
        // per element in its bucket would miss the cache every time.
        std::vector<bool> is_first(raw.size(), false);
        const auto tail_then_position = [](const Entry& a, const Entry& b) {
            return a.tail < b.tail || (a.tail == b.tail && a.id < b.id);
        };
        for (size_t v = 0; v < nb_vertices; ++v) {
            const auto first = raw.begin() + offsets[v];
            const auto last = raw.begin() + offsets[v + 1];
            std::sort(first, last, tail_then_position);
            for (auto entry = first; entry != last; ++entry) {
                if (entry == first || entry->tail != (entry - 1)->tail) {
                    is_first[entry->id] = true;
                }
            }
        }
        std::vector<Key> unique;
        position = 0;
        for_each([&](const Key& stored) {
            if (is_first[position++]) {
                unique.push_back(stored);
            }
        });
        return unique;
    }

private:
    struct Entry {
        std::array<index_t, N - 1> tail;
        index_t id;
    };

    std::vector<index_t> offsets_;
    std::vector<Entry> entries_;
    absl::flat_hash_map<Key, index_t> overflow_;
};

/// Sorts the entries by their member key and calls pair(a, b) for every key
/// that exactly two entries hold; keys held by more stay unpaired.
template <typename Entry, typename Pair>
void pair_matching_keys(std::vector<Entry>& entries, Pair pair) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (size_t i = 0; i < entries.size();) {
        size_t j = i + 1;
        while (j < entries.size() && entries[j].key == entries[i].key) {
            ++j;
        }
        if (j == i + 2) {
            pair(entries[i], entries[i + 1]);
        }
        i = j;
    }
}

/// The unique edges (N = 2) or facets (N = 4) of a mesh with their
/// attributes, each stored with the vertex order it was first seen with.
template <size_t N>
struct UniqueElements {
    using Key = std::array<index_t, N>;

    static Key key_of(const Key& stored) {
        auto key = stored;
        std::sort(key.begin(), key.end());
        return key;
    }
    index_t size() const { return static_cast<index_t>(vertices.size()); }
    void rebuild_index(index_t nb_vertices) {
        std::vector<Key> keys(vertices.size());
        std::transform(vertices.begin(), vertices.end(), keys.begin(), key_of);
        index.build(nb_vertices, keys);
    }
    std::optional<index_t> find(const Key& stored) const {
        return index.find(key_of(stored));
    }
    template <typename ForEach>
    void build(index_t nb_vertices, ForEach for_each) {
        vertices =
            VertexKeyedIndex<N>::unique_in_order(nb_vertices, key_of, for_each);
        rebuild_index(nb_vertices);
        attributes.resize(size());
    }
    /// Appends the element if it is new.
    void add(const Key& stored, index_t nb_vertices) {
        const auto key = key_of(stored);
        if (index.find(key)) {
            return;
        }
        index.insert(key, size());
        vertices.push_back(stored);
        if (index.nb_overflow() > std::max<size_t>(4096, vertices.size() / 2)) {
            rebuild_index(nb_vertices);
        }
    }
    /// After polyhedra were deleted or vertices renumbered: renumbers the
    /// stored vertices, then deletes the elements that for_each no longer
    /// visits, keeping the order and attributes of the others.
    template <typename ForEach>
    void refresh(const std::vector<index_t>* vertex_map,
                 index_t nb_vertices,
                 ForEach for_each) {
        if (vertex_map != nullptr) {
            for (auto& stored : vertices) {
                for (auto& v : stored) {
                    if (v != NO_ID) {
                        v = (*vertex_map)[v];
                    }
                }
            }
        }
        rebuild_index(nb_vertices);
        std::vector<bool> unused(vertices.size(), true);
        for_each([&](const Key& stored) {
            if (const auto id = find(stored)) {
                unused[*id] = false;
            }
        });
        if (!has_flag(unused)) {
            return;
        }
        index_t next{0};
        for (index_t i = 0; i < vertices.size(); ++i) {
            if (!unused[i]) {
                vertices[next++] = vertices[i];
            }
        }
        vertices.resize(next);
        attributes.delete_elements(unused);
        rebuild_index(nb_vertices);
    }

    std::vector<Key> vertices;
    VertexKeyedIndex<N> index;
    AttributeManager attributes;
};

}  // namespace detail
}  // namespace quarn
