// SPDX-License-Identifier: MIT
// The finest operator without its stencil: second differences given by bit
// masks per vertex plus rows kept one by one, so that the finest level's
// 5^D stencil can be released once the coarse levels are built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include "quarn/numerics/scalar_function/multilevel/level.hpp"

namespace quarn {
namespace internal {

/// Usage: add_second_differences and add_row write into the finest level's
/// stencil and keep what the products need; mark_constant_rows before the
/// coarse levels are built; drop_stencil after; then apply.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API FinestOperator {
public:
    using Direction = std::array<signed_index_t, dimension>;

    /// Adds, for every direction d whose bit is set in masks[slot], the row
    /// weights[d] x (u(v - d) - 2 u(v) + u(v + d)) to the level's stencil
    /// (masks: one per slot; at most 16 directions, each within one step
    /// along every axis). Runs in parallel.
    void add_second_differences(Level<dimension>& fine,
                                absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights);
    /// Adds the row's products to the level's stencil and keeps the row.
    /// Throws as add_row_products.
    void add_row(Level<dimension>& fine, absl::Span<const RowEntry> row);

    /// Whether second differences were given: the products can do without
    /// the stencil.
    bool has_second_differences() const { return has_second_differences_; }

    /// Marks in fine.is_constant the vertices where every second difference
    /// around is written and no kept row reaches: their stencil rows are all
    /// the same (fine.constant_row), and so are the coarse rows above them.
    /// Needs the stencil and the inverse diagonal.
    void mark_constant_rows(Level<dimension>& fine);
    /// Prepares the products without the stencil and releases its memory.
    void drop_stencil(Level<dimension>& fine);
    /// y = N x on the unpadded vertices, after drop_stencil.
    void apply(const Level<dimension>& fine, const double* x, double* y) const;

private:
    void mark_uniform_vertices(const Level<dimension>& fine);

    bool has_second_differences_{false};
    std::vector<std::uint16_t> masks_;
    std::vector<std::ptrdiff_t> steps_;
    std::vector<double> squared_;
    std::vector<RowEntry> rows_;
    std::vector<std::size_t> row_ends_;
    // Vertices where every second difference around is written: there the
    // operator is one constant stencil, the centre and (shift, coefficient)
    // terms.
    std::vector<char> is_uniform_;
    std::vector<std::pair<std::ptrdiff_t, double>> uniform_stencil_;
    double uniform_center_{0.};
};

}  // namespace internal
}  // namespace quarn
