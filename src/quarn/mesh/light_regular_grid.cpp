// SPDX-License-Identifier: MIT
// The light regular grid: the grid arithmetic of Grid plus one attribute
// manager for the grid vertices and one for the cells.
#include "quarn/mesh/light_regular_grid.hpp"

#include <string>

#include <absl/strings/str_cat.h>

namespace quarn {

template <index_t dimension>
class LightRegularGrid<dimension>::Impl {
public:
    Impl(index_t nb_vertices, index_t nb_cells) {
        vertex_attributes_.resize(nb_vertices);
        cell_attributes_.resize(nb_cells);
    }

    // The managers are handed out from const grids: attributes are storage
    // beside the grid, not part of its shape.
    AttributeManager& vertex_attributes() const { return vertex_attributes_; }
    AttributeManager& cell_attributes() const { return cell_attributes_; }

private:
    mutable AttributeManager vertex_attributes_;
    mutable AttributeManager cell_attributes_;
};

template <index_t dimension>
LightRegularGrid<dimension>::LightRegularGrid(
    const Point<dimension>& origin,
    const std::array<index_t, dimension>& cells_number,
    const std::array<double, dimension>& cells_length)
    : Grid<dimension>{origin, cells_number, cells_length},
      impl_{
          std::make_unique<Impl>(this->nb_grid_vertices(), this->nb_cells())} {}

// Special members are not defaulted inline because Impl is incomplete there.
template <index_t dimension>
LightRegularGrid<dimension>::LightRegularGrid(
    LightRegularGrid&& other) noexcept = default;
template <index_t dimension>
LightRegularGrid<dimension>& LightRegularGrid<dimension>::operator=(
    LightRegularGrid&& other) noexcept = default;
template <index_t dimension>
LightRegularGrid<dimension>::~LightRegularGrid() = default;

template <index_t dimension>
AttributeManager& LightRegularGrid<dimension>::cell_attribute_manager() const {
    return impl_->cell_attributes();
}

template <index_t dimension>
AttributeManager& LightRegularGrid<dimension>::grid_vertex_attribute_manager()
    const {
    return impl_->vertex_attributes();
}

template <index_t dimension>
absl::string_view LightRegularGrid<dimension>::native_extension_static() {
    // Built once, thread-safely, on the first call.
    static const std::string extension =
        absl::StrCat("qn_lrgd", dimension, "d");
    return extension;
}

template <index_t dimension>
absl::string_view LightRegularGrid<dimension>::native_extension() const {
    return native_extension_static();
}

template class QUARN_MESH_API LightRegularGrid<2>;
template class QUARN_MESH_API LightRegularGrid<3>;

}  // namespace quarn
