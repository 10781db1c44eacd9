// SPDX-License-Identifier: MIT
// The cells of a regular D-dimensional lattice, addressed by D per-axis
// indices or by one cell index (x fastest), with their neighbours and borders.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <quarn/basic/common.hpp>
#include <quarn/mesh/mesh_export.hpp>

namespace quarn {

template <index_t dimension>
class QUARN_MESH_API CellArray {
    static_assert(dimension == 2 || dimension == 3, "dimension is 2 or 3");

public:
    static constexpr index_t dim = dimension;
    /// A cell by its index along each axis.
    using CellIndices = std::array<index_t, dimension>;

    virtual ~CellArray();
    CellArray(const CellArray&) = delete;
    CellArray& operator=(const CellArray&) = delete;

    /// Index of the cell: i + nx (j + ny k). Indices are not checked (debug
    /// builds assert them).
    virtual index_t cell_index(const CellIndices& cell) const;
    /// Inverse of cell_index.
    virtual CellIndices cell_indices(index_t index) const;

    index_t nb_cells() const;
    index_t nb_cells_in_direction(local_index_t axis) const;
    /// Number of cells along each axis.
    const CellIndices& nb_cells_per_direction() const;

    /// Whether the cell touches the border of the array (first or last
    /// along some axis).
    bool is_cell_on_border(const CellIndices& cell) const;
    /// The neighbour one step up / down along the axis, empty at the border.
    std::optional<CellIndices> next_cell(const CellIndices& cell,
                                         local_index_t axis) const;
    std::optional<CellIndices> previous_cell(const CellIndices& cell,
                                             local_index_t axis) const;

protected:
    /// Throws OpenQuarnException if an axis has no cell or if the cells
    /// cannot be numbered by 32-bit indices.
    explicit CellArray(const CellIndices& nb_cells);
    CellArray(CellArray&& other) noexcept;
    CellArray& operator=(CellArray&& other) noexcept;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using CellArray2D = CellArray<2>;
using CellArray3D = CellArray<3>;

}  // namespace quarn
