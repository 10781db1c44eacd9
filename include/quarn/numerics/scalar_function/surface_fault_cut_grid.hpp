// SPDX-License-Identifier: MIT
// A cut grid cut by faults drawn as meshes: triangulated surfaces in 3D,
// polylines in 2D, which may end inside the grid and cross or abut each other.
#pragma once

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/triangulated_surface.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>

namespace quarn {

/// One fault as plain arrays: its vertices and its elements, triangles (three
/// vertex ids) in 3D, segments (two vertex ids) in 2D. The element's
/// orientation gives the fault's sides: side 1 is where the normal points,
/// (p1 - p0) x (p2 - p0) for a triangle, the segment's direction turned a
/// quarter left for a segment.
template <index_t dimension>
struct FaultMeshData {
    std::vector<Point<dimension>> vertices;
    std::vector<std::array<index_t, dimension>> elements;
};

/// The triangles (3D) or the edges (2D) of a mesh as fault data.
QUARN_NUMERICS_SCALAR_FUNCTION_API FaultMeshData<3> fault_mesh_data(
    const TriangulatedSurface<3>& surface);
QUARN_NUMERICS_SCALAR_FUNCTION_API FaultMeshData<2> fault_mesh_data(
    const EdgedCurve<2>& curve);

/// A cell is cut where the faults separate its corners: corners joined by a
/// cell edge that no fault element crosses are in one region, and each
/// region of a cell with several is one duplicate (numbered by its lowest
/// corner). A cell the faults do not separate, for instance beyond a fault's
/// edge, keeps one duplicate, so the field is continuous past the fault's tip.
/// A duplicate's corners in other regions are ghost nodes, shared by the cut
/// cells around the vertex whose regions are joined there, so that each
/// region's field extends smoothly. A point of a cut cell is placed against
/// the nearest element of each fault cutting the cell. Nothing depends on
/// the order of the faults.
///
/// The ghost set-up is redone by the grid itself when its inactive cells
/// change; a solver front end built before such a change must be rebuilt.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API SurfaceFaultCutGrid
    : public CutGrid<dimension> {
public:
    using typename CutGrid<dimension>::CellIndices;
    using typename CutGrid<dimension>::VertexIndices;
    using typename CutGrid<dimension>::Direction;
    using typename CutGrid<dimension>::CellDuplicates;
    using Fault = FaultMeshData<dimension>;

    /// Throws OpenQuarnException "[SurfaceFaultCutGrid] ..." for no fault or
    /// a malformed one (empty, a vertex id out of range, a non-finite
    /// coordinate, a degenerate element, a non-manifold edge (3D) or vertex
    /// (2D), inconsistent orientation, self-intersection), and the grid's
    /// errors for a bad origin, count or length.
    SurfaceFaultCutGrid(const Point<dimension>& origin,
                        const std::array<index_t, dimension>& cells_number,
                        const std::array<double, dimension>& cells_length,
                        std::vector<Fault> faults);
    /// Takes over the grid with its inactive cells once the faults are
    /// checked: a refused fault leaves the grid to the caller untouched.
    SurfaceFaultCutGrid(ComputationGrid<dimension>&& grid,
                        std::vector<Fault> faults);
    SurfaceFaultCutGrid(SurfaceFaultCutGrid&& other) noexcept;
    ~SurfaceFaultCutGrid() override;

    /// Throws as the constructors, naming the fault by its position.
    static void check_faults(const std::vector<Fault>& faults);

    index_t nb_faults() const;
    const Fault& fault(index_t id) const;
    index_t nb_cut_cells() const;
    /// Whether some fault element crosses the grid edge from the vertex one
    /// step up along the axis.
    bool is_edge_crossed(const VertexIndices& vertex, local_index_t axis) const;

    bool is_cell_cut(const CellIndices& cell) const override;
    /// The number of regions of the cell (1 if it is not cut).
    index_t nb_cell_duplicates(const CellIndices& cell) const override;
    /// Every duplicate of an active cell.
    bool is_cell_duplicate_active(const CellIndices& cell,
                                  index_t duplicate) const override;
    std::optional<index_t> cell_duplicate_value_node(
        const CellIndices& cell,
        local_index_t corner,
        index_t duplicate) const override;
    /// In a cut cell, the region whose corners lie on the point's side of the
    /// nearest element of each fault cutting the cell (most of them, on a
    /// curved fault); duplicate 0 otherwise.
    CellDuplicates cell_duplicates_containing_point(
        const CellIndices& cell, const Point<dimension>& point) const override;
    index_t cell_vertex_duplicate(const CellIndices& cell,
                                  local_index_t corner) const override;
    /// Throws std::out_of_range for an id that is not a ghost node.
    VertexIndices ghost_node_grid_vertex(
        index_t ghost_node, const Direction& direction) const override;
    std::optional<index_t> ghost_node_cell_duplicate(
        index_t ghost_node, const CellIndices& cell) const override;
    /// The same faults re-cut on the coarse computation grid (CutGrid's).
    /// A coarse cell is cut where the faults separate its own corners, so a
    /// fault shorter than a coarse cell, or folded within one, may leave it
    /// whole.
    std::unique_ptr<CutGrid<dimension>> coarsen() const override;

protected:
    /// Redoes the ghost set-up on the new value-node numbering.
    void node_sets_changed() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using SurfaceFaultCutGrid2D = SurfaceFaultCutGrid<2>;
using SurfaceFaultCutGrid3D = SurfaceFaultCutGrid<3>;

}  // namespace quarn
