// SPDX-License-Identifier: MIT
// The entry point of the multilevel solve: normal equations of a
// least-squares problem on a box of grid vertices, solved by conjugate
// gradient preconditioned with a geometric multigrid cycle (the pieces are
// in the other files of this folder).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/cut_grid.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

#include "quarn/numerics/scalar_function/multilevel/stencil.hpp"

namespace quarn {
namespace internal {

/// Usage: construct on the box of grid vertices; activate the vertices that
/// carry unknowns; optionally add extra unknowns beyond the box (a small
/// set, each coupled to vertices near it, solved exactly inside the
/// preconditioner); add rows (any row whose vertices lie within two steps of
/// each other along every axis) and families of second differences; give
/// initial values; solve; read the values back. Rows may only involve
/// active vertices. One object solves once.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API MultilevelNormalSolver {
public:
    using Indices = std::array<index_t, dimension>;
    using Direction = std::array<signed_index_t, dimension>;
    /// A slot addresses one vertex of the finest level (a padded index).
    using Slot = std::size_t;

    /// One coefficient of a row: {slot, value}.
    using Entry = RowEntry;

    struct Settings {
        double tolerance{1e-6};
        index_t max_iterations{500};
        /// 0: no limit beyond the process's.
        index_t nb_threads{0};
    };

    struct Result {
        bool converged{false};
        index_t nb_iterations{0};
        /// sqrt(r^T M r) / sqrt(c^T M c) at the start and at the end.
        double initial_error{0.};
        double final_error{0.};
        index_t nb_levels{0};
        index_t nb_coarsest_unknowns{0};
        /// Bytes held by the operators and vectors of every level.
        std::size_t nb_bytes{0};
        double setup_seconds{0.};
        double solve_seconds{0.};
    };

    explicit MultilevelNormalSolver(const Indices& nb_vertices);
    ~MultilevelNormalSolver();
    MultilevelNormalSolver(const MultilevelNormalSolver&) = delete;
    MultilevelNormalSolver& operator=(const MultilevelNormalSolver&) = delete;

    Slot slot(const Indices& vertex) const;
    /// Marks the vertex as carrying an unknown.
    void activate(Slot slot);
    /// Cell lengths along the axes (all 1 by default): coarse levels leave
    /// out the axes whose cells are already much longer than the others'.
    void set_cell_lengths(const std::array<double, dimension>& lengths);
    void set_value(Slot slot, double value);
    double value(Slot slot) const;

    /// Adds the row (entries of one slot add up) with its right-hand side
    /// to the normal equations. Throws OpenQuarnException if two entries
    /// are more than two steps apart along an axis.
    void add_row(absl::Span<const Entry> row, double rhs);
    /// Adds, for every direction d whose bit is set in masks[slot], the row
    /// weights[d] x (u(v - d) - 2 u(v) + u(v + d)) with right-hand side 0.
    /// masks has one entry per slot (nb_slots()). Runs in parallel.
    void add_second_differences(absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights,
                                index_t nb_threads);
    std::size_t nb_slots() const;
    /// Adds that many unknowns beyond the box, addressed by extra_slot; rows
    /// may mix them with box vertices (the box part of a row keeps the
    /// two-step limit).
    void add_extra_unknowns(index_t count);
    /// The slot of an extra unknown (from nb_slots() on), for set_value,
    /// value and rows.
    Slot extra_slot(index_t extra) const;
    /// Makes the coarse levels follow the cuts of the grid (the box its
    /// vertices, the extra unknowns its ghost nodes in id order), through
    /// its coarsen(), of which coarse is the first. Call before the rows are
    /// added; the grid must outlive solve.
    void follow_cuts(const CutGrid<dimension>& grid,
                     std::unique_ptr<CutGrid<dimension>> coarse);

    /// Builds the coarser levels and iterates from the values set. Unknowns
    /// that no row touches keep their values. Throws OpenQuarnException if
    /// the block of the extra unknowns is singular.
    Result solve(const Settings& settings);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace internal
}  // namespace quarn
