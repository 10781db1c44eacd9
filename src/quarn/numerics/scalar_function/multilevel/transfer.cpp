// SPDX-License-Identifier: MIT
// Restriction and prolongation line by line along axis 0: the lines of the
// other level that feed a line are summed first with their weights along
// the other axes, then the line itself is restricted or interpolated.
#include "quarn/numerics/scalar_function/multilevel/transfer.hpp"

#include <algorithm>
#include <vector>

#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"

namespace quarn {
namespace internal {
namespace {

/// Runs visit(first slot, weight) over the fine lines along axis 0 that
/// restrict to the coarse line starting at vertex, with their weights along
/// the other axes.
template <index_t dimension, typename Visit>
void for_each_child_line(const Level<dimension>& fine,
                         const typename Level<dimension>::Indices& vertex,
                         const Visit& visit) {
    // Axis 0 gets one child of weight 1: every visit covers a whole fine line. The caller then
    // restricts along axis 0 itself.
    std::array<AxisChildren, dimension> children;
    children[0] = {{{{0, 0, 1.}}}, 1};
    for (index_t axis = 1; axis < dimension; ++axis) {
        // The other axes take their children and weights from the coarse index and the fine
        // factor.
        children[axis] =
            axis_children(vertex[axis], fine.factor[axis], fine.nb[axis]);
    }
    std::array<index_t, dimension> c{};
    // Walks every combination of children across the axes, with the product of their weights. For
    // example, with both other axes of a 3D level halved and three children each, nine lines are
    // visited with weights among 0.25, 0.5 and 1.
    while (true) {
        typename Level<dimension>::Indices child;
        double weight{1.};
        for (index_t axis = 0; axis < dimension; ++axis) {
            child[axis] = children[axis].children[c[axis]].index;
            weight *= children[axis].children[c[axis]].weight;
        }
        visit(fine.slot(child), weight);
        if (!next_combination(c, [&](index_t a) { return children[a].nb; })) {
            return;
        }
    }
}

/// The part of the restriction from the rows of P that differ from the
/// multilinear ones (near a cut), on the calling thread: the coarse extras
/// get all of theirs from here.
template <index_t dimension>
void restrict_cut_rows(const Level<dimension>& fine,
                       const double* b,
                       const double* q,
                       Level<dimension>& coarse) {
    // The extras are only ever added to below, so they are zeroed first. Slots nb_slots to
    // nb_values() are the extras.
    if (coarse.nb_extras > 0) {
        std::fill(
            coarse.b.begin() + static_cast<std::ptrdiff_t>(coarse.nb_slots),
            coarse.b.begin() + static_cast<std::ptrdiff_t>(coarse.nb_values()),
            0.);
    }
    // Runs after the line pass, which overwrites coarse.b on the box. Cut-row contributions added
    // before it would be lost.
    for (std::size_t i = 0; i < fine.cut_rows.size(); ++i) {
        const auto row = fine.cut_rows[i];
        const double residual = b[row] - q[row];
        // A zero residual adds nothing, so the row's entries are skipped.
        if (residual == 0.) {
            continue;
        }
        for (auto k = fine.cut_begin[i]; k < fine.cut_begin[i + 1]; ++k) {
            const auto& entry = fine.cut_entries[k];
            // Only coarse slots that carry an unknown receive contributions, which keeps the zeros
            // the line pass wrote elsewhere.
            if (coarse.inverse_diagonal[entry.slot] > 0.) {
                coarse.b[entry.slot] += entry.value * residual;
            }
        }
    }
}

}  // namespace

template <index_t dimension>
void restrict_residual(const Level<dimension>& fine,
                       const double* b,
                       const double* q,
                       Level<dimension>& coarse) {
    const auto nb_fine = fine.nb[0];
    const bool is_halved = fine.factor[0] == 2;
    parallel_for_ranges(
        0, coarse.nb_lines, coarse.line_grain,
        [&](std::size_t begin, std::size_t end) {
            // Fine line sums shifted by one, zero beyond both ends.
            std::vector<double> sums(nb_fine + 3, 0.);
            // Offsetting by one lets sum[-1] and sum[nb_fine] read zeros, so the end vertices of a
            // line need no special case. The buffer is allocated once per task, not per line.
            double* sum = sums.data() + 1;
            for (auto line = begin; line < end; ++line) {
                const auto vertex = coarse.line_vertex(line);
                // Only the nb_fine real entries are reset, and the guard entries stay zero.
                std::fill(sum, sum + nb_fine, 0.);
                for_each_child_line(
                    fine, vertex, [&](std::size_t first, double weight) {
                        const double* b_line = b + first;
                        const double* q_line = q + first;
                        for (index_t j = 0; j < nb_fine; ++j) {
                            sum[j] += weight * (b_line[j] - q_line[j]);
                        }
                    });
                const auto coarse_first = coarse.slot(vertex);
                double* out = coarse.b.data() + coarse_first;
                const double* inverse =
                    coarse.inverse_diagonal.data() + coarse_first;
                // Halved: coarse i takes fine 2i with weight 1 and its two neighbours with 0.5.
                // For example, i = 1 gives s2 + 0.5 (s1 + s3), and i = 0 gives s0 + 0.5 s1, since
                // s-1 is zero.
                for (index_t i = 0; i < coarse.nb[0]; ++i) {
                    const auto center =
                        static_cast<std::ptrdiff_t>(is_halved ? 2 * i : i);
                    const double value =
                        is_halved ? sum[center] + 0.5 * (sum[center - 1] +
                                                         sum[center + 1])
                                  : sum[center];
                    out[i] = inverse[i] > 0. ? value : 0.;
                }
            }
        });
    // On the calling thread, after the parallel pass has finished writing coarse.b.
    restrict_cut_rows(fine, b, q, coarse);
}

template <index_t dimension>
void prolongate_add(const Level<dimension>& coarse,
                    const Level<dimension>& fine,
                    double* x) {
    const auto nb_coarse = coarse.nb[0];
    const bool is_halved = fine.factor[0] == 2;
    parallel_for_ranges(
        0, fine.nb_lines, fine.line_grain,
        [&](std::size_t begin, std::size_t end) {
            std::vector<double> sums(nb_coarse, 0.);
            double* sum = sums.data();
            for (auto line = begin; line < end; ++line) {
                const auto vertex = fine.line_vertex(line);
                std::array<AxisParents<index_t>, dimension> parents;
                // Axis 0 takes the coarse line unchanged. Interpolation along it happens after the
                // lines are summed.
                parents[0] = {{{{0, 1.}, {}}}, 1};
                for (index_t axis = 1; axis < dimension; ++axis) {
                    parents[axis] =
                        axis_parents<index_t>(vertex[axis], fine.factor[axis]);
                }
                std::fill(sum, sum + nb_coarse, 0.);
                std::array<index_t, dimension> p{};
                while (true) {
                    typename Level<dimension>::Indices parent;
                    double weight{1.};
                    for (index_t axis = 0; axis < dimension; ++axis) {
                        parent[axis] = parents[axis].parents[p[axis]].first;
                        weight *= parents[axis].parents[p[axis]].second;
                    }
                    const double* x_line =
                        coarse.x.data() + coarse.slot(parent);
                    // The whole coarse line along axis 0 is summed with the weight of its parents
                    // on the other axes.
                    for (index_t i = 0; i < nb_coarse; ++i) {
                        sum[i] += weight * x_line[i];
                    }
                    if (!next_combination(
                            p, [&](index_t a) { return parents[a].nb; })) {
                        break;
                    }
                }
                const auto first = fine.slot(vertex);
                const double* inverse = fine.inverse_diagonal.data() + first;
                double* x_fine = x + first;
                for (index_t j = 0; j < fine.nb[0]; ++j) {
                    // Halved: even j copies sum[j / 2], and odd j averages its two neighbours. For
                    // example, j = 3 gives 0.5 (sum[1] + sum[2]), and j = 4 gives sum[2].
                    const double value =
                        !is_halved ? sum[j]
                        : j % 2 == 0
                            ? sum[j / 2]
                            : 0.5 * (sum[(j - 1) / 2] + sum[(j + 1) / 2]);
                    // Fine slots without an unknown, padding included, keep their value.
                    if (inverse[j] != 0.) {
                        x_fine[j] += value;
                    }
                }
            }
        });
    // Near a cut, the rows of P differ from the multilinear ones.
    for (std::size_t i = 0; i < fine.cut_rows.size(); ++i) {
        const auto row = fine.cut_rows[i];
        if (fine.inverse_diagonal[row] == 0.) {
            continue;
        }
        double value{0.};
        for (auto k = fine.cut_begin[i]; k < fine.cut_begin[i + 1]; ++k) {
            value +=
                fine.cut_entries[k].value * coarse.x[fine.cut_entries[k].slot];
        }
        // Added on top of what the line pass already gave this slot, on the calling thread after
        // that pass.
        x[row] += value;
    }
}

// Explicit instantiations for 2 and 3 dimensions. Other dimensions do not link.
template QUARN_NUMERICS_SCALAR_FUNCTION_API void restrict_residual(
    const Level<2>&, const double*, const double*, Level<2>&);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void restrict_residual(
    const Level<3>&, const double*, const double*, Level<3>&);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void prolongate_add(const Level<2>&,
                                                                const Level<2>&,
                                                                double*);
template QUARN_NUMERICS_SCALAR_FUNCTION_API void prolongate_add(const Level<3>&,
                                                                const Level<3>&,
                                                                double*);

}  // namespace internal
}  // namespace quarn
