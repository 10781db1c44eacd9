// SPDX-License-Identifier: MIT
// How a distributed grid field is solved, and what the solve did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/scalar_function_petsc/numerics_scalar_function_petsc_export.hpp>

namespace quarn {

/// The fields mean what those of FDMCurvatureMinimizationOptions with the
/// multilevel method mean, so that both solves stop at the same accuracy.
struct QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimizationOptions {
    /// Factor on the weight of the curvature rows; positive and finite.
    double smoothing_strength{1.};
    /// Stop when sqrt(r^T M r) <= tolerance x sqrt(c^T M c), r the normal
    /// residual, c the normal right-hand side and M the multigrid cycle.
    /// In (0, 1).
    double tolerance{1e-6};
    /// Iteration cap; 0 means 500.
    index_t max_iterations{0};
    /// Multigrid levels, the finest included; 0 takes as many as the grid
    /// allows (cell counts halved while they stay even and each rank keeps
    /// a few vertices along every axis).
    index_t nb_levels{0};

    /// Throws OpenQuarnException naming the first invalid field.
    void validate() const;
};

/// Global figures, the same on every rank, except the memory list which
/// only collective calls fill.
struct QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimizationSummary {
    bool field_is_computed{false};
    index_t nb_ranks{0};
    /// Ranks along each axis (1 for the third axis in 2D).
    std::array<index_t, 3> rank_grid{{1, 1, 1}};
    std::uint64_t nb_value_nodes{0};
    std::uint64_t nb_computation_nodes{0};
    std::uint64_t nb_curvature_rows{0};
    std::uint64_t nb_data_rows{0};
    std::uint64_t nb_data_points{0};
    /// Outside the grid or only in inactive cells: no row.
    std::uint64_t nb_skipped_data_points{0};
    double node_weight{0.};
    index_t nb_levels{0};
    std::uint64_t nb_coarsest_unknowns{0};
    index_t nb_iterations{0};
    /// sqrt(r^T M r) / sqrt(c^T M c) when the solve stopped, and before the
    /// first iteration.
    double estimated_error{0.};
    double initial_error{0.};
    /// Wall-clock seconds (the slowest rank): inactive cells and data-point
    /// exchange, assembly of the normal operator, multigrid set-up (coarse
    /// operators, smoother), iterations, and the whole compute.
    double distribution_seconds{0.};
    double assembly_seconds{0.};
    double setup_seconds{0.};
    double solve_seconds{0.};
    double total_seconds{0.};
    /// Peak resident memory of each rank in bytes, by rank.
    std::vector<std::size_t> peak_memory_bytes;

    /// The figures in a few lines, for logs and consoles.
    std::string brief_report() const;
};

}  // namespace quarn
