// SPDX-License-Identifier: MIT
// The private parts of graphs and edged curves, shared with their builders.
// The edges around a vertex form an intrusive list through the edge ends:
// one head per vertex, one "next" per edge end, so that no vertex owns a heap
// allocation.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/graph.hpp>

#include "mesh_type.hpp"

namespace quarn {

class Graph::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : heads{detail::reserved_attribute<index_t>(
              vertex_attributes, detail::EDGE_AROUND_VERTEX_NAME, NO_ID)} {}

    void link(index_t slot, index_t v) {
        next[slot] = heads->value(v);
        heads->set_value(v, slot);
    }
    void unlink(index_t slot, index_t v) {
        auto current = heads->value(v);
        if (current == slot) {
            heads->set_value(v, next[slot]);
            return;
        }
        while (current != NO_ID) {
            if (next[current] == slot) {
                next[current] = next[slot];
                return;
            }
            current = next[current];
        }
    }
    void rebuild_lists() {
        heads->fill(NO_ID);
        next.assign(2 * edges.size(), NO_ID);
        for (index_t e = 0; e < edges.size(); ++e) {
            link(2 * e, edges[e][0]);
            link(2 * e + 1, edges[e][1]);
        }
    }

    std::vector<std::array<index_t, 2>> edges;
    std::vector<index_t> next;
    std::shared_ptr<VariableAttribute<index_t>> heads;
    AttributeManager edge_attributes;
};

template <index_t dimension>
class EdgedCurve<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{vertex_attributes} {}

    detail::MeshPoints<dimension> points;
};

}  // namespace quarn
