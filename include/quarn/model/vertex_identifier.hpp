// SPDX-License-Identifier: MIT
// Unique vertices of a model: the links between the vertices of the
// component meshes that stand for the same point of the model.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <quarn/model/component_mesh_element.hpp>

namespace quarn {

/// The vertices of one component found at every unique vertex of a pair:
/// each entry of `vertices` is (vertex at the first unique vertex, vertex at
/// the second).
struct ComponentMeshVertexPairs {
    uuid component_id{0, 0};
    std::vector<std::array<index_t, 2>> vertices;
};

/// The same for N unique vertices: each entry holds one vertex of the
/// component per unique vertex, in the order of the unique vertices.
struct ComponentMeshVertexTuples {
    uuid component_id{0, 0};
    std::vector<absl::InlinedVector<index_t, 4>> vertices;
};

/// Unique vertices numbered 0 to nb_unique_vertices() - 1, each linked to
/// component mesh vertices; a component mesh vertex has at most one unique
/// vertex. Components must be registered before their vertices are linked.
/// A component mesh vertex that was never linked (for instance one appended
/// to a component mesh after the links were made) has no unique vertex:
/// unique_vertex() gives NO_ID. When vertices of a registered component mesh
/// are deleted, update_component_mesh_vertices() must be given the
/// old-to-new mapping (BRepBuilder does it for deletions made through it).
class QUARN_MODEL_API VertexIdentifier {
public:
    VertexIdentifier();
    ~VertexIdentifier();
    VertexIdentifier(VertexIdentifier&& other) noexcept;
    VertexIdentifier& operator=(VertexIdentifier&& other) noexcept;
    VertexIdentifier(const VertexIdentifier&) = delete;
    VertexIdentifier& operator=(const VertexIdentifier&) = delete;

    index_t nb_unique_vertices() const;

    /// The unique vertex of a component mesh vertex, NO_ID if it has none.
    /// Throws OpenQuarnException if the component is not registered.
    index_t unique_vertex(const ComponentMeshVertex& component_vertex) const;

    /// The component mesh vertices of a unique vertex, in the order they
    /// were linked. Throws OpenQuarnException if unique_vertex is out of
    /// range (here and in every query taking a unique vertex).
    const std::vector<ComponentMeshVertex>& component_mesh_vertices(
        index_t unique_vertex) const;
    /// Those of one component type, in the same order.
    std::vector<ComponentMeshVertex> component_mesh_vertices(
        index_t unique_vertex, const ComponentType& type) const;
    /// The vertices of one component at the unique vertex, in link order
    /// (usually one; several where a component touches itself).
    std::vector<index_t> component_mesh_vertices(index_t unique_vertex,
                                                 const uuid& component) const;
    /// Whether a component of that type has a vertex at the unique vertex.
    bool has_component_mesh_vertices(index_t unique_vertex,
                                     const ComponentType& type) const;
    /// Whether that component has a vertex at the unique vertex.
    bool has_component_mesh_vertices(index_t unique_vertex,
                                     const uuid& component) const;

    bool is_component_registered(const uuid& component) const;
    /// The registered components, in registration order.
    std::vector<ComponentID> registered_components() const;

    // Edition. A BRep's identifier is edited through BRepBuilder only.

    /// Makes a component's vertices linkable; does nothing if already
    /// registered with the same type, throws OpenQuarnException if the id is
    /// registered with another type.
    void register_component(const ComponentID& component);
    /// Unlinks every vertex of the component and forgets it; does nothing
    /// for an unknown component.
    void unregister_component(const uuid& component);
    /// Appends one unique vertex without component mesh vertex; returns it.
    index_t create_unique_vertex();
    /// Appends nb unique vertices; returns the first one.
    index_t create_unique_vertices(index_t nb);
    /// Links the component mesh vertex to the unique vertex, removing any
    /// previous link of that component mesh vertex. Throws
    /// OpenQuarnException if the component is not registered or the unique
    /// vertex is out of range.
    void set_unique_vertex(const ComponentMeshVertex& component_vertex,
                           index_t unique_vertex);
    /// Removes the link of the component mesh vertex, if any.
    void unset_unique_vertex(const ComponentMeshVertex& component_vertex);
    /// Removes every link of the component's vertices (after its mesh was
    /// replaced); the component stays registered.
    void unset_component_unique_vertices(const uuid& component);
    /// After vertices of the component's mesh were deleted or renumbered:
    /// vertex v becomes old_to_new[v], NO_ID for a deleted one whose link is
    /// removed. Vertices beyond the mapping's size keep their number.
    void update_component_mesh_vertices(const uuid& component,
                                        absl::Span<const index_t> old_to_new);
    /// Deletes the unique vertices without component mesh vertex and
    /// renumbers the others; returns the old-to-new mapping (NO_ID for a
    /// deleted one).
    std::vector<index_t> delete_isolated_unique_vertices();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

/// For two lists of component mesh vertices (those of two unique vertices,
/// usually) and a component type: per component of that type that has
/// vertices in both lists, every pair (vertex of the first list, vertex of
/// the second). Components come in the order of their first vertex in the
/// first list; pairs in list order.
QUARN_MODEL_API std::vector<ComponentMeshVertexPairs>
component_mesh_vertex_pairs(absl::Span<const ComponentMeshVertex> vertices0,
                            absl::Span<const ComponentMeshVertex> vertices1,
                            const ComponentType& type);

/// The same for any number of lists (four for a quadrangle): per component
/// of that type with vertices in every list, every combination with one
/// vertex per list, the first list varying slowest. Empty if no list is
/// given.
QUARN_MODEL_API std::vector<ComponentMeshVertexTuples>
component_mesh_vertex_generic(
    absl::Span<const std::vector<ComponentMeshVertex>> vertices,
    const ComponentType& type);

}  // namespace quarn
