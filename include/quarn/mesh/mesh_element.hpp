// SPDX-License-Identifier: MIT
// Small value types that name the parts of mesh elements: corners and edges
// of polygons, vertices and facets of polyhedra, ends of edges.
#pragma once

#include <array>
#include <ostream>

#include <absl/container/inlined_vector.h>

#include <quarn/basic/common.hpp>

namespace quarn {

/// Corner vertex_id of polygon polygon_id.
struct PolygonVertex {
    // A default-constructed corner holds NO_ID and NO_LID, so two default values compare equal to
    // each other.
    PolygonVertex() = default;
    PolygonVertex(index_t polygon, local_index_t vertex)
        : polygon_id{polygon}, vertex_id{vertex} {}
    // Both fields must match; no ordering is defined, so these values can be compared but not
    // sorted as they stand.
    bool operator==(const PolygonVertex& other) const {
        return polygon_id == other.polygon_id && vertex_id == other.vertex_id;
    }
    bool operator!=(const PolygonVertex& other) const {
        return !(*this == other);
    }

    index_t polygon_id{NO_ID};
    local_index_t vertex_id{NO_LID};
};

/// Edge edge_id of polygon polygon_id, from its corner edge_id to the next.
struct PolygonEdge {
    PolygonEdge() = default;
    PolygonEdge(index_t polygon, local_index_t edge)
        : polygon_id{polygon}, edge_id{edge} {}
    // The edge that leaves a corner has the same local index as that corner, so the conversion
    // copies both fields: corner (7, 2) becomes edge (7, 2), which runs from corner 2 to corner 3
    // of polygon 7.
    explicit PolygonEdge(const PolygonVertex& vertex)
        : polygon_id{vertex.polygon_id}, edge_id{vertex.vertex_id} {}
    bool operator==(const PolygonEdge& other) const {
        return polygon_id == other.polygon_id && edge_id == other.edge_id;
    }
    bool operator!=(const PolygonEdge& other) const {
        return !(*this == other);
    }

    index_t polygon_id{NO_ID};
    local_index_t edge_id{NO_LID};
};

/// Local vertex vertex_id of polyhedron polyhedron_id.
struct PolyhedronVertex {
    // As with polygon corners, the default value is the NO_ID / NO_LID pair from the member
    // initializers below.
    PolyhedronVertex() = default;
    PolyhedronVertex(index_t polyhedron, local_index_t vertex)
        : polyhedron_id{polyhedron}, vertex_id{vertex} {}
    bool operator==(const PolyhedronVertex& other) const {
        return polyhedron_id == other.polyhedron_id &&
               vertex_id == other.vertex_id;
    }
    bool operator!=(const PolyhedronVertex& other) const {
        return !(*this == other);
    }

    index_t polyhedron_id{NO_ID};
    local_index_t vertex_id{NO_LID};
};

/// Facet facet_id of polyhedron polyhedron_id.
struct PolyhedronFacet {
    // The default facet is NO_ID / NO_LID; PolyhedronFacetVertex's default relies on this for its
    // nested facet.
    PolyhedronFacet() = default;
    PolyhedronFacet(index_t polyhedron, local_index_t facet)
        : polyhedron_id{polyhedron}, facet_id{facet} {}
    bool operator==(const PolyhedronFacet& other) const {
        return polyhedron_id == other.polyhedron_id &&
               facet_id == other.facet_id;
    }
    bool operator!=(const PolyhedronFacet& other) const {
        return !(*this == other);
    }

    index_t polyhedron_id{NO_ID};
    local_index_t facet_id{NO_LID};
};

/// Vertex vertex_id (0 to 2 or 3) of a polyhedron facet, in facet order.
struct PolyhedronFacetVertex {
    // The nested facet takes PolyhedronFacet's defaults, so a default facet vertex is NO_ID,
    // NO_LID and NO_LID.
    PolyhedronFacetVertex() = default;
    PolyhedronFacetVertex(PolyhedronFacet facet, local_index_t vertex)
        : polyhedron_facet{facet}, vertex_id{vertex} {}

    // The facet is held by value and compared field by field in its own type.
    PolyhedronFacet polyhedron_facet;
    local_index_t vertex_id{NO_LID};
};

/// End vertex_id (0 or 1) of edge edge_id.
struct EdgeVertex {
    // End 0 or 1 of edge NO_ID until set; NO_LID marks no end.
    EdgeVertex() = default;
    EdgeVertex(index_t edge, local_index_t vertex)
        : edge_id{edge}, vertex_id{vertex} {}
    bool operator==(const EdgeVertex& other) const {
        return edge_id == other.edge_id && vertex_id == other.vertex_id;
    }
    bool operator!=(const EdgeVertex& other) const { return !(*this == other); }

    index_t edge_id{NO_ID};
    local_index_t vertex_id{NO_LID};
};

/// The kinds of polyhedra of a solid mesh.
enum class PolyhedronType : local_index_t {
    // The explicit numbers fix each kind's value whatever the declaration order, since the enum's
    // storage is local_index_t.
    tetrahedron = 0,
    hexahedron = 1,
    prism = 2,
    pyramid = 3
};

using PolygonVertices = absl::InlinedVector<index_t, 4>;
using PolyhedronVertices = absl::InlinedVector<index_t, 8>;
using PolyhedronFacetVertices = absl::InlinedVector<index_t, 4>;
using PolyhedronFacetsVertices =
    absl::InlinedVector<PolyhedronFacetVertices, 6>;
using PolygonsAroundVertex = absl::InlinedVector<PolygonVertex, 10>;
using PolyhedraAroundVertex = absl::InlinedVector<PolyhedronVertex, 20>;
using PolyhedraAroundEdge = absl::InlinedVector<index_t, 10>;
using VerticesAroundVertex = absl::InlinedVector<index_t, 20>;
using EdgesAroundVertex = absl::InlinedVector<EdgeVertex, 4>;

// The brace conversion to int prints the local index as a number even if local_index_t is a
// character type, and braces reject any narrowing; for example, corner 3 of polygon 12 prints as
// "(12, 3)".
inline std::ostream& operator<<(std::ostream& os, const PolygonVertex& pv) {
    return os << "(" << pv.polygon_id << ", " << int{pv.vertex_id} << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PolygonEdge& pe) {
    return os << "(" << pe.polygon_id << ", " << int{pe.edge_id} << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PolyhedronVertex& pv) {
    return os << "(" << pv.polyhedron_id << ", " << int{pv.vertex_id} << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PolyhedronFacet& pf) {
    return os << "(" << pf.polyhedron_id << ", " << int{pf.facet_id} << ")";
}
// Same "(id, local)" form as the other printers, for example "(5, 1)" for the second end of edge
// 5.
inline std::ostream& operator<<(std::ostream& os, const EdgeVertex& ev) {
    return os << "(" << ev.edge_id << ", " << int{ev.vertex_id} << ")";
}

}  // namespace quarn
