// SPDX-License-Identifier: MIT
// A vertex or an element of the mesh of one model component.
#pragma once

#include <ostream>
#include <utility>

#include <quarn/basic/common.hpp>
#include <quarn/model/component_type.hpp>

namespace quarn {

/// Vertex `vertex` of the mesh of component `component_id`.
struct ComponentMeshVertex {
    ComponentMeshVertex() = default;
    ComponentMeshVertex(ComponentID component, index_t v)
        : component_id{std::move(component)}, vertex{v} {}

    bool operator==(const ComponentMeshVertex& other) const {
        return vertex == other.vertex && component_id == other.component_id;
    }
    bool operator!=(const ComponentMeshVertex& other) const {
        return !(*this == other);
    }
    // Orders by component id first and by vertex only between equal ids, so sorting groups each
    // component's vertices together: (A, 7) comes before (B, 0) whenever A < B.
    bool operator<(const ComponentMeshVertex& other) const {
        return component_id < other.component_id ||
               (component_id == other.component_id && vertex < other.vertex);
    }
    // Hashes exactly the two fields that operator== compares, so equal values hash equally and the
    // struct can key Abseil hash containers.
    template <typename H>
    friend H AbslHashValue(H h, const ComponentMeshVertex& cmv) {
        return H::combine(std::move(h), cmv.component_id, cmv.vertex);
    }

    ComponentID component_id;
    // NO_ID marks a default-constructed value that names no vertex.
    index_t vertex{NO_ID};
};

/// Element `element_id` (a polygon, polyhedron or edge) of the mesh of the
/// component whose identifier is `mesh_id`.
struct MeshElement {
    MeshElement() = default;
    MeshElement(const uuid& mesh, index_t element)
        : mesh_id{mesh}, element_id{element} {}

    bool operator==(const MeshElement& other) const {
        return element_id == other.element_id && mesh_id == other.mesh_id;
    }
    bool operator!=(const MeshElement& other) const {
        return !(*this == other);
    }
    // The same lexicographic order as ComponentMeshVertex: by mesh id, then by element index.
    bool operator<(const MeshElement& other) const {
        return mesh_id < other.mesh_id ||
               (mesh_id == other.mesh_id && element_id < other.element_id);
    }
    template <typename H>
    friend H AbslHashValue(H h, const MeshElement& element) {
        // Combines the same fields that operator== compares, keeping hashing consistent with
        // equality.
        return H::combine(std::move(h), element.mesh_id, element.element_id);
    }

    uuid mesh_id{0, 0};
    // NO_ID marks a default-constructed value that names no element.
    index_t element_id{NO_ID};
};

// Writes "(component, vertex)", using ComponentID's own stream operator for the first part.
inline std::ostream& operator<<(std::ostream& os,
                                const ComponentMeshVertex& cmv) {
    return os << "(" << cmv.component_id << ", " << cmv.vertex << ")";
}
// Writes the uuid through its string form, then the element index.
inline std::ostream& operator<<(std::ostream& os, const MeshElement& element) {
    return os << "(" << element.mesh_id.string() << ", " << element.element_id
              << ")";
}

}  // namespace quarn
