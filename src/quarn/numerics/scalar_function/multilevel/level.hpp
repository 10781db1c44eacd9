// SPDX-License-Identifier: MIT
// One level of the multigrid hierarchy: its box of vertices padded by two
// per side, the upper half of its 5^D stencil per vertex, its inverse
// diagonal, work vectors, and the parallel loops over its vertices.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <absl/types/span.h>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

#include "quarn/numerics/scalar_function/multilevel/grid_loops.hpp"
#include "quarn/numerics/scalar_function/multilevel/stencil.hpp"

namespace quarn {
namespace internal {

/// A vertex of a level is addressed by its slot, its index in the padded
/// box (axis 0 fastest). Vectors of a level have one value per slot, zero on
/// the padding.
template <index_t dimension>
struct QUARN_NUMERICS_SCALAR_FUNCTION_API Level {
    static constexpr index_t STENCIL = stencil_size<dimension>();
    static constexpr index_t HALF = half_stencil_size<dimension>();
    static constexpr index_t CENTER = stencil_center<dimension>();
    using Indices = std::array<index_t, dimension>;
    using Lengths = std::array<double, dimension>;
    using Slot = std::size_t;

    /// Allocates a zero stencil and inverse diagonal; no work vectors.
    explicit Level(const Indices& nb_vertices);
    /// Move-only: a level holds hundreds of bytes per vertex.
    Level(Level&&) = default;
    Level& operator=(Level&&) = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    Indices nb;
    std::array<std::ptrdiff_t, dimension> stride;
    std::size_t nb_slots{0};
    /// Lines of vertices along axis 0 (padding left out).
    std::size_t nb_lines{0};
    /// Lines per task of the loops over the level (all of them, that is on
    /// the calling thread, below SERIAL_SLOTS slots).
    std::size_t line_grain{1};
    /// Coarsening factor along each axis towards the next level (1 or 2).
    Indices factor;
    /// Slot difference of each stencil index.
    std::array<std::ptrdiff_t, STENCIL> offsets;
    std::vector<double> stencil;
    /// 1 / N(s, s) where the vertex carries an unknown, 0 elsewhere.
    std::vector<double> inverse_diagonal;
    /// Vertices whose stencil row is constant_row: the second differences
    /// around them are all written and no other row touches them (empty
    /// when the level has none).
    std::vector<char> is_constant;
    std::array<double, HALF> constant_row{};
    /// Work vectors; w1 and w2 serve the second coarse cycle.
    std::vector<double> x, b, r, d, q, w1, w2;
    /// Unknowns beyond the box (the ghost nodes of a cut level): value
    /// nb_slots + e of the level's vectors and inverse diagonal is extra e.
    index_t nb_extras{0};
    /// Rows of N for the extras, over value indices (slots, then extras):
    /// extra e's entries from extra_begin[e] to extra_begin[e + 1].
    std::vector<std::size_t> extra_begin;
    std::vector<RowEntry> extra_entries;
    /// Where the prolongation from the next coarser level departs from the
    /// multilinear one (unknowns near a cut): the value index of each such
    /// unknown of this level and, from cut_begin[i] to cut_begin[i + 1] in
    /// cut_entries, its row of P minus the multilinear row, over the coarse
    /// level's value indices.
    std::vector<std::size_t> cut_rows;
    std::vector<std::size_t> cut_begin;
    std::vector<RowEntry> cut_entries;
    /// Eigenvalue range of D^-1 N that the smoother damps.
    double lower{0.};
    double upper{0.};

    /// Box slots and extras: the length of the level's vectors.
    std::size_t nb_values() const { return nb_slots + nb_extras; }

    Slot slot(const Indices& vertex) const {
        std::ptrdiff_t slot{0};
        for (index_t axis = 0; axis < dimension; ++axis) {
            slot += (vertex[axis] + PADDING) * stride[axis];
        }
        return static_cast<Slot>(slot);
    }

    /// Vertex indices of the first vertex of a line along axis 0.
    Indices line_vertex(std::size_t line) const {
        Indices vertex;
        vertex[0] = 0;
        for (index_t axis = 1; axis < dimension; ++axis) {
            vertex[axis] = static_cast<index_t>(line % nb[axis]);
            line /= nb[axis];
        }
        return vertex;
    }

    /// Stored entry h of the slot: N(slot, slot + offsets[CENTER + h]).
    /// Entries are stored h-major, so that a line of slots reads each
    /// entry as one contiguous run.
    double& at(Slot slot, index_t h) { return stencil[h * nb_slots + slot]; }
    double at(Slot slot, index_t h) const {
        return stencil[h * nb_slots + slot];
    }

    /// N(slot, slot + offsets[k]), read from the half that is stored.
    double entry(Slot slot, index_t k) const {
        if (k >= CENTER) {
            return at(slot, k - CENTER);
        }
        return at(
            static_cast<Slot>(static_cast<std::ptrdiff_t>(slot) + offsets[k]),
            CENTER - k);
    }

    /// Work vectors of the smoother (r, d, q), and with_solution those of a
    /// coarse level (x, b, w1, w2) too.
    void allocate_work(bool with_solution);

    /// Bytes of the stencil, the inverse diagonal and the work vectors.
    std::size_t nb_bytes() const;

    /// Runs operation(slot, vertex) for every unpadded vertex, line by
    /// line in parallel.
    template <typename Operation>
    void for_each_vertex(const Operation& operation) const {
        parallel_for_ranges(0, nb_lines, line_grain,
                            [&](std::size_t begin, std::size_t end) {
                                for (auto line = begin; line < end; ++line) {
                                    auto vertex = line_vertex(line);
                                    auto slot0 = slot(vertex);
                                    for (index_t i = 0; i < nb[0]; ++i) {
                                        vertex[0] = i;
                                        operation(slot0 + i, vertex);
                                    }
                                }
                            });
    }

    /// for_each_vertex, then operation(nb_slots + e, no vertex) for every
    /// extra e on the calling thread.
    template <typename Operation>
    void for_each_value(const Operation& operation) const {
        for_each_vertex(operation);
        const Indices none{};
        for (index_t e = 0; e < nb_extras; ++e) {
            operation(nb_slots + e, none);
        }
    }

    /// sum_over_vertices plus the terms of the extras, added after.
    template <typename Term>
    double sum_over_values(const Term& term) const {
        double total = sum_over_vertices(term);
        for (index_t e = 0; e < nb_extras; ++e) {
            total += term(nb_slots + e);
        }
        return total;
    }

    /// Runs term(slot) for every unpadded vertex, line by line in
    /// parallel, and returns the sum of the results, added line by line
    /// in a fixed order.
    template <typename Term>
    double sum_over_vertices(const Term& term) const {
        std::vector<double> partial(nb_lines, 0.);
        parallel_for_ranges(0, nb_lines, line_grain,
                            [&](std::size_t begin, std::size_t end) {
                                for (auto line = begin; line < end; ++line) {
                                    const auto first = slot(line_vertex(line));
                                    double sum{0.};
                                    for (index_t i = 0; i < nb[0]; ++i) {
                                        sum += term(first + i);
                                    }
                                    partial[line] = sum;
                                }
                            });
        double total{0.};
        for (const auto value : partial) {
            total += value;
        }
        return total;
    }
};

/// Sets the extras' rows (entries over value indices, extra e's from
/// begin[e] to begin[e + 1]; begin has count + 1 entries) and their inverse
/// diagonal (0 where the diagonal is not positive).
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void set_extras(
    Level<dimension>& level,
    index_t count,
    std::vector<std::size_t> begin,
    std::vector<RowEntry> entries);

/// Sets the inverse diagonal of the vertices that carry an unknown
/// (is_active, one entry per slot) and that some row touches; zeroes the
/// stencil rows of the others, whose rows and columns are then zero.
template <index_t dimension>
QUARN_NUMERICS_SCALAR_FUNCTION_API void invert_diagonal(
    Level<dimension>& level, absl::Span<const char> is_active);

}  // namespace internal
}  // namespace quarn
