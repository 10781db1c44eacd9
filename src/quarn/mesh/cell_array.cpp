// SPDX-License-Identifier: MIT
// Index arithmetic of cell arrays: the lattice numbering of the cells, kept
// in the implementation so that conversions are a few multiplications.
#include "quarn/mesh/cell_array.hpp"

#include <quarn/basic/openquarn_exception.hpp>

#include "lattice_numbering.hpp"

namespace quarn {

// Impl validates the per-axis counts and then builds the lattice numbering. That numbering throws
// when the product of the counts does not fit in 32-bit indices.
template <index_t dimension>
class CellArray<dimension>::Impl {
public:
    // checked_counts runs inside the member initializer, so a zero count is reported before the
    // numbering is built.
    explicit Impl(const CellIndices& nb_cells)
        : numbering_{checked_counts(nb_cells),
                     "[CellArray::CellArray] Too many cells to be numbered by "
                     "32-bit indices."} {}

    index_t nb_cells() const { return numbering_.size(); }
    const CellIndices& nb_cells_per_direction() const {
        return numbering_.counts();
    }
    index_t cell_index(const CellIndices& cell) const {
        return numbering_.index(cell);
    }
    CellIndices cell_indices(index_t index) const {
        return numbering_.indices(index);
    }

private:
    // Returns its argument unchanged so that it can be used inline in the initializer list. For
    // example, counts {4, 0, 2} throw with axis 1 named in the message.
    static const CellIndices& checked_counts(const CellIndices& nb_cells) {
        for (index_t a = 0; a < dimension; ++a) {
            if (nb_cells[a] == 0) {
                throw OpenQuarnException{
                    "[CellArray::CellArray] The number of cells along axis ", a,
                    " is zero."};
            }
        }
        return nb_cells;
    }

    detail::LatticeNumbering<dimension> numbering_;
};

template <index_t dimension>
CellArray<dimension>::CellArray(const CellIndices& nb_cells)
    : impl_{std::make_unique<Impl>(nb_cells)} {}

// Special members are not defaulted inline because Impl is incomplete there.
template <index_t dimension>
CellArray<dimension>::~CellArray() = default;
template <index_t dimension>
CellArray<dimension>::CellArray(CellArray&& other) noexcept = default;
template <index_t dimension>
CellArray<dimension>& CellArray<dimension>::operator=(
    CellArray&& other) noexcept = default;

template <index_t dimension>
index_t CellArray<dimension>::cell_index(const CellIndices& cell) const {
    return impl_->cell_index(cell);
}

template <index_t dimension>
auto CellArray<dimension>::cell_indices(index_t index) const -> CellIndices {
    return impl_->cell_indices(index);
}

template <index_t dimension>
index_t CellArray<dimension>::nb_cells() const {
    return impl_->nb_cells();
}

template <index_t dimension>
index_t CellArray<dimension>::nb_cells_in_direction(local_index_t axis) const {
    QUARN_ASSERT(axis < dimension);
    return impl_->nb_cells_per_direction()[axis];
}

template <index_t dimension>
auto CellArray<dimension>::nb_cells_per_direction() const
    -> const CellIndices& {
    return impl_->nb_cells_per_direction();
}

template <index_t dimension>
bool CellArray<dimension>::is_cell_on_border(const CellIndices& cell) const {
    const auto& nb_cells = impl_->nb_cells_per_direction();
    // A cell is on the border when it touches the low or the high face along any axis. In a 3 x 3
    // array, (1, 1) is interior and (2, 1) is on the border because 2 + 1 == 3. When an axis has a
    // single cell, every cell is on the border.
    for (index_t a = 0; a < dimension; ++a) {
        if (cell[a] == 0 || cell[a] + 1 == nb_cells[a]) {
            return true;
        }
    }
    return false;
}

template <index_t dimension>
auto CellArray<dimension>::next_cell(const CellIndices& cell,
                                     local_index_t axis) const
    -> std::optional<CellIndices> {
    QUARN_ASSERT(axis < dimension);
    // The test uses >=, so a cell at or beyond the last index along the axis has no next cell.
    if (cell[axis] + 1 >= impl_->nb_cells_per_direction()[axis]) {
        return std::nullopt;
    }
    auto next = cell;
    next[axis]++;
    return next;
}

template <index_t dimension>
auto CellArray<dimension>::previous_cell(const CellIndices& cell,
                                         local_index_t axis) const
    -> std::optional<CellIndices> {
    QUARN_ASSERT(axis < dimension);
    // Only index 0 has no previous cell; there is no upper-bound check here.
    if (cell[axis] == 0) {
        return std::nullopt;
    }
    auto previous = cell;
    previous[axis]--;
    return previous;
}

// The definitions live in this file, so only the 2D and 3D arrays are instantiated.
template class QUARN_MESH_API CellArray<2>;
template class QUARN_MESH_API CellArray<3>;

}  // namespace quarn
