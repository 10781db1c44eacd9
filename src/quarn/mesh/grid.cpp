// SPDX-License-Identifier: MIT
// Vertex numbering, cell corners and point location of regular grids. Points
// are located in grid coordinates, where every cell is a unit cube.
#include "quarn/mesh/grid.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include <quarn/basic/openquarn_exception.hpp>

#include "lattice_numbering.hpp"

namespace quarn {
namespace {
// Round-off allowance of point location, in grid units: a point computed as
// origin + i x length may land a few ulps of its coordinate away from the
// lattice value i, more so far from the world origin.
constexpr double MIN_LOCATION_TOLERANCE = 1e-10;
// Multiplied by the distance from the world origin in cell units plus the cell count, this gives a
// relative allowance. It is added to the absolute minimum above.
constexpr double ULPS_OF_LOCATION_TOLERANCE = 16. * DBL_EPSILON;
}  // namespace

// Impl keeps the cell counts, a lattice numbering of the vertices and a coordinate system whose
// axes are scaled by the cell lengths. Converting through it gives grid coordinates in cell units.
template <index_t dimension>
class Grid<dimension>::Impl {
public:
    Impl(const Point<dimension>& origin,
         const CellIndices& nb_cells,
         const std::array<double, dimension>& cell_lengths)
        : nb_cells_(nb_cells), cell_lengths_(cell_lengths) {
        // interior counts the vertices that are not on the border, nb_cells - 1 per axis. It is
        // 64-bit so that the product does not wrap. For a 4 x 3 grid it is 3 x 2 = 6.
        std::uint64_t interior{1};
        VertexIndices nb_vertices;
        std::array<Vector<dimension>, dimension> directions;
        for (index_t a = 0; a < dimension; ++a) {
            // The negated comparison also rejects NaN lengths; isfinite rejects infinite ones.
            if (!(cell_lengths[a] > 0.) || !std::isfinite(cell_lengths[a])) {
                throw OpenQuarnException{
                    "[Grid::Grid] The cell length along axis ", a,
                    " is not a positive number: ", cell_lengths[a], "."};
            }
            if (!std::isfinite(origin.value(a))) {
                throw OpenQuarnException{
                    "[Grid::Grid] The origin is not finite along axis ", a,
                    "."};
            }
            nb_vertices[a] = nb_cells[a] + 1;
            // No zero count reaches this line, because the CellArray base is constructed before
            // impl_ and throws on zero counts.
            interior *= nb_cells[a] - 1;
            cell_size_ *= cell_lengths[a];
            directions[a].set_value(a, cell_lengths[a]);
            // For example, with origin 0, cell length 1 and 10 cells, the tolerance is 1e-10 + 16
            // * DBL_EPSILON * 10, about 1.0004e-10.
            tolerances_[a] = MIN_LOCATION_TOLERANCE +
                             ULPS_OF_LOCATION_TOLERANCE *
                                 (std::fabs(origin.value(a)) / cell_lengths[a] +
                                  nb_cells[a]);
        }
        // Throws when the vertex count, (nb_cells + 1) per axis multiplied together, does not fit
        // in 32-bit indices.
        vertices_ = detail::LatticeNumbering<dimension>{
            nb_vertices,
            "[Grid::Grid] Too many grid vertices to be numbered by 32-bit "
            "indices."};
        // For a 4 x 3 grid there are 5 x 4 = 20 vertices, and 20 - 6 = 14 of them lie on the
        // border.
        nb_vertices_on_borders_ =
            static_cast<index_t>(vertices_.size() - interior);
        // Each direction vector is set only on its own axis to that axis's cell length. Grid
        // coordinate t along an axis therefore maps to origin + t * length in world coordinates.
        coordinate_system_ = CoordinateSystem<dimension>{directions, origin};
    }

    index_t nb_grid_vertices() const { return vertices_.size(); }
    index_t nb_vertices_on_borders() const { return nb_vertices_on_borders_; }
    index_t nb_vertices_in_direction(local_index_t axis) const {
        return vertices_.counts()[axis];
    }
    index_t nb_cells_in_direction(local_index_t axis) const {
        return nb_cells_[axis];
    }

    index_t vertex_index(const VertexIndices& vertex) const {
        return vertices_.index(vertex);
    }
    VertexIndices vertex_indices(index_t index) const {
        return vertices_.indices(index);
    }

    bool is_on_border(const VertexIndices& vertex) const {
        for (index_t a = 0; a < dimension; ++a) {
            // Vertex indices run from 0 to nb_cells, so both end values lie on a border face.
            if (vertex[a] == 0 || vertex[a] == nb_cells_[a]) {
                return true;
            }
        }
        return false;
    }

    double cell_length(local_index_t axis) const { return cell_lengths_[axis]; }
    double cell_size() const { return cell_size_; }
    const CoordinateSystem<dimension>& coordinate_system() const {
        return coordinate_system_;
    }

    Point<dimension> grid_point(
        const std::array<double, dimension>& grid_coordinates) const {
        return coordinate_system_.global_coordinates(
            Point<dimension>{grid_coordinates});
    }

    bool contains(const Point<dimension>& point) const {
        const auto coordinates = coordinate_system_.coordinates(point);
        // The tolerance extends the range [0, nb_cells] on both sides, so a point a few ulps
        // outside still counts as inside.
        for (index_t a = 0; a < dimension; ++a) {
            const auto t = coordinates.value(a);
            // Written so that NaN coordinates are outside.
            if (!(t >= -tolerances_[a] && t <= nb_cells_[a] + tolerances_[a])) {
                return false;
            }
        }
        return true;
    }

    // Along each axis the point lies in one cell, or in two when it is within
    // the tolerance of the face they share; the cells are the product of
    // those ranges, listed x fastest.
    CellsContainingPoint cells(const Point<dimension>& point) const {
        // Returns an empty list when the point lies outside along any axis, using the same test as
        // contains.
        const auto coordinates = coordinate_system_.coordinates(point);
        std::array<index_t, dimension> first;
        std::array<index_t, dimension> count;
        for (index_t a = 0; a < dimension; ++a) {
            const auto t = coordinates.value(a);
            const auto tolerance = tolerances_[a];
            const auto nb_cells = nb_cells_[a];
            if (!(t >= -tolerance && t <= nb_cells + tolerance)) {
                return {};
            }
            // Along each axis, low and high are the first and last cells whose tolerance-widened
            // span holds t. For t = 2.0, low = ceil(1 - tol) = 1 and high = floor(2 + tol) = 2, so
            // two cells are found. For t = 2.5 both are 2, so only one cell is found.
            const auto low = std::ceil(t - 1. - tolerance);
            const auto high = std::floor(t + tolerance);
            // The range is clamped to [0, nb_cells - 1]. For example, t = 0 gives low = -1, which
            // becomes cell 0, and t = nb_cells gives high = nb_cells, which becomes nb_cells - 1.
            const index_t low_cell = low <= 0. ? 0 : static_cast<index_t>(low);
            const index_t high_cell = high >= nb_cells - 1.
                                          ? nb_cells - 1
                                          : static_cast<index_t>(high);
            first[a] = low_cell;
            count[a] = high_cell - low_cell + 1;
        }
        // With at most two cells per axis there are at most 2^dimension cells, which is the number
        // of corners of a cell.
        std::array<CellIndices, nb_cell_vertices()> buffer;
        index_t nb_found{0};
        CellIndices cell = first;
        // The loop is an odometer over the per-axis ranges. It advances the first axis that can
        // still grow and resets the axes before it. When every axis wraps, all combinations have
        // been stored.
        while (true) {
            buffer[nb_found++] = cell;
            index_t a = 0;
            for (; a < dimension; ++a) {
                // Adding the current cell to the buffer before advancing lists the cells with x
                // varying fastest.
                if (cell[a] + 1 < first[a] + count[a]) {
                    cell[a]++;
                    break;
                }
                cell[a] = first[a];
            }
            if (a == dimension) {
                return CellsContainingPoint(buffer.begin(),
                                            buffer.begin() + nb_found);
            }
        }
    }

    VertexIndices closest_vertex(const Point<dimension>& point) const {
        const auto coordinates = coordinate_system_.coordinates(point);
        VertexIndices vertex;
        for (index_t a = 0; a < dimension; ++a) {
            // Rounding is half up, so a coordinate of 2.5 goes to vertex 3. Results are clamped to
            // [0, nb_cells].
            const auto rounded = std::floor(coordinates.value(a) + 0.5);
            // NaN goes to 0 with the low side.
            if (!(rounded > 0.)) {
                vertex[a] = 0;
            } else if (rounded >= nb_cells_[a]) {
                vertex[a] = nb_cells_[a];
            } else {
                vertex[a] = static_cast<index_t>(rounded);
            }
        }
        return vertex;
    }

    // Cell k around the vertex starts at the vertex along the axes of the
    // bits of k and one step below along the others; a cell beyond the grid
    // on some axis is skipped. Filled in a plain buffer first: pushing into
    // the inlined vector one by one costs more than the arithmetic.
    CellsAroundVertex cells_around(const VertexIndices& vertex) const {
        std::array<CellIndices, nb_cell_vertices()> buffer;
        index_t count{0};
        // For example, vertex (0, 2) in a 3 x 3 grid keeps k = 1, which is cell (0, 1), and k = 3,
        // which is cell (0, 2). k = 0 and k = 2 need x - 1 and are skipped.
        for (index_t k = 0; k < nb_cell_vertices(); ++k) {
            // A skipped cell is still written in place, but count does not advance, so the next k
            // overwrites it.
            auto& cell = buffer[count];
            bool exists{true};
            for (index_t a = 0; a < dimension; ++a) {
                if (local_cell_node_is_high(k, a)) {
                    exists = exists && vertex[a] < nb_cells_[a];
                    cell[a] = vertex[a];
                } else {
                    exists = exists && vertex[a] > 0;
                    // At vertex 0 this subtraction wraps, but exists is then already false, so the
                    // cell is discarded.
                    cell[a] = vertex[a] - 1;
                }
            }
            // Only cells that exist along every axis advance the count.
            count += exists ? 1 : 0;
        }
        return CellsAroundVertex(buffer.begin(), buffer.begin() + count);
    }

    static bool local_cell_node_is_high(index_t corner, index_t axis) {
        return ((corner >> axis) & 1u) != 0;
    }

private:
    CellIndices nb_cells_;
    detail::LatticeNumbering<dimension> vertices_;
    index_t nb_vertices_on_borders_{0};
    std::array<double, dimension> cell_lengths_;
    std::array<double, dimension> tolerances_;
    double cell_size_{1.};
    CoordinateSystem<dimension> coordinate_system_;
};

// The CellArray base is built first and rejects zero counts before Impl checks the lengths and the
// origin.
template <index_t dimension>
Grid<dimension>::Grid(const Point<dimension>& origin,
                      const CellIndices& nb_cells,
                      const std::array<double, dimension>& cell_lengths)
    : CellArray<dimension>{nb_cells},
      impl_{std::make_unique<Impl>(origin, nb_cells, cell_lengths)} {}

// Special members are not defaulted inline because Impl is incomplete there.
template <index_t dimension>
Grid<dimension>::~Grid() = default;
template <index_t dimension>
Grid<dimension>::Grid(Grid&& other) noexcept = default;
template <index_t dimension>
Grid<dimension>& Grid<dimension>::operator=(Grid&& other) noexcept = default;

template <index_t dimension>
index_t Grid<dimension>::vertex_index(const VertexIndices& vertex) const {
    return impl_->vertex_index(vertex);
}

template <index_t dimension>
auto Grid<dimension>::vertex_indices(index_t index) const -> VertexIndices {
    return impl_->vertex_indices(index);
}

template <index_t dimension>
index_t Grid<dimension>::nb_grid_vertices() const {
    return impl_->nb_grid_vertices();
}

template <index_t dimension>
index_t Grid<dimension>::nb_vertices_in_direction(local_index_t axis) const {
    QUARN_ASSERT(axis < dimension);
    return impl_->nb_vertices_in_direction(axis);
}

template <index_t dimension>
index_t Grid<dimension>::nb_vertices_on_borders() const {
    return impl_->nb_vertices_on_borders();
}

template <index_t dimension>
bool Grid<dimension>::is_grid_vertex_on_border(
    const VertexIndices& vertex) const {
    return impl_->is_on_border(vertex);
}

template <index_t dimension>
auto Grid<dimension>::next_vertex(const VertexIndices& vertex,
                                  local_index_t axis) const
    -> std::optional<VertexIndices> {
    QUARN_ASSERT(axis < dimension);
    // The last vertex index along an axis equals the cell count, so that vertex has no next
    // vertex.
    if (vertex[axis] >= impl_->nb_cells_in_direction(axis)) {
        return std::nullopt;
    }
    auto next = vertex;
    next[axis]++;
    return next;
}

template <index_t dimension>
auto Grid<dimension>::previous_vertex(const VertexIndices& vertex,
                                      local_index_t axis) const
    -> std::optional<VertexIndices> {
    QUARN_ASSERT(axis < dimension);
    if (vertex[axis] == 0) {
        return std::nullopt;
    }
    auto previous = vertex;
    previous[axis]--;
    return previous;
}

template <index_t dimension>
auto Grid<dimension>::cell_vertices(const CellIndices& cell) const
    -> CellVertices {
    CellVertices vertices;
    for (local_index_t corner = 0; corner < nb_cell_vertices(); ++corner) {
        vertices[corner] = cell_vertex_indices(cell, corner);
    }
    return vertices;
}

template <index_t dimension>
auto Grid<dimension>::cell_vertex_indices(const CellIndices& cell,
                                          local_index_t corner) const
    -> VertexIndices {
    QUARN_ASSERT(corner < nb_cell_vertices());
    VertexIndices vertex;
    for (index_t a = 0; a < dimension; ++a) {
        // Bit a of the corner adds one along axis a. For example, corner 5 (binary 101) in 3D
        // gives cell + (1, 0, 1).
        vertex[a] = cell[a] + ((corner >> a) & 1u);
    }
    return vertex;
}

template <index_t dimension>
index_t Grid<dimension>::cell_vertex_index(const CellIndices& cell,
                                           local_index_t corner) const {
    return impl_->vertex_index(cell_vertex_indices(cell, corner));
}

template <index_t dimension>
local_index_t Grid<dimension>::cell_local_vertex(
    const CellIndices& cell, const VertexIndices& vertex) const {
    // This inverts cell_vertex_indices: each axis where the vertex is one step above the cell sets
    // that bit. Any other offset throws.
    local_index_t corner{0};
    for (index_t a = 0; a < dimension; ++a) {
        if (vertex[a] == cell[a] + 1) {
            corner |= static_cast<local_index_t>(1u << a);
        } else if (vertex[a] != cell[a]) {
            throw OpenQuarnException{
                "[Grid::cell_local_vertex] The vertex is not a corner of the "
                "cell."};
        }
    }
    return corner;
}

template <index_t dimension>
auto Grid<dimension>::cells_around(const VertexIndices& vertex) const
    -> CellsAroundVertex {
    return impl_->cells_around(vertex);
}

template <index_t dimension>
const Point<dimension>& Grid<dimension>::origin() const {
    return impl_->coordinate_system().origin();
}

template <index_t dimension>
double Grid<dimension>::cell_length_in_direction(local_index_t axis) const {
    QUARN_ASSERT(axis < dimension);
    return impl_->cell_length(axis);
}

template <index_t dimension>
double Grid<dimension>::cell_size() const {
    return impl_->cell_size();
}

template <index_t dimension>
const CoordinateSystem<dimension>& Grid<dimension>::grid_coordinate_system()
    const {
    return impl_->coordinate_system();
}

template <index_t dimension>
Point<dimension> Grid<dimension>::grid_point(
    const VertexIndices& vertex) const {
    std::array<double, dimension> coordinates;
    for (index_t a = 0; a < dimension; ++a) {
        coordinates[a] = vertex[a];
    }
    return impl_->grid_point(coordinates);
}

template <index_t dimension>
Point<dimension> Grid<dimension>::cell_barycenter(
    const CellIndices& cell) const {
    std::array<double, dimension> coordinates;
    for (index_t a = 0; a < dimension; ++a) {
        // Adding 0.5 per axis places the point at the centre of the unit cell in grid coordinates
        // before it is mapped to world coordinates.
        coordinates[a] = cell[a] + 0.5;
    }
    return impl_->grid_point(coordinates);
}

template <index_t dimension>
BoundingBox<dimension> Grid<dimension>::bounding_box() const {
    BoundingBox<dimension> box;
    // The 2^dimension corners of the whole grid, at 0 or nb_cells per axis, are mapped to world
    // coordinates and added to the box.
    for (local_index_t corner = 0; corner < nb_cell_vertices(); ++corner) {
        std::array<double, dimension> coordinates;
        for (index_t a = 0; a < dimension; ++a) {
            coordinates[a] = ((corner >> a) & 1u) != 0
                                 ? impl_->nb_cells_in_direction(a)
                                 : 0.;
        }
        box.add_point(impl_->grid_point(coordinates));
    }
    return box;
}

template <index_t dimension>
bool Grid<dimension>::contains(const Point<dimension>& point) const {
    return impl_->contains(point);
}

template <index_t dimension>
auto Grid<dimension>::cells(const Point<dimension>& point) const
    -> CellsContainingPoint {
    return impl_->cells(point);
}

template <index_t dimension>
auto Grid<dimension>::closest_vertex(const Point<dimension>& point) const
    -> VertexIndices {
    return impl_->closest_vertex(point);
}

// The definitions live in this file, so only the 2D and 3D grids are instantiated.
template class QUARN_MESH_API Grid<2>;
template class QUARN_MESH_API Grid<3>;

}  // namespace quarn
