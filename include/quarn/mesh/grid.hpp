// SPDX-License-Identifier: MIT
// Regular D-dimensional grids: a cell array placed in space by an origin and
// a cell length per axis, with its vertices, point location and attributes.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <absl/container/inlined_vector.h>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/geometry/bounding_box.hpp>
#include <quarn/geometry/coordinate_system.hpp>
#include <quarn/mesh/cell_array.hpp>

namespace quarn {

/// Corners of a cell are numbered 0 ... 2^D - 1, bit a of the corner being
/// set when the corner is on the high side of the cell along axis a.
template <index_t dimension>
class QUARN_MESH_API Grid : public CellArray<dimension> {
public:
    using typename CellArray<dimension>::CellIndices;
    /// A grid vertex by its index along each axis.
    using VertexIndices = std::array<index_t, dimension>;
    /// Up to 2^D cells, stored inline.
    using CellsAroundVertex =
        absl::InlinedVector<CellIndices, (1u << dimension)>;
    using CellsContainingPoint = CellsAroundVertex;
    using CellVertices = std::array<VertexIndices, (1u << dimension)>;

    static constexpr local_index_t nb_cell_vertices() {
        return static_cast<local_index_t>(1u << dimension);
    }

    ~Grid() override;

    /// Index of the vertex: i + (nx + 1) (j + (ny + 1) k). Indices are not
    /// checked (debug builds assert them).
    virtual index_t vertex_index(const VertexIndices& vertex) const;
    /// Inverse of vertex_index.
    virtual VertexIndices vertex_indices(index_t index) const;
    /// Attributes of the cells, sized to nb_cells().
    virtual AttributeManager& cell_attribute_manager() const = 0;
    /// Attributes of the grid vertices, sized to nb_grid_vertices().
    virtual AttributeManager& grid_vertex_attribute_manager() const = 0;

    index_t nb_grid_vertices() const;
    /// Number of cells along the axis plus one.
    index_t nb_vertices_in_direction(local_index_t axis) const;
    /// Number of grid vertices on the border of the grid.
    index_t nb_vertices_on_borders() const;
    bool is_grid_vertex_on_border(const VertexIndices& vertex) const;
    /// The neighbour one step up / down along the axis, empty at the border.
    std::optional<VertexIndices> next_vertex(const VertexIndices& vertex,
                                             local_index_t axis) const;
    std::optional<VertexIndices> previous_vertex(const VertexIndices& vertex,
                                                 local_index_t axis) const;

    /// The corners of the cell, in corner order.
    CellVertices cell_vertices(const CellIndices& cell) const;
    VertexIndices cell_vertex_indices(const CellIndices& cell,
                                      local_index_t corner) const;
    index_t cell_vertex_index(const CellIndices& cell,
                              local_index_t corner) const;
    /// The corner of the cell at that vertex; throws OpenQuarnException if
    /// the vertex is not a corner of the cell.
    local_index_t cell_local_vertex(const CellIndices& cell,
                                    const VertexIndices& vertex) const;
    /// The existing cells that have the vertex as a corner. With all 2^D
    /// present, the k-th is the cell whose corner 2^D - 1 - k is the vertex;
    /// at the border the missing ones are left out, the order kept.
    CellsAroundVertex cells_around(const VertexIndices& vertex) const;

    const Point<dimension>& origin() const;
    double cell_length_in_direction(local_index_t axis) const;
    /// Area of a cell in 2D, volume in 3D.
    double cell_size() const;
    /// Origin and the axes scaled by the cell lengths: grid vertex
    /// (i, j[, k]) has coordinates (i, j[, k]) in it.
    const CoordinateSystem<dimension>& grid_coordinate_system() const;
    Point<dimension> grid_point(const VertexIndices& vertex) const;
    Point<dimension> cell_barycenter(const CellIndices& cell) const;
    BoundingBox<dimension> bounding_box() const;

    /// Whether the point is in the closed grid, up to round-off at its
    /// faces.
    bool contains(const Point<dimension>& point) const;
    /// Every cell containing the point, by increasing cell index: one inside
    /// a cell, several on shared faces, edges and corners (up to round-off),
    /// none outside the grid.
    CellsContainingPoint cells(const Point<dimension>& point) const;
    /// The grid vertex nearest to the point, clamped into the grid.
    VertexIndices closest_vertex(const Point<dimension>& point) const;

protected:
    /// Throws OpenQuarnException if a cell count is zero, a cell length is
    /// not positive and finite, or the vertices cannot be numbered by 32-bit
    /// indices.
    Grid(const Point<dimension>& origin,
         const CellIndices& nb_cells,
         const std::array<double, dimension>& cell_lengths);
    Grid(Grid&& other) noexcept;
    Grid& operator=(Grid&& other) noexcept;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using Grid2D = Grid<2>;
using Grid3D = Grid<3>;

}  // namespace quarn
