// SPDX-License-Identifier: MIT
// The cut hierarchy, level by level. The coarse operator is the multilinear
// Galerkin product of the box (galerkin_operator) corrected where P departs
// from the multilinear prolongation: with K the fine unknowns whose row of
// P differs (nodes near a cut, ghost nodes), P^T N P - S^T N S (S the
// multilinear rows) sums only over the pairs (i, j) of N with i or j in K,
// which are few beside the box.
#include "quarn/numerics/scalar_function/multilevel/cut_coarsening.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/galerkin_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"

namespace quarn {
namespace internal {
namespace {

using Row = absl::InlinedVector<RowEntry, 8>;

/// Entries sorted by slot, those of one slot added up, zeros left out.
void normalize(Row& row) {
    std::sort(row.begin(), row.end(), [](const RowEntry& a, const RowEntry& b) {
        return a.slot < b.slot;
    });
    std::size_t kept{0};
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (kept > 0 && row[kept - 1].slot == row[i].slot) {
            row[kept - 1].value += row[i].value;
        } else {
            row[kept++] = row[i];
        }
    }
    row.resize(kept);
    row.erase(std::remove_if(row.begin(), row.end(),
                             [](const RowEntry& e) { return e.value == 0.; }),
              row.end());
}

bool same_rows(const Row& a, const Row& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].slot != b[i].slot ||
            std::fabs(a[i].value - b[i].value) > 1e-14) {
            return false;
        }
    }
    return true;
}

/// One fine level and the coarse level below it, with their grids.
template <index_t dimension>
class CutLevelPair {
    using Indices = typename Level<dimension>::Indices;
    using CellIndices = typename CutGrid<dimension>::CellIndices;
    static constexpr auto STENCIL = Level<dimension>::STENCIL;
    static constexpr auto CENTER = Level<dimension>::CENTER;
    static constexpr local_index_t NB_CORNERS = 1u << dimension;

public:
    CutLevelPair(const CutGrid<dimension>& fine_grid,
                 Level<dimension>& fine,
                 const CutGrid<dimension>& coarse_grid,
                 Level<dimension>& coarse)
        : fine_grid_(fine_grid),
          fine_(fine),
          coarse_grid_(coarse_grid),
          coarse_(coarse),
          nb_fine_grid_nodes_(
              fine_grid.ComputationGrid<dimension>::nb_value_nodes()),
          nb_coarse_grid_nodes_(
              coarse_grid.ComputationGrid<dimension>::nb_value_nodes()) {}

    void build() {
        fine_.factor.fill(2);
        galerkin_operator(fine_, coarse_);
        // The corrections below change rows that it may have marked.
        coarse_.is_constant.clear();
        find_cut_rows();
        store_cut_rows();
        correct_coarse_operator();
        set_coarse_unknowns();
    }

private:
    std::size_t coarse_value_index(index_t node) const {
        if (node < nb_coarse_grid_nodes_) {
            return coarse_.slot(
                coarse_grid_.grid_vertex_indices_from_value_node(node));
        }
        return coarse_.nb_slots + (node - nb_coarse_grid_nodes_);
    }

    Indices vertex_of_slot(std::size_t slot) const {
        Indices vertex;
        for (index_t axis = dimension; axis-- > 0;) {
            const auto stride = static_cast<std::size_t>(fine_.stride[axis]);
            vertex[axis] = static_cast<index_t>(slot / stride) - PADDING;
            slot %= stride;
        }
        return vertex;
    }

    /// The multilinear row of P for a fine vertex, over coarse slots.
    Row multilinear_row(const Indices& vertex) const {
        std::array<AxisParents<index_t>, dimension> parents;
        for (index_t axis = 0; axis < dimension; ++axis) {
            parents[axis] = axis_parents<index_t>(vertex[axis], 2);
        }
        Row row;
        std::array<index_t, dimension> p{};
        while (true) {
            Indices parent;
            double weight{1.};
            for (index_t axis = 0; axis < dimension; ++axis) {
                parent[axis] = parents[axis].parents[p[axis]].first;
                weight *= parents[axis].parents[p[axis]].second;
            }
            row.push_back({coarse_.slot(parent), weight});
            if (!next_combination(p,
                                  [&](index_t a) { return parents[a].nb; })) {
                break;
            }
        }
        return row;
    }

    /// The active fine cells with the vertex as a corner, those under a cut
    /// coarse cell first.
    absl::InlinedVector<CellIndices, 8> cells_around(
        const Indices& vertex) const {
        absl::InlinedVector<CellIndices, 8> under_cut;
        absl::InlinedVector<CellIndices, 8> others;
        for (local_index_t k = 0; k < NB_CORNERS; ++k) {
            CellIndices cell;
            bool exists{true};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                const auto below = (k >> axis) & 1u;
                if (below > vertex[axis] ||
                    vertex[axis] - below >=
                        fine_grid_.nb_cells_in_direction(axis)) {
                    exists = false;
                    break;
                }
                cell[axis] = vertex[axis] - below;
            }
            if (!exists || !fine_grid_.is_cell_active(cell)) {
                continue;
            }
            if (coarse_grid_.is_cell_cut(parent_cell(cell))) {
                under_cut.push_back(cell);
            } else {
                others.push_back(cell);
            }
        }
        under_cut.insert(under_cut.end(), others.begin(), others.end());
        return under_cut;
    }

    static CellIndices parent_cell(const CellIndices& cell) {
        CellIndices parent;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            parent[axis] = cell[axis] / 2;
        }
        return parent;
    }

    /// A point of the fine cell inside its duplicate: a corner moved a
    /// little towards the centre (the given corner first), or the centre.
    std::optional<Point<dimension>> point_in_duplicate(
        const CellIndices& cell,
        index_t duplicate,
        local_index_t first_corner) const {
        Point<dimension> center;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            center.set_value(axis,
                             fine_grid_.origin().value(axis) +
                                 (cell[axis] + 0.5) *
                                     fine_grid_.cell_length_in_direction(axis));
        }
        const auto holds = [&](const Point<dimension>& point) {
            const auto duplicates =
                fine_grid_.cell_duplicates_containing_point(cell, point);
            return !duplicates.empty() && duplicates.front() == duplicate;
        };
        // Thin slivers of a duplicate along a corner need the smaller move,
        // and a duplicate that is only a face on the cut the corner itself.
        for (const double move : {0.05, 1e-4, 0.}) {
            for (local_index_t k = 0; k < NB_CORNERS; ++k) {
                const auto corner =
                    static_cast<local_index_t>(k == 0 ? first_corner
                                               : k == first_corner ? 0
                                                                   : k);
                const auto at = fine_grid_.grid_point(
                    fine_grid_.cell_vertex_indices(cell, corner));
                Point<dimension> point;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    point.set_value(
                        axis, at.value(axis) +
                                  move * (center.value(axis) - at.value(axis)));
                }
                if (holds(point)) {
                    return point;
                }
            }
        }
        if (holds(center)) {
            return center;
        }
        return std::nullopt;
    }

    /// The row of P for a fine node at the vertex whose duplicate of the
    /// fine cell is given: the corners of the coarse cell above, in the
    /// coarse duplicate holding a point of that fine duplicate.
    Row cut_row(const Indices& vertex,
                const CellIndices& cell,
                index_t duplicate) const {
        Row row;
        const auto point = point_in_duplicate(
            cell, duplicate, fine_grid_.cell_local_vertex(cell, vertex));
        if (!point) {
            return row;
        }
        const auto parent = parent_cell(cell);
        const auto duplicates =
            coarse_grid_.cell_duplicates_containing_point(parent, *point);
        if (duplicates.empty()) {
            return row;
        }
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            double weight{1.};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                const double t =
                    0.5 * static_cast<double>(vertex[axis] - 2 * parent[axis]);
                weight *= ((corner >> axis) & 1u) != 0 ? t : 1. - t;
            }
            if (weight == 0.) {
                continue;
            }
            if (const auto node = coarse_grid_.cell_duplicate_value_node(
                    parent, corner, duplicates.front())) {
                row.push_back({coarse_value_index(*node), weight});
            }
        }
        normalize(row);
        return row;
    }

    void add_cut_row(std::size_t value_index, Row row) {
        k_index_[value_index] = static_cast<index_t>(k_rows_.size());
        k_rows_.push_back(value_index);
        k_prolongation_.push_back(std::move(row));
    }

    /// The fine unknowns whose row of P is not the multilinear one: the
    /// grid nodes of the closures of cut coarse cells whose duplicate row
    /// differs, and the ghost nodes.
    void find_cut_rows() {
        k_index_.assign(fine_.nb_values(), NO_ID);
        std::vector<char> is_seen(fine_.nb_slots, 0);
        for (index_t c = 0; c < coarse_grid_.nb_cells(); ++c) {
            const auto coarse_cell =
                coarse_grid_.LightRegularGrid<dimension>::cell_indices(c);
            if (!coarse_grid_.is_cell_active(coarse_cell) ||
                !coarse_grid_.is_cell_cut(coarse_cell)) {
                continue;
            }
            std::array<index_t, dimension> o{};
            do {
                Indices vertex;
                bool is_inside{true};
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    vertex[axis] = 2 * coarse_cell[axis] + o[axis];
                    is_inside = is_inside &&
                                vertex[axis] <
                                    fine_grid_.nb_vertices_in_direction(axis);
                }
                if (is_inside) {
                    visit_grid_vertex(vertex, is_seen);
                }
            } while (next_combination(o, [](index_t) { return index_t{3}; }));
        }
        typename CutGrid<dimension>::Direction first_direction{};
        first_direction[0] = 1;
        for (index_t g = 0; g < fine_grid_.nb_ghost_nodes(); ++g) {
            const auto value_index = fine_.nb_slots + g;
            if (fine_.inverse_diagonal[value_index] == 0.) {
                continue;
            }
            const auto ghost = nb_fine_grid_nodes_ + g;
            const auto vertex =
                fine_grid_.ghost_node_grid_vertex(ghost, first_direction);
            for (const auto& cell : cells_around(vertex)) {
                if (const auto duplicate =
                        fine_grid_.ghost_node_cell_duplicate(ghost, cell)) {
                    // A duplicate may be no more than a face of a cell whose
                    // corner lies on the cut: then the next cell.
                    auto row = cut_row(vertex, cell, *duplicate);
                    if (!row.empty()) {
                        add_cut_row(value_index, std::move(row));
                        break;
                    }
                }
            }
        }
    }

    void visit_grid_vertex(const Indices& vertex, std::vector<char>& is_seen) {
        const auto slot = fine_.slot(vertex);
        if (is_seen[slot]) {
            return;
        }
        is_seen[slot] = 1;
        if (fine_.inverse_diagonal[slot] == 0. ||
            !fine_grid_.value_node_from_grid_vertex_indices(vertex)) {
            return;
        }
        // As for the ghost nodes, the first cell whose duplicate holding
        // the vertex's own node has room for a point.
        Row row;
        for (const auto& cell : cells_around(vertex)) {
            const auto duplicate = fine_grid_.cell_vertex_duplicate(
                cell, fine_grid_.cell_local_vertex(cell, vertex));
            row = cut_row(vertex, cell, duplicate);
            if (!row.empty()) {
                break;
            }
        }
        auto multilinear = multilinear_row(vertex);
        normalize(multilinear);
        if (!same_rows(row, multilinear)) {
            add_cut_row(slot, std::move(row));
        }
    }

    /// The differences to the multilinear rows, for the transfers.
    void store_cut_rows() {
        fine_.cut_rows = k_rows_;
        fine_.cut_begin.assign(1, 0);
        fine_.cut_entries.clear();
        for (std::size_t i = 0; i < k_rows_.size(); ++i) {
            Row difference = k_prolongation_[i];
            if (k_rows_[i] < fine_.nb_slots) {
                for (const auto& entry :
                     multilinear_row(vertex_of_slot(k_rows_[i]))) {
                    difference.push_back({entry.slot, -entry.value});
                }
            }
            normalize(difference);
            fine_.cut_entries.insert(fine_.cut_entries.end(),
                                     difference.begin(), difference.end());
            fine_.cut_begin.push_back(fine_.cut_entries.size());
        }
    }

    /// Row of P of any fine unknown, and its multilinear row.
    Row prolongation_row(std::size_t i) const {
        if (k_index_[i] != NO_ID) {
            return k_prolongation_[k_index_[i]];
        }
        if (i < fine_.nb_slots) {
            return multilinear_row(vertex_of_slot(i));
        }
        return {};
    }
    Row multilinear_or_empty(std::size_t i) const {
        if (i < fine_.nb_slots) {
            return multilinear_row(vertex_of_slot(i));
        }
        return {};
    }

    /// Runs visit(j, N(i, j)) over the non-zero entries of fine row i
    /// whose unknowns are both solved for.
    template <typename Visit>
    void for_each_entry(std::size_t i, const Visit& visit) const {
        if (i < fine_.nb_slots) {
            for (index_t k = 0; k < STENCIL; ++k) {
                const double value = fine_.entry(i, k);
                const auto j = static_cast<std::size_t>(
                    static_cast<std::ptrdiff_t>(i) + fine_.offsets[k]);
                if (value != 0. && fine_.inverse_diagonal[j] != 0.) {
                    visit(j, value);
                }
            }
            const auto found = box_extras_.find(i);
            if (found != box_extras_.end()) {
                for (const auto& entry : found->second) {
                    if (fine_.inverse_diagonal[entry.slot] != 0.) {
                        visit(entry.slot, entry.value);
                    }
                }
            }
            return;
        }
        const auto e = i - fine_.nb_slots;
        for (auto k = fine_.extra_begin[e]; k < fine_.extra_begin[e + 1]; ++k) {
            const auto& entry = fine_.extra_entries[k];
            if (entry.value != 0. && fine_.inverse_diagonal[entry.slot] != 0.) {
                visit(entry.slot, entry.value);
            }
        }
    }

    /// Adds value to coarse entry (I, J): the stored upper half of the box,
    /// the rows of the extras; the entries below the diagonal of the box and
    /// those of a box row on an extra come from the transposed pair.
    void add_coarse(std::size_t row, std::size_t column, double value) {
        if (row >= coarse_.nb_slots) {
            coarse_extras_[row - coarse_.nb_slots][column] += value;
            return;
        }
        if (column >= coarse_.nb_slots) {
            return;
        }
        const auto difference = static_cast<std::ptrdiff_t>(column) -
                                static_cast<std::ptrdiff_t>(row);
        const auto table_index = difference - offset_base_;
        index_t k = NO_ID;
        if (table_index >= 0 &&
            table_index < static_cast<std::ptrdiff_t>(offset_table_.size())) {
            k = offset_table_[static_cast<std::size_t>(table_index)];
        }
        if (k == NO_ID) {
            k = stencil_index_of_difference(coarse_, difference);
        }
        if (k >= CENTER) {
            coarse_.at(row, k - CENTER) += value;
        }
    }

    void add_pair(const Row& p_i,
                  const Row& s_i,
                  const Row& p_j,
                  const Row& s_j,
                  double value) {
        for (const auto& a : p_i) {
            for (const auto& b : p_j) {
                add_coarse(a.slot, b.slot, a.value * value * b.value);
            }
        }
        for (const auto& a : s_i) {
            for (const auto& b : s_j) {
                add_coarse(a.slot, b.slot, -a.value * value * b.value);
            }
        }
    }

    void correct_coarse_operator() {
        offset_base_ = coarse_.offsets[0];
        offset_table_.assign(
            static_cast<std::size_t>(coarse_.offsets[STENCIL - 1] -
                                     offset_base_ + 1),
            NO_ID);
        for (index_t k = 0; k < STENCIL; ++k) {
            offset_table_[static_cast<std::size_t>(coarse_.offsets[k] -
                                                   offset_base_)] = k;
        }
        for (index_t e = 0; e < fine_.nb_extras; ++e) {
            for (auto k = fine_.extra_begin[e]; k < fine_.extra_begin[e + 1];
                 ++k) {
                const auto& entry = fine_.extra_entries[k];
                if (entry.slot < fine_.nb_slots) {
                    box_extras_[entry.slot].push_back(
                        {fine_.nb_slots + e, entry.value});
                }
            }
        }
        coarse_extras_.assign(coarse_grid_.nb_ghost_nodes(), {});
        for (std::size_t r = 0; r < k_rows_.size(); ++r) {
            const auto i = k_rows_[r];
            const auto& p_i = k_prolongation_[r];
            const auto s_i = multilinear_or_empty(i);
            for_each_entry(i, [&](std::size_t j, double value) {
                const auto p_j = prolongation_row(j);
                const auto s_j = multilinear_or_empty(j);
                add_pair(p_i, s_i, p_j, s_j, value);
                if (k_index_[j] == NO_ID) {
                    add_pair(p_j, s_j, p_i, s_i, value);
                }
            });
        }
    }

    /// The coarse unknowns: the coarse grid's value nodes with a positive
    /// diagonal, and its ghost nodes with their rows.
    void set_coarse_unknowns() {
        coarse_.for_each_vertex([&](std::size_t s, const Indices& vertex) {
            const double diagonal = coarse_.at(s, 0);
            if (diagonal > 0. &&
                coarse_grid_.value_node_from_grid_vertex_indices(vertex)) {
                coarse_.inverse_diagonal[s] = 1. / diagonal;
            } else {
                coarse_.inverse_diagonal[s] = 0.;
                for (index_t h = 0; h < Level<dimension>::HALF; ++h) {
                    coarse_.at(s, h) = 0.;
                }
            }
        });
        std::vector<std::size_t> begin{0};
        std::vector<RowEntry> entries;
        for (const auto& extra : coarse_extras_) {
            const auto first = entries.size();
            for (const auto& entry : extra) {
                if (entry.second != 0.) {
                    entries.push_back({entry.first, entry.second});
                }
            }
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first),
                      entries.end(), [](const RowEntry& a, const RowEntry& b) {
                          return a.slot < b.slot;
                      });
            begin.push_back(entries.size());
        }
        set_extras(coarse_, static_cast<index_t>(coarse_extras_.size()),
                   std::move(begin), std::move(entries));
    }

    const CutGrid<dimension>& fine_grid_;
    Level<dimension>& fine_;
    const CutGrid<dimension>& coarse_grid_;
    Level<dimension>& coarse_;
    index_t nb_fine_grid_nodes_;
    index_t nb_coarse_grid_nodes_;
    // K: the fine unknowns with their own row of P, and the position of
    // each value index in it (NO_ID outside).
    std::vector<std::size_t> k_rows_;
    std::vector<Row> k_prolongation_;
    std::vector<index_t> k_index_;
    absl::flat_hash_map<std::size_t, std::vector<RowEntry>> box_extras_;
    std::vector<absl::flat_hash_map<std::size_t, double>> coarse_extras_;
    std::ptrdiff_t offset_base_{0};
    std::vector<index_t> offset_table_;
};

}  // namespace

template <index_t dimension>
bool build_cut_levels(std::vector<Level<dimension>>& levels,
                      const CutGrid<dimension>& grid,
                      std::unique_ptr<CutGrid<dimension>> first_coarse) {
    std::unique_ptr<CutGrid<dimension>> coarse_grid;
    const CutGrid<dimension>* fine_grid = &grid;
    bool is_built{false};
    while (true) {
        bool can_halve{true};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            can_halve = can_halve && fine_grid->nb_cells_in_direction(axis) >=
                                         MIN_CELLS_TO_COARSEN;
        }
        if (!can_halve) {
            break;
        }
        auto next =
            first_coarse ? std::move(first_coarse) : fine_grid->coarsen();
        if (!next) {
            break;
        }
        typename Level<dimension>::Indices nb_vertices;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            nb_vertices[axis] = next->nb_vertices_in_direction(axis);
        }
        Level<dimension> coarse{nb_vertices};
        CutLevelPair<dimension>{*fine_grid, levels.back(), *next, coarse}
            .build();
        levels.push_back(std::move(coarse));
        coarse_grid = std::move(next);
        fine_grid = coarse_grid.get();
        is_built = true;
    }
    for (std::size_t l = 0; l < levels.size(); ++l) {
        levels[l].allocate_work(l > 0);
    }
    return is_built;
}

template QUARN_NUMERICS_SCALAR_FUNCTION_API bool build_cut_levels(
    std::vector<Level<2>>&, const CutGrid<2>&, std::unique_ptr<CutGrid<2>>);
template QUARN_NUMERICS_SCALAR_FUNCTION_API bool build_cut_levels(
    std::vector<Level<3>>&, const CutGrid<3>&, std::unique_ptr<CutGrid<3>>);

}  // namespace internal
}  // namespace quarn
