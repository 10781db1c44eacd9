// SPDX-License-Identifier: MIT
// Small multigrid levels for the tests of the multilevel pieces: walks over
// their vertices, dense copies of their vectors and operators, and the
// curvature and data rows of a plain grid written into them.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <Eigen/Dense>

#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>

#include "quarn/numerics/scalar_function/multilevel/finest_operator.hpp"
#include "quarn/numerics/scalar_function/multilevel/level.hpp"
#include "quarn/numerics/scalar_function/multilevel/stencil_operator.hpp"

namespace quarn {
namespace test {

using internal::Level;

/// Runs visit(slot, vertex) over the unpadded vertices, on this thread, in
/// the order of the dense vectors below.
template <index_t dimension, typename Visit>
void walk_vertices(const Level<dimension>& level, const Visit& visit) {
    for (std::size_t line = 0; line < level.nb_lines; ++line) {
        auto vertex = level.line_vertex(line);
        const auto first = level.slot(vertex);
        for (index_t i = 0; i < level.nb[0]; ++i) {
            vertex[0] = i;
            visit(first + i, vertex);
        }
    }
}

template <index_t dimension>
Eigen::Index nb_vertices(const Level<dimension>& level) {
    return static_cast<Eigen::Index>(level.nb_lines * level.nb[0]);
}

/// Dense index of every slot, -1 on the padding.
template <index_t dimension>
std::vector<Eigen::Index> dense_indices(const Level<dimension>& level) {
    std::vector<Eigen::Index> index(level.nb_slots, -1);
    Eigen::Index next{0};
    walk_vertices(level,
                  [&](std::size_t s, const auto&) { index[s] = next++; });
    return index;
}

template <index_t dimension>
Eigen::VectorXd to_dense(const Level<dimension>& level,
                         const std::vector<double>& values) {
    Eigen::VectorXd dense(nb_vertices(level));
    Eigen::Index i{0};
    walk_vertices(level,
                  [&](std::size_t s, const auto&) { dense[i++] = values[s]; });
    return dense;
}

template <index_t dimension>
std::vector<double> from_dense(const Level<dimension>& level,
                               const Eigen::VectorXd& dense) {
    std::vector<double> values(level.nb_slots, 0.);
    Eigen::Index i{0};
    walk_vertices(level,
                  [&](std::size_t s, const auto&) { values[s] = dense[i++]; });
    return values;
}

/// The level's operator as a dense matrix, read from its stored stencil.
template <index_t dimension>
Eigen::MatrixXd dense_operator(const Level<dimension>& level) {
    const auto index = dense_indices(level);
    const auto n = nb_vertices(level);
    Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(n, n);
    walk_vertices(level, [&](std::size_t s, const auto&) {
        for (index_t k = 0; k < Level<dimension>::STENCIL; ++k) {
            const auto neighbour = index[static_cast<std::size_t>(
                static_cast<std::ptrdiff_t>(s) + level.offsets[k])];
            if (neighbour >= 0) {
                matrix(index[s], neighbour) = level.entry(s, k);
            }
        }
    });
    return matrix;
}

/// Random values on the unpadded vertices, zero on the padding.
template <index_t dimension>
std::vector<double> random_values(const Level<dimension>& level,
                                  std::mt19937& engine) {
    std::uniform_real_distribution<double> unit{-1., 1.};
    std::vector<double> values(level.nb_slots, 0.);
    walk_vertices(
        level, [&](std::size_t s, const auto&) { values[s] = unit(engine); });
    return values;
}

template <index_t dimension>
std::vector<typename internal::FinestOperator<dimension>::Direction>
curvature_directions() {
    std::vector<typename internal::FinestOperator<dimension>::Direction>
        directions;
    for (local_index_t d = 0;
         d < internal::nb_derivative_directions<dimension>(); ++d) {
        directions.push_back(internal::derivative_direction<dimension>(d));
    }
    return directions;
}

/// Weights 1 / |d|^2 of the second differences, d scaled by the lengths.
template <index_t dimension>
std::vector<double> curvature_weights(
    const std::array<double, dimension>& lengths) {
    std::vector<double> weights;
    for (const auto& direction : curvature_directions<dimension>()) {
        double squared{0.};
        for (index_t axis = 0; axis < dimension; ++axis) {
            squared += direction[axis] * lengths[axis] * direction[axis] *
                       lengths[axis];
        }
        weights.push_back(1. / squared);
    }
    return weights;
}

/// Bit d at the vertices where the second difference along direction d and
/// its two neighbours are active vertices of the box.
template <index_t dimension>
std::vector<std::uint16_t> curvature_masks(const Level<dimension>& level,
                                           const std::vector<char>& is_active) {
    const auto directions = curvature_directions<dimension>();
    std::vector<std::uint16_t> masks(level.nb_slots, 0);
    walk_vertices(level, [&](std::size_t s, const auto& vertex) {
        for (std::size_t d = 0; d < directions.size(); ++d) {
            bool fits{is_active[s] != 0};
            for (const int sign : {-1, 1}) {
                auto neighbour = vertex;
                for (index_t axis = 0; axis < dimension; ++axis) {
                    const auto index = static_cast<std::int64_t>(vertex[axis]) +
                                       sign * directions[d][axis];
                    fits = fits && index >= 0 &&
                           index < static_cast<std::int64_t>(level.nb[axis]);
                    neighbour[axis] = static_cast<index_t>(index);
                }
                fits = fits && is_active[level.slot(neighbour)] != 0;
            }
            if (fits) {
                masks[s] = static_cast<std::uint16_t>(masks[s] | (1u << d));
            }
        }
    });
    return masks;
}

/// The rows of the masks, written one by one into the stencil.
template <index_t dimension>
void add_curvature_rows(Level<dimension>& level,
                        const std::vector<std::uint16_t>& masks,
                        const std::vector<double>& weights) {
    const auto directions = curvature_directions<dimension>();
    walk_vertices(level, [&](std::size_t s, const auto&) {
        for (std::size_t d = 0; d < directions.size(); ++d) {
            if ((masks[s] & (1u << d)) == 0) {
                continue;
            }
            std::ptrdiff_t step{0};
            for (index_t axis = 0; axis < dimension; ++axis) {
                step += directions[d][axis] * level.stride[axis];
            }
            const auto here = static_cast<std::ptrdiff_t>(s);
            const internal::RowEntry row[3] = {
                {static_cast<std::size_t>(here - step), weights[d]},
                {s, -2. * weights[d]},
                {static_cast<std::size_t>(here + step), weights[d]}};
            internal::add_row_products(level, row);
        }
    });
}

/// Multilinear interpolation rows at random points of cells whose corners
/// are all active, handed to add(row).
template <index_t dimension, typename Add>
void add_data_rows(const Level<dimension>& level,
                   const std::vector<char>& is_active,
                   index_t nb_rows,
                   std::mt19937& engine,
                   const Add& add) {
    std::uniform_real_distribution<double> unit{0., 1.};
    for (index_t r = 0; r < nb_rows; ++r) {
        typename Level<dimension>::Indices cell;
        std::array<double, dimension> local;
        for (index_t axis = 0; axis < dimension; ++axis) {
            cell[axis] =
                static_cast<index_t>(unit(engine) * (level.nb[axis] - 1));
            local[axis] = unit(engine);
        }
        std::vector<internal::RowEntry> row;
        bool is_inside{true};
        for (index_t corner = 0; corner < (1u << dimension); ++corner) {
            auto vertex = cell;
            double weight{1.};
            for (index_t axis = 0; axis < dimension; ++axis) {
                const bool is_up = ((corner >> axis) & 1u) != 0;
                vertex[axis] += is_up ? 1 : 0;
                weight *= is_up ? local[axis] : 1. - local[axis];
            }
            const auto s = level.slot(vertex);
            is_inside = is_inside && is_active[s] != 0;
            row.push_back({s, weight});
        }
        if (is_inside) {
            add(row);
        }
    }
}

/// Every vertex active but those of a block in the low corner.
template <index_t dimension>
std::vector<char> active_vertices(const Level<dimension>& level,
                                  bool has_inactive_block) {
    std::vector<char> is_active(level.nb_slots, 0);
    walk_vertices(level, [&](std::size_t s, const auto& vertex) {
        bool is_in_block{has_inactive_block};
        for (index_t axis = 0; axis < dimension; ++axis) {
            is_in_block = is_in_block && vertex[axis] < 3;
        }
        is_active[s] = is_in_block ? 0 : 1;
    });
    return is_active;
}

}  // namespace test
}  // namespace quarn
