// SPDX-License-Identifier: MIT
// The curvature-minimization field of FDMCurvatureMinimization on a regular
// grid split over MPI ranks, solved with PETSc's multigrid.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <mpi.h>

#include <quarn/geometry/point.hpp>
#include <quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization_options.hpp>

namespace quarn {

/// The same rows as FDMCurvatureMinimization<D> (directional operator, data
/// and enlarged data rows, inactive cells, initial guess), the grid split
/// over the ranks of the communicator by a PETSc DMDA. Cut grids are not
/// supported yet. Collective calls must be made by every rank in the same
/// order; a failure on any rank throws the same OpenQuarnException on all.
/// Needs a live PetscEnvironment.
template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimization {
public:
    using Options = DistributedFDMCurvatureMinimizationOptions;
    using Summary = DistributedFDMCurvatureMinimizationSummary;
    using CellIndices = std::array<index_t, dimension>;
    using VertexIndices = std::array<index_t, dimension>;

    /// Collective. Splits the grid's vertices over the ranks. Throws for
    /// invalid options or cell lengths, fewer than 2 cells along an axis,
    /// or a grid too small for the ranks (4 vertices per rank and axis).
    DistributedFDMCurvatureMinimization(
        MPI_Comm communicator,
        const Point<dimension>& origin,
        const std::array<index_t, dimension>& nb_cells,
        const std::array<double, dimension>& cell_lengths,
        const Options& options = {});
    ~DistributedFDMCurvatureMinimization();
    DistributedFDMCurvatureMinimization(
        const DistributedFDMCurvatureMinimization&) = delete;
    DistributedFDMCurvatureMinimization& operator=(
        const DistributedFDMCurvatureMinimization&) = delete;

    /// Collective. Inactivates the cells for which the predicate is true
    /// (each rank asks it about the cells near its part only), then, as
    /// ComputationGrid::set_inactive_cells, every cell left without a
    /// computation-node corner.
    void set_inactive_cells(
        const std::function<bool(const CellIndices&)>& is_inactive);

    /// Local. Adds a data point held by this rank; compute_scalar_function
    /// sends it to the rank owning its cell.
    void add_data_point(const Point<dimension>& point,
                        double value,
                        double weight);

    /// Local. The solve starts from these values at the value nodes that
    /// this rank owns (the preconditioning values of the plain front end).
    void use_scalar_function_preconditioning(
        const std::function<double(const VertexIndices&)>& initial_value);

    /// Collective. Exchanges the data points, assembles, solves. Throws on
    /// every rank without data points, with too few equations (the messages
    /// of FDMCurvatureMinimization) or if the solve does not converge.
    void compute_scalar_function();

    /// The vertices this rank owns: [begin, end) along each axis.
    VertexIndices owned_vertices_begin() const;
    VertexIndices owned_vertices_end() const;
    /// Local. Computed value at a vertex this rank owns; NaN where the
    /// vertex is not a value node. Throws before compute_scalar_function or
    /// for a vertex of another rank.
    double node_value(const VertexIndices& vertex) const;
    /// Collective. Every grid vertex's value by vertex index (x fastest, NaN
    /// off the value nodes) on rank 0, an empty vector elsewhere. Throws
    /// before compute_scalar_function.
    std::vector<double> gather_node_values() const;

    const Options& options() const;
    const Summary& summary() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using DistributedFDMCurvatureMinimization2D =
    DistributedFDMCurvatureMinimization<2>;
using DistributedFDMCurvatureMinimization3D =
    DistributedFDMCurvatureMinimization<3>;

}  // namespace quarn
