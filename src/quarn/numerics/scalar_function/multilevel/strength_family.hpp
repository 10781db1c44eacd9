// SPDX-License-Identifier: MIT
// Many multilevel solves of one family of normal equations, data part plus
// the squared strength times the curvature part: both parts keep their
// levels, and a solve combines them instead of rebuilding the hierarchy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_export.hpp>

#include "quarn/numerics/scalar_function/multilevel/multilevel_normal_solver.hpp"

namespace quarn {
namespace internal {

/// Usage: construct on the box of grid vertices; activate the vertices that
/// carry unknowns; add the curvature rows at strength 1 (second differences
/// by masks and rows, all with right-hand side 0); build_curvature_levels;
/// add data parts (rows with right-hand sides); then solve any data part at
/// any strength, as often as wanted: the operator is D_part + strength^2 C,
/// and so is every coarse level's (P^T is linear). No extra unknowns.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API StrengthFamilySolver {
public:
    using Base = MultilevelNormalSolver<dimension>;
    using Indices = typename Base::Indices;
    using Direction = typename Base::Direction;
    using Slot = typename Base::Slot;
    using Entry = typename Base::Entry;
    using Settings = typename Base::Settings;
    using Result = typename Base::Result;

    StrengthFamilySolver(const Indices& nb_vertices,
                         const std::array<double, dimension>& cell_lengths);
    ~StrengthFamilySolver();
    StrengthFamilySolver(const StrengthFamilySolver&) = delete;
    StrengthFamilySolver& operator=(const StrengthFamilySolver&) = delete;

    Slot slot(const Indices& vertex) const;
    std::size_t nb_slots() const;
    void activate(Slot slot);

    /// The curvature part, as MultilevelNormalSolver::add_second_differences
    /// and add_row (right-hand side 0). Throws as add_row.
    void add_second_differences(absl::Span<const std::uint16_t> masks,
                                absl::Span<const Direction> directions,
                                absl::Span<const double> weights,
                                index_t nb_threads);
    void add_curvature_row(absl::Span<const Entry> row);
    /// Builds the coarse levels of the curvature part; call once, after the
    /// curvature rows and before the data parts.
    void build_curvature_levels(index_t nb_threads);

    /// Adds a data part: row r has the entries from row_ends[r - 1] (0 for
    /// the first) to row_ends[r] and the right-hand side rhs[r]; builds its
    /// coarse levels. Returns its index. Throws as add_row.
    index_t add_data_part(absl::Span<const Entry> entries,
                          absl::Span<const std::size_t> row_ends,
                          absl::Span<const double> rhs,
                          index_t nb_threads);

    /// Solves (D_part + strength^2 C) x = c_part from values (one per slot,
    /// nb_slots()) and writes the solution into them; vertices that no row
    /// touches keep their values.
    Result solve(index_t part,
                 double strength,
                 std::vector<double>& values,
                 const Settings& settings);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace internal
}  // namespace quarn
