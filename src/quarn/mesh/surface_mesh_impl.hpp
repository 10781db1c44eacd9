// SPDX-License-Identifier: MIT
// The private part of surface meshes, shared by SurfaceMesh and its builder.
// Polygons live in three flat arrays: corner vertices, per-polygon offsets
// into them, and the adjacent polygon of each edge, indexed like the corners.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <absl/types/span.h>

#include <quarn/mesh/surface_mesh.hpp>

#include "mesh_type.hpp"
#include "vertex_keyed_index.hpp"

namespace quarn {

/// Polygons in flat arrays, the reserved vertex attributes and the polygon
/// attributes.
template <index_t dimension>
class SurfaceMesh<dimension>::Impl {
public:
    explicit Impl(AttributeManager& vertex_attributes)
        : points{vertex_attributes},
          links{vertex_attributes, detail::POLYGON_AROUND_VERTEX_NAME} {}

    index_t nb_polygons() const {
        return static_cast<index_t>(offsets.size() - 1);
    }
    index_t corner(const PolygonVertex& pv) const {
        return offsets[pv.polygon_id] + pv.vertex_id;
    }
    local_index_t size(index_t polygon) const {
        return static_cast<local_index_t>(offsets[polygon + 1] -
                                          offsets[polygon]);
    }
    /// Throws unless the polygon exists and has a corner (or edge) local;
    /// what names it in the message.
    void check_local(const char* scope,
                     const char* what,
                     index_t polygon,
                     local_index_t local) const {
        detail::check_index(scope, "Polygon", polygon, nb_polygons());
        detail::check_index(scope, what, local, size(polygon));
    }
    std::optional<local_index_t> find(index_t polygon, index_t v) const {
        for (auto c = offsets[polygon]; c < offsets[polygon + 1]; ++c) {
            if (vertices[c] == v) {
                return static_cast<local_index_t>(c - offsets[polygon]);
            }
        }
        return std::nullopt;
    }

    /// Pairs the edges of the listed polygons that share their vertices.
    void compute_adjacencies(absl::Span<const index_t> polygons) {
        struct EdgeEntry {
            std::array<index_t, 2> key;
            index_t corner;
        };
        std::vector<EdgeEntry> entries;
        for (const auto p : polygons) {
            const auto n = size(p);
            for (local_index_t e = 0; e < n; ++e) {
                const auto a = vertices[offsets[p] + e];
                const auto b = vertices[offsets[p] + (e + 1) % n];
                entries.push_back(
                    {{std::min(a, b), std::max(a, b)}, offsets[p] + e});
            }
        }
        detail::pair_matching_keys(
            entries, [this](const EdgeEntry& a, const EdgeEntry& b) {
                adjacents[a.corner] = polygon_of(b.corner);
                adjacents[b.corner] = polygon_of(a.corner);
            });
    }
    index_t polygon_of(index_t corner) const {
        return static_cast<index_t>(
            std::upper_bound(offsets.begin(), offsets.end(), corner) -
            offsets.begin() - 1);
    }

    detail::MeshPoints<dimension> points;
    detail::VertexLinks<PolygonVertex, &PolygonVertex::polygon_id> links;
    std::vector<index_t> vertices;
    std::vector<index_t> offsets{0};
    std::vector<index_t> adjacents;
    AttributeManager polygon_attributes;
};

}  // namespace quarn
