// SPDX-License-Identifier: MIT
// The light regular grid: a grid that stores nothing per vertex or cell but
// its attributes, for computations that run on the lattice itself.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/grid.hpp>

namespace quarn {

/// Movable, not copyable. Derived grids (such as a computation grid) extend
/// it; its destructor is virtual.
template <index_t dimension>
class QUARN_MESH_API LightRegularGrid : public Grid<dimension> {
public:
    using typename Grid<dimension>::CellIndices;
    using typename Grid<dimension>::VertexIndices;

    /// A grid of cells_number[a] cells of length cells_length[a] along each
    /// axis a, from origin. Throws OpenQuarnException if a count is zero, a
    /// length is not positive and finite, or there are 2^32 - 1 vertices or
    /// more.
    LightRegularGrid(const Point<dimension>& origin,
                     const std::array<index_t, dimension>& cells_number,
                     const std::array<double, dimension>& cells_length);
    LightRegularGrid(LightRegularGrid&& other) noexcept;
    LightRegularGrid& operator=(LightRegularGrid&& other) noexcept;
    ~LightRegularGrid() override;

    AttributeManager& cell_attribute_manager() const override;
    AttributeManager& grid_vertex_attribute_manager() const override;

    /// "qn_lrgd2d" or "qn_lrgd3d", the extension of the native file.
    static absl::string_view native_extension_static();
    absl::string_view native_extension() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using LightRegularGrid2D = LightRegularGrid<2>;
using LightRegularGrid3D = LightRegularGrid<3>;

}  // namespace quarn
