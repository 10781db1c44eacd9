// SPDX-License-Identifier: MIT
// Coarse operators, vertex by vertex of the coarse level: each child's row
// is spread onto the coarse stencil through a table, computed once per
// level, of the coarse entries that each fine entry feeds at each relative
// position of the child. Rows shared by many vertices (constant_row) are
// spread once.
#include "quarn/numerics/scalar_function/multilevel/galerkin_operator.hpp"

#include <vector>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"

namespace quarn {
namespace internal {
namespace {

struct Contribution {
    index_t h;
    double weight;
};

/// For a child at relative position c in {-1, 0, 1}^D of its coarse vertex
/// (2 I + c along halved axes, I along the others) and a fine stencil index
/// k: the stored coarse entries that N(child, child + k) feeds, with the
/// prolongation weights of the neighbour's parents.
struct GalerkinTable {
    std::vector<std::size_t> begin;
    std::vector<Contribution> contributions;
};

template <index_t dimension>
index_t nb_child_positions() {
    index_t count{1};
    for (index_t axis = 0; axis < dimension; ++axis) {
        count *= 3;
    }
    return count;
}

template <index_t dimension>
GalerkinTable galerkin_table(const typename Level<dimension>::Indices& factor) {
    constexpr auto STENCIL = Level<dimension>::STENCIL;
    constexpr auto CENTER = Level<dimension>::CENTER;
    GalerkinTable table;
    const auto nb_positions = nb_child_positions<dimension>();
    table.begin.reserve(nb_positions * STENCIL + 1);
    for (index_t position = 0; position < nb_positions; ++position) {
        Offset<dimension> child;
        auto rest = position;
        for (index_t axis = 0; axis < dimension; ++axis) {
            child[axis] = static_cast<int>(rest % 3) - 1;
            rest /= 3;
        }
        for (index_t k = 0; k < STENCIL; ++k) {
            table.begin.push_back(table.contributions.size());
            const auto offset = stencil_offset<dimension>(k);
            std::array<AxisParents<int>, dimension> parents;
            for (index_t axis = 0; axis < dimension; ++axis) {
                parents[axis] =
                    axis_parents<int>(child[axis] + offset[axis], factor[axis]);
            }
            std::array<index_t, dimension> p{};
            while (true) {
                Offset<dimension> coarse_offset;
                double weight{1.};
                bool fits{true};
                for (index_t axis = 0; axis < dimension; ++axis) {
                    coarse_offset[axis] = parents[axis].parents[p[axis]].first;
                    weight *= parents[axis].parents[p[axis]].second;
                    fits = fits && coarse_offset[axis] >= -2 &&
                           coarse_offset[axis] <= 2;
                }
                if (fits) {
                    const auto index = stencil_index<dimension>(coarse_offset);
                    if (index >= CENTER) {
                        table.contributions.push_back({index - CENTER, weight});
                    }
                }
                if (!next_combination(
                        p, [&](index_t a) { return parents[a].nb; })) {
                    break;
                }
            }
        }
    }
    table.begin.push_back(table.contributions.size());
    return table;
}

}  // namespace

template <index_t dimension>
void galerkin_operator(const Level<dimension>& fine, Level<dimension>& coarse) {
    using Indices = typename Level<dimension>::Indices;
    using Row = std::array<double, Level<dimension>::HALF>;
    constexpr auto STENCIL = Level<dimension>::STENCIL;
    constexpr auto HALF = Level<dimension>::HALF;
    constexpr auto CENTER = Level<dimension>::CENTER;
    const auto nb_positions = nb_child_positions<dimension>();
    const auto table = galerkin_table<dimension>(fine.factor);
    // Adds the products of one child's row (entry(k) = N(child, child +
    // offsets[k])) to the coarse row.
    const auto add_child = [&](index_t position, double child_weight,
                               const auto& entry, Row& sum) {
        for (index_t k = 0; k < STENCIL; ++k) {
            const double value = entry(k);
            if (value == 0.) {
                continue;
            }
            const double scaled = child_weight * value;
            const auto cell = position * STENCIL + k;
            for (auto e = table.begin[cell]; e < table.begin[cell + 1]; ++e) {
                const auto& contribution = table.contributions[e];
                sum[contribution.h] += scaled * contribution.weight;
            }
        }
    };
    const bool has_constant_rows = !fine.is_constant.empty();
    // What a child with the constant row at each relative position adds to
    // its coarse row, before its prolongation weight.
    std::vector<Row> constant_child;
    if (has_constant_rows) {
        const auto constant_entry = [&](index_t k) {
            return k >= CENTER ? fine.constant_row[k - CENTER]
                               : fine.constant_row[CENTER - k];
        };
        // The coarse row of a vertex whose children all have the constant
        // row, computed once.
        coarse.constant_row.fill(0.);
        for (index_t position = 0; position < nb_positions; ++position) {
            double weight{1.};
            bool exists{true};
            auto rest = position;
            for (index_t axis = 0; axis < dimension; ++axis) {
                const int c = static_cast<int>(rest % 3) - 1;
                rest /= 3;
                if (fine.factor[axis] == 1) {
                    exists = exists && c == 0;
                } else if (c != 0) {
                    weight *= 0.5;
                }
            }
            if (exists) {
                add_child(position, weight, constant_entry,
                          coarse.constant_row);
            }
        }
        coarse.is_constant.assign(coarse.nb_slots, 0);
        constant_child.resize(nb_positions);
        for (index_t position = 0; position < nb_positions; ++position) {
            constant_child[position].fill(0.);
            add_child(position, 1., constant_entry, constant_child[position]);
        }
    }
    coarse.for_each_vertex([&](std::size_t coarse_slot, const Indices& vertex) {
        Row sum{};
        // Children along each axis: relative position, fine index, weight.
        std::array<AxisChildren, dimension> children;
        bool has_all_children{true};
        for (index_t axis = 0; axis < dimension; ++axis) {
            children[axis] =
                axis_children(vertex[axis], fine.factor[axis], fine.nb[axis]);
            has_all_children = has_all_children && (fine.factor[axis] == 1 ||
                                                    children[axis].nb == 3);
        }
        // Runs visit(child slot, child weight, position) over the children.
        const auto for_each_child = [&](const auto& visit) {
            std::array<index_t, dimension> c{};
            while (true) {
                Indices child;
                double child_weight{1.};
                index_t position{0};
                index_t factor{1};
                for (index_t axis = 0; axis < dimension; ++axis) {
                    const auto& chosen = children[axis].children[c[axis]];
                    child[axis] = chosen.index;
                    child_weight *= chosen.weight;
                    position +=
                        static_cast<index_t>(chosen.position + 1) * factor;
                    factor *= 3;
                }
                visit(fine.slot(child), child_weight, position);
                if (!next_combination(
                        c, [&](index_t a) { return children[a].nb; })) {
                    return;
                }
            }
        };
        bool is_constant{has_constant_rows && has_all_children};
        if (is_constant) {
            for_each_child([&](std::size_t child_slot, double, index_t) {
                is_constant = is_constant && fine.is_constant[child_slot];
            });
        }
        if (is_constant) {
            sum = coarse.constant_row;
        } else {
            for_each_child([&](std::size_t child_slot, double child_weight,
                               index_t position) {
                if (has_constant_rows && fine.is_constant[child_slot]) {
                    const auto& added = constant_child[position];
                    for (index_t h = 0; h < HALF; ++h) {
                        sum[h] += child_weight * added[h];
                    }
                } else if (fine.inverse_diagonal[child_slot] != 0.) {
                    add_child(
                        position, child_weight,
                        [&](index_t k) { return fine.entry(child_slot, k); },
                        sum);
                }
            });
        }
        if (is_constant) {
            coarse.is_constant[coarse_slot] = 1;
        }
        for (index_t h = 0; h < HALF; ++h) {
            coarse.at(coarse_slot, h) = sum[h];
        }
        coarse.inverse_diagonal[coarse_slot] = sum[0] > 0. ? 1. / sum[0] : 0.;
    });
}

template QUARN_NUMERICS_SCALAR_FUNCTION_API void galerkin_operator(
    const Level<2>&, Level<2>&);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void galerkin_operator(
    const Level<3>&, Level<3>&);

}  // namespace internal
}  // namespace quarn
