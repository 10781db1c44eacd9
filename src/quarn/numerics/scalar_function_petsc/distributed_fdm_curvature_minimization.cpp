// SPDX-License-Identifier: MIT
// The distributed curvature-minimization solve: a vertex DMDA carries the
// unknowns, a cell DMDA with the same split carries the active-cell mask;
// each rank assembles the normal equations of the rows it owns and PETSc's
// CG with Galerkin multigrid solves them.
#include "quarn/numerics/scalar_function_petsc/distributed_fdm_curvature_minimization.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sys/resource.h>

#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>
#include <petscdmda.h>
#include <petscksp.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/mesh/grid_shape_functions.hpp>
#include <quarn/mesh/light_regular_grid.hpp>
#include <quarn/numerics/scalar_function/internal/derivative_direction.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_impl.hpp>
#include <quarn/numerics/scalar_function_petsc/collective_failure.hpp>
#include <quarn/numerics/scalar_function_petsc/grid_partition.hpp>
#include <quarn/numerics/scalar_function_petsc/petsc_environment.hpp>

namespace quarn {
namespace {

constexpr double ENLARGED_DATA_WEIGHT_RATIO = 1. / 3.;
constexpr index_t DEFAULT_MAX_ITERATIONS = 500;
constexpr PetscInt STENCIL_WIDTH = 2;

void check_petsc(PetscErrorCode code, const char* call) {
    if (code == 0) {
        return;
    }
    const char* text{nullptr};
    char* specific{nullptr};
    PetscErrorMessage(code, &text, &specific);
    throw OpenQuarnException{
        "[DistributedFDMCurvatureMinimization] PETSc failed in ", call, ": ",
        text != nullptr ? text : "unknown error",
        specific != nullptr ? absl::StrCat(" (", specific, ")") : ""};
}

#define QUARN_PETSC(call) check_petsc((call), #call)

std::size_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// One row of the least-squares system: up to 4 cells x 8 corners of a data
// row, merged by vertex.
struct Row {
    absl::InlinedVector<PetscInt, 27> nodes;
    absl::InlinedVector<double, 27> values;
    double rhs{0.};

    void clear() {
        nodes.clear();
        values.clear();
        rhs = 0.;
    }
    void add(PetscInt node, double value) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i] == node) {
                values[i] += value;
                return;
            }
        }
        nodes.push_back(node);
        values.push_back(value);
    }
};

// Convergence on the energy norm, as the in-house multilevel solve: CG with
// the natural norm reports sqrt(r^T M r), compared with sqrt(c^T M c).
struct ConvergenceTest {
    double threshold{0.};
    PetscInt max_iterations{0};
    double initial_norm{0.};
    double last_norm{0.};

    static PetscErrorCode test(KSP /*ksp*/,
                               PetscInt iteration,
                               PetscReal norm,
                               KSPConvergedReason* reason,
                               void* context) {
        auto& self = *static_cast<ConvergenceTest*>(context);
        if (iteration == 0) {
            self.initial_norm = norm;
        }
        self.last_norm = norm;
        *reason = KSP_CONVERGED_ITERATING;
        if (!std::isfinite(norm)) {
            *reason = KSP_DIVERGED_NANORINF;
        } else if (norm <= self.threshold) {
            *reason = KSP_CONVERGED_RTOL;
        } else if (iteration >= self.max_iterations) {
            *reason = KSP_DIVERGED_ITS;
        }
        return 0;
    }
};

}  // namespace

template <index_t dimension>
class DistributedFDMCurvatureMinimization<dimension>::Impl {
    static constexpr local_index_t NB_DIRECTIONS =
        internal::nb_derivative_directions<dimension>();
    static constexpr index_t NB_CORNERS = 1u << dimension;
    using Coordinates = std::array<std::int64_t, dimension>;

public:
    Impl(MPI_Comm communicator,
         const Point<dimension>& origin,
         const std::array<index_t, dimension>& nb_cells,
         const std::array<double, dimension>& cell_lengths,
         const Options& options)
        : communicator_{communicator},
          grid_{origin, nb_cells, cell_lengths},
          nb_cells_{nb_cells},
          options_{options} {
        if (!PetscEnvironment::is_initialized()) {
            throw OpenQuarnException{
                "[DistributedFDMCurvatureMinimization] PETSc is not running: "
                "create a PetscEnvironment first."};
        }
        options_.validate();
        MPI_Comm_rank(communicator_, &rank_);
        MPI_Comm_size(communicator_, &nb_ranks_);
        partition_ = internal::partition_grid<dimension>(
            nb_cells_, static_cast<index_t>(nb_ranks_), options_.nb_levels);
        summary_.nb_ranks = static_cast<index_t>(nb_ranks_);
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            summary_.rank_grid[axis] = partition_.nb_ranks_along[axis];
        }
        summary_.nb_levels = partition_.nb_levels;
        summary_.nb_coarsest_unknowns = partition_.nb_coarsest_vertices;
        for (local_index_t d = 0; d < NB_DIRECTIONS; ++d) {
            const auto& direction =
                internal::derivative_direction<dimension>(d);
            double squared_length{0.};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                const auto length = cell_lengths[axis];
                squared_length +=
                    length * (direction[axis] * direction[axis] * length);
            }
            derivative_contributions_[d] = 1. / squared_length;
        }
        run_collectively(communicator_, [this] { create_layouts(); });
    }

    ~Impl() {
        VecDestroy(&solution_);
        VecDestroy(&cell_mask_);
        DMDestroy(&cell_dm_);
        DMDestroy(&vertex_dm_);
    }

    void set_inactive_cells(
        const std::function<bool(const CellIndices&)>& is_inactive) {
        check_not_computed("set_inactive_cells");
        long nb_new{0};
        run_collectively(communicator_, [&] {
            PetscScalar* mask{nullptr};
            QUARN_PETSC(VecGetArray(cell_mask_, &mask));
            index_t local{0};
            for_each_owned_cell([&](const CellIndices& cell) {
                if (mask[local] != 0. && is_inactive(cell)) {
                    mask[local] = 0.;
                    ++nb_new;
                }
                ++local;
            });
            QUARN_PETSC(VecRestoreArray(cell_mask_, &mask));
        });
        long total{0};
        MPI_Allreduce(&nb_new, &total, 1, MPI_LONG, MPI_SUM, communicator_);
        if (total == 0) {
            return;
        }
        run_collectively(communicator_, [this] { remove_isolated_cells(); });
    }

    void add_data_point(const Point<dimension>& point,
                        double value,
                        double weight) {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            local_points_.push_back(point.value(axis));
        }
        local_points_.push_back(value);
        local_points_.push_back(weight);
    }

    void use_scalar_function_preconditioning(
        const std::function<double(const VertexIndices&)>& initial_value) {
        check_not_computed("use_scalar_function_preconditioning");
        initial_value_ = initial_value;
    }

    void compute_scalar_function() {
        check_not_computed("compute_scalar_function");
        computation_started_ = true;
        const Timer total;
        summary_.field_is_computed = false;
        const Timer distribution;
        run_collectively(communicator_, [this] { exchange_data_points(); });
        check_equation_counts();
        summary_.distribution_seconds = slowest(distribution.seconds());
        Mat matrix{nullptr};
        Vec rhs{nullptr};
        KSP ksp{nullptr};
        const auto release = [&] {
            KSPDestroy(&ksp);
            VecDestroy(&rhs);
            MatDestroy(&matrix);
        };
        try {
            const Timer assembly;
            run_collectively(communicator_, [&] { assemble(matrix, rhs); });
            summary_.assembly_seconds = slowest(assembly.seconds());
            run_collectively(communicator_, [&] { solve(matrix, rhs, ksp); });
        } catch (...) {
            release();
            record_memory();
            summary_.total_seconds = slowest(total.seconds());
            throw;
        }
        release();
        summary_.field_is_computed = true;
        record_memory();
        summary_.total_seconds = slowest(total.seconds());
    }

    VertexIndices owned_vertices_begin() const { return owned_begin_; }
    VertexIndices owned_vertices_end() const { return owned_end_; }

    double node_value(const VertexIndices& vertex) const {
        check_computed("node_value");
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (vertex[axis] < owned_begin_[axis] ||
                vertex[axis] >= owned_end_[axis]) {
                throw OpenQuarnException{
                    "[DistributedFDMCurvatureMinimization::node_value] The "
                    "vertex is not owned by rank ",
                    rank_, "."};
            }
        }
        const PetscScalar* values{nullptr};
        QUARN_PETSC(VecGetArrayRead(solution_, &values));
        index_t local{0};
        index_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            local += (vertex[axis] - owned_begin_[axis]) * stride;
            stride *= owned_end_[axis] - owned_begin_[axis];
        }
        const double value = values[local];
        QUARN_PETSC(VecRestoreArrayRead(solution_, &values));
        return value;
    }

    std::vector<double> gather_node_values() const {
        check_computed("gather_node_values");
        std::vector<double> result;
        run_collectively(communicator_, [&] {
            Vec natural{nullptr};
            Vec gathered{nullptr};
            VecScatter scatter{nullptr};
            QUARN_PETSC(DMDACreateNaturalVector(vertex_dm_, &natural));
            QUARN_PETSC(DMDAGlobalToNaturalBegin(vertex_dm_, solution_,
                                                 INSERT_VALUES, natural));
            QUARN_PETSC(DMDAGlobalToNaturalEnd(vertex_dm_, solution_,
                                               INSERT_VALUES, natural));
            QUARN_PETSC(VecScatterCreateToZero(natural, &scatter, &gathered));
            QUARN_PETSC(VecScatterBegin(scatter, natural, gathered,
                                        INSERT_VALUES, SCATTER_FORWARD));
            QUARN_PETSC(VecScatterEnd(scatter, natural, gathered, INSERT_VALUES,
                                      SCATTER_FORWARD));
            if (rank_ == 0) {
                PetscInt size{0};
                const PetscScalar* values{nullptr};
                QUARN_PETSC(VecGetLocalSize(gathered, &size));
                QUARN_PETSC(VecGetArrayRead(gathered, &values));
                result.assign(values, values + size);
                QUARN_PETSC(VecRestoreArrayRead(gathered, &values));
            }
            VecScatterDestroy(&scatter);
            VecDestroy(&gathered);
            VecDestroy(&natural);
        });
        return result;
    }

    const Options& options() const { return options_; }
    const Summary& summary() const { return summary_; }

private:
    void check_not_computed(absl::string_view call) const {
        if (computation_started_) {
            throw OpenQuarnException{
                "[DistributedFDMCurvatureMinimization::", call,
                "] The field has already been computed by this object: build "
                "a new one to compute again."};
        }
    }

    void check_computed(absl::string_view call) const {
        if (!summary_.field_is_computed) {
            throw OpenQuarnException{"[DistributedFDMCurvatureMinimization::",
                                     call, "] No field has been computed."};
        }
    }

    double slowest(double seconds) const {
        double result{0.};
        MPI_Allreduce(&seconds, &result, 1, MPI_DOUBLE, MPI_MAX, communicator_);
        return result;
    }

    void record_memory() {
        const unsigned long bytes = peak_resident_bytes();
        std::vector<unsigned long> all(static_cast<std::size_t>(nb_ranks_));
        MPI_Allgather(&bytes, 1, MPI_UNSIGNED_LONG, all.data(), 1,
                      MPI_UNSIGNED_LONG, communicator_);
        summary_.peak_memory_bytes.assign(all.begin(), all.end());
    }

    // The vertex layout with the chosen split, and the cell layout whose
    // ranks own the cells of their lowest vertices; both with a stencil
    // width of 2, what the normal equations' stencil and the node
    // classification near a rank's border need.
    void create_layouts() {
        std::array<std::vector<PetscInt>, 3> vertex_counts;
        std::array<std::vector<PetscInt>, 3> cell_counts;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            for (const auto count : partition_.vertex_counts[axis]) {
                vertex_counts[axis].push_back(static_cast<PetscInt>(count));
            }
            cell_counts[axis] = vertex_counts[axis];
            cell_counts[axis].back() -= 1;
        }
        const auto ranks = [&](local_index_t axis) {
            return static_cast<PetscInt>(partition_.nb_ranks_along[axis]);
        };
        const auto size = [&](local_index_t axis) {
            return static_cast<PetscInt>(nb_cells_[axis]);
        };
        if constexpr (dimension == 2) {
            QUARN_PETSC(DMDACreate2d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DMDA_STENCIL_BOX, size(0) + 1, size(1) + 1, ranks(0), ranks(1),
                1, STENCIL_WIDTH, vertex_counts[0].data(),
                vertex_counts[1].data(), &vertex_dm_));
            QUARN_PETSC(DMDACreate2d(communicator_, DM_BOUNDARY_NONE,
                                     DM_BOUNDARY_NONE, DMDA_STENCIL_BOX,
                                     size(0), size(1), ranks(0), ranks(1), 1,
                                     STENCIL_WIDTH, cell_counts[0].data(),
                                     cell_counts[1].data(), &cell_dm_));
        } else {
            QUARN_PETSC(DMDACreate3d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DM_BOUNDARY_NONE, DMDA_STENCIL_BOX, size(0) + 1, size(1) + 1,
                size(2) + 1, ranks(0), ranks(1), ranks(2), 1, STENCIL_WIDTH,
                vertex_counts[0].data(), vertex_counts[1].data(),
                vertex_counts[2].data(), &vertex_dm_));
            QUARN_PETSC(DMDACreate3d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DM_BOUNDARY_NONE, DMDA_STENCIL_BOX, size(0), size(1), size(2),
                ranks(0), ranks(1), ranks(2), 1, STENCIL_WIDTH,
                cell_counts[0].data(), cell_counts[1].data(),
                cell_counts[2].data(), &cell_dm_));
        }
        QUARN_PETSC(DMSetUp(vertex_dm_));
        QUARN_PETSC(DMSetUp(cell_dm_));
        std::array<PetscInt, 3> start{};
        std::array<PetscInt, 3> extent{};
        QUARN_PETSC(DMDAGetCorners(vertex_dm_, &start[0], &start[1], &start[2],
                                   &extent[0], &extent[1], &extent[2]));
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            owned_begin_[axis] = static_cast<index_t>(start[axis]);
            owned_end_[axis] = static_cast<index_t>(start[axis] + extent[axis]);
        }
        QUARN_PETSC(DMDAGetGhostCorners(vertex_dm_, &start[0], &start[1],
                                        &start[2], &extent[0], &extent[1],
                                        &extent[2]));
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            vertex_ghost_begin_[axis] = start[axis];
            vertex_ghost_extent_[axis] = extent[axis];
        }
        QUARN_PETSC(DMDAGetCorners(cell_dm_, &start[0], &start[1], &start[2],
                                   &extent[0], &extent[1], &extent[2]));
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            owned_cells_begin_[axis] = static_cast<index_t>(start[axis]);
            owned_cells_end_[axis] =
                static_cast<index_t>(start[axis] + extent[axis]);
        }
        QUARN_PETSC(DMDAGetGhostCorners(cell_dm_, &start[0], &start[1],
                                        &start[2], &extent[0], &extent[1],
                                        &extent[2]));
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            cell_ghost_begin_[axis] = start[axis];
            cell_ghost_extent_[axis] = extent[axis];
        }
        QUARN_PETSC(DMCreateGlobalVector(cell_dm_, &cell_mask_));
        QUARN_PETSC(VecSet(cell_mask_, 1.));
        refresh_ghost_cells();
    }

    template <typename Visit>
    void for_each_owned_cell(const Visit& visit) const {
        CellIndices cell;
        if constexpr (dimension == 2) {
            for (cell[1] = owned_cells_begin_[1]; cell[1] < owned_cells_end_[1];
                 ++cell[1]) {
                for (cell[0] = owned_cells_begin_[0];
                     cell[0] < owned_cells_end_[0]; ++cell[0]) {
                    visit(cell);
                }
            }
        } else {
            for (cell[2] = owned_cells_begin_[2]; cell[2] < owned_cells_end_[2];
                 ++cell[2]) {
                for (cell[1] = owned_cells_begin_[1];
                     cell[1] < owned_cells_end_[1]; ++cell[1]) {
                    for (cell[0] = owned_cells_begin_[0];
                         cell[0] < owned_cells_end_[0]; ++cell[0]) {
                        visit(cell);
                    }
                }
            }
        }
    }

    template <typename Visit>
    void for_each_owned_vertex(const Visit& visit) const {
        VertexIndices vertex;
        if constexpr (dimension == 2) {
            for (vertex[1] = owned_begin_[1]; vertex[1] < owned_end_[1];
                 ++vertex[1]) {
                for (vertex[0] = owned_begin_[0]; vertex[0] < owned_end_[0];
                     ++vertex[0]) {
                    visit(vertex);
                }
            }
        } else {
            for (vertex[2] = owned_begin_[2]; vertex[2] < owned_end_[2];
                 ++vertex[2]) {
                for (vertex[1] = owned_begin_[1]; vertex[1] < owned_end_[1];
                     ++vertex[1]) {
                    for (vertex[0] = owned_begin_[0]; vertex[0] < owned_end_[0];
                         ++vertex[0]) {
                        visit(vertex);
                    }
                }
            }
        }
    }

    // Copies the owned cells' mask and their neighbours' within the stencil
    // width into the rank's ghosted mask.
    void refresh_ghost_cells() {
        Vec local{nullptr};
        QUARN_PETSC(DMCreateLocalVector(cell_dm_, &local));
        QUARN_PETSC(
            DMGlobalToLocalBegin(cell_dm_, cell_mask_, INSERT_VALUES, local));
        QUARN_PETSC(
            DMGlobalToLocalEnd(cell_dm_, cell_mask_, INSERT_VALUES, local));
        PetscInt size{0};
        const PetscScalar* values{nullptr};
        QUARN_PETSC(VecGetLocalSize(local, &size));
        QUARN_PETSC(VecGetArrayRead(local, &values));
        ghost_cell_active_.resize(static_cast<std::size_t>(size));
        for (PetscInt i = 0; i < size; ++i) {
            ghost_cell_active_[static_cast<std::size_t>(i)] =
                values[i] != 0. ? 1 : 0;
        }
        QUARN_PETSC(VecRestoreArrayRead(local, &values));
        VecDestroy(&local);
    }

    // ComputationGrid inactivates, round after round, the active cells left
    // without a computation-node corner; the same rounds here, each followed
    // by an exchange of the mask near the ranks' borders.
    void remove_isolated_cells() {
        for (;;) {
            refresh_ghost_cells();
            std::vector<index_t> isolated;
            index_t local{0};
            for_each_owned_cell([&](const CellIndices& cell) {
                Coordinates coordinates;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    coordinates[axis] = cell[axis];
                }
                if (is_cell_active(coordinates)) {
                    bool has_computation_corner{false};
                    for (index_t corner = 0; corner < NB_CORNERS; ++corner) {
                        auto vertex = coordinates;
                        for (local_index_t axis = 0; axis < dimension; ++axis) {
                            vertex[axis] += (corner >> axis) & 1u;
                        }
                        if (is_computation_node(vertex)) {
                            has_computation_corner = true;
                            break;
                        }
                    }
                    if (!has_computation_corner) {
                        isolated.push_back(local);
                    }
                }
                ++local;
            });
            long nb_isolated = static_cast<long>(isolated.size());
            long total{0};
            MPI_Allreduce(&nb_isolated, &total, 1, MPI_LONG, MPI_SUM,
                          communicator_);
            if (total == 0) {
                return;
            }
            PetscScalar* mask{nullptr};
            QUARN_PETSC(VecGetArray(cell_mask_, &mask));
            for (const auto cell : isolated) {
                mask[cell] = 0.;
            }
            QUARN_PETSC(VecRestoreArray(cell_mask_, &mask));
        }
    }

    // Cells outside the grid do not exist: not active.
    bool is_cell_active(const Coordinates& cell) const {
        std::size_t local{0};
        std::size_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (cell[axis] < 0 ||
                cell[axis] >= static_cast<std::int64_t>(nb_cells_[axis])) {
                return false;
            }
            const auto offset = cell[axis] - cell_ghost_begin_[axis];
            QUARN_ASSERT(offset >= 0 && offset < cell_ghost_extent_[axis]);
            local += static_cast<std::size_t>(offset) * stride;
            stride *= static_cast<std::size_t>(cell_ghost_extent_[axis]);
        }
        return ghost_cell_active_[local] != 0;
    }

    bool is_inside_grid(const Coordinates& vertex) const {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (vertex[axis] < 0 ||
                vertex[axis] > static_cast<std::int64_t>(nb_cells_[axis])) {
                return false;
            }
        }
        return true;
    }

    // A corner of an active cell.
    bool is_value_node(const Coordinates& vertex) const {
        for (index_t k = 0; k < NB_CORNERS; ++k) {
            auto cell = vertex;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                cell[axis] -= (k >> axis) & 1u;
            }
            if (is_cell_active(cell)) {
                return true;
            }
        }
        return false;
    }

    // Off the grid border, every cell around active.
    bool is_computation_node(const Coordinates& vertex) const {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (vertex[axis] <= 0 ||
                vertex[axis] >= static_cast<std::int64_t>(nb_cells_[axis])) {
                return false;
            }
        }
        for (index_t k = 0; k < NB_CORNERS; ++k) {
            auto cell = vertex;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                cell[axis] -= (k >> axis) & 1u;
            }
            if (!is_cell_active(cell)) {
                return false;
            }
        }
        return true;
    }

    // Index of a vertex in the rank's ghosted vertex numbering.
    PetscInt local_vertex(const Coordinates& vertex) const {
        PetscInt local{0};
        PetscInt stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            const auto offset = vertex[axis] - vertex_ghost_begin_[axis];
            QUARN_ASSERT(offset >= 0 && offset < vertex_ghost_extent_[axis]);
            local += static_cast<PetscInt>(offset) * stride;
            stride *= vertex_ghost_extent_[axis];
        }
        return local;
    }

    index_t owner_rank(const CellIndices& cell) const {
        index_t rank{0};
        index_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            rank += partition_.owner_along(axis, cell[axis]) * stride;
            stride *= partition_.nb_ranks_along[axis];
        }
        return rank;
    }

    // Sends every data point to the rank owning the first cell that
    // contains it (the lowest, as Grid::cells orders them); points outside
    // the grid stay where they are and are counted as skipped.
    void exchange_data_points() {
        constexpr std::size_t STRIDE = dimension + 2;
        const auto nb_local = local_points_.size() / STRIDE;
        std::vector<std::vector<double>> outgoing(
            static_cast<std::size_t>(nb_ranks_));
        std::uint64_t nb_outside{0};
        for (std::size_t p = 0; p < nb_local; ++p) {
            const double* record = &local_points_[p * STRIDE];
            Point<dimension> position;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                position.set_value(axis, record[axis]);
            }
            const auto cells = grid_.cells(position);
            if (cells.empty()) {
                Logger::log_warn(
                    "[FDMCurvatureMinimization::Constraints] Constraint data "
                    "point ",
                    position.string(), " is outside of the grid.");
                ++nb_outside;
                continue;
            }
            auto& buffer = outgoing[owner_rank(cells.front())];
            buffer.insert(buffer.end(), record, record + STRIDE);
        }
        std::vector<int> send_counts(static_cast<std::size_t>(nb_ranks_));
        std::vector<int> send_offsets(static_cast<std::size_t>(nb_ranks_));
        std::vector<double> send;
        for (int r = 0; r < nb_ranks_; ++r) {
            send_offsets[r] = static_cast<int>(send.size());
            send_counts[r] = static_cast<int>(outgoing[r].size());
            send.insert(send.end(), outgoing[r].begin(), outgoing[r].end());
        }
        std::vector<int> receive_counts(static_cast<std::size_t>(nb_ranks_));
        MPI_Alltoall(send_counts.data(), 1, MPI_INT, receive_counts.data(), 1,
                     MPI_INT, communicator_);
        std::vector<int> receive_offsets(static_cast<std::size_t>(nb_ranks_));
        int nb_received{0};
        for (int r = 0; r < nb_ranks_; ++r) {
            receive_offsets[r] = nb_received;
            nb_received += receive_counts[r];
        }
        owned_points_.resize(static_cast<std::size_t>(nb_received));
        MPI_Alltoallv(send.data(), send_counts.data(), send_offsets.data(),
                      MPI_DOUBLE, owned_points_.data(), receive_counts.data(),
                      receive_offsets.data(), MPI_DOUBLE, communicator_);
        std::uint64_t counts[2] = {nb_local, nb_outside};
        std::uint64_t totals[2] = {0, 0};
        MPI_Allreduce(counts, totals, 2, MPI_UINT64_T, MPI_SUM, communicator_);
        summary_.nb_data_points = totals[0];
        nb_outside_points_ = totals[1];
    }

    // The checks and the curvature weight of FDMCurvatureMinimization, on
    // the global counts.
    void check_equation_counts() {
        std::uint64_t counts[2] = {0, 0};
        for_each_owned_vertex([&](const VertexIndices& vertex) {
            const auto coordinates = to_coordinates(vertex);
            if (is_value_node(coordinates)) {
                ++counts[0];
                if (is_computation_node(coordinates)) {
                    ++counts[1];
                }
            }
        });
        std::uint64_t totals[2] = {0, 0};
        MPI_Allreduce(counts, totals, 2, MPI_UINT64_T, MPI_SUM, communicator_);
        summary_.nb_value_nodes = totals[0];
        summary_.nb_computation_nodes = totals[1];
        if (summary_.nb_data_points == 0) {
            throw OpenQuarnException{
                "[regularization_weight] Should have at least one data point "
                "to be able to compute regularization weight."};
        }
        const auto nb_curvature_equations =
            static_cast<std::uint64_t>(NB_DIRECTIONS) * totals[1];
        if (summary_.nb_data_points + nb_curvature_equations < totals[0]) {
            throw OpenQuarnException{
                "[FDMCurvatureMinimization::Initialization] There are not "
                "enough data and computation points, the scalar function "
                "computation cannot be achieved ( There are ",
                nb_curvature_equations,
                " equations from computation nodes, and ", totals[0],
                " node on which a value is computed)."};
        }
        // Integer ratio, as the count of equations per data point.
        const auto ratio = nb_curvature_equations / summary_.nb_data_points;
        node_weight_ =
            std::sqrt(grid_.cell_size()) *
            internal::regularization_weight(static_cast<double>(ratio)) *
            options_.smoothing_strength;
        summary_.node_weight = node_weight_;
    }

    static Coordinates to_coordinates(const VertexIndices& vertex) {
        Coordinates coordinates;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            coordinates[axis] = vertex[axis];
        }
        return coordinates;
    }

    // Calls emit(row) for every row this rank owns: the curvature rows of
    // its vertices (all directions at computation nodes, the directions
    // whose stencil fits at the other value nodes), then the data rows and
    // enlarged data rows of its data points. Returns {curvature rows, data
    // rows, skipped points}.
    template <typename Emit>
    std::array<std::uint64_t, 3> for_each_row(const Emit& emit) const {
        std::array<std::uint64_t, 3> counts{};
        Row row;
        static constexpr double STENCIL[3] = {1., -2., 1.};
        for_each_owned_vertex([&](const VertexIndices& vertex) {
            const auto center = to_coordinates(vertex);
            if (!is_value_node(center)) {
                return;
            }
            const bool is_computation = is_computation_node(center);
            for (local_index_t d = 0; d < NB_DIRECTIONS; ++d) {
                const auto& direction =
                    internal::derivative_direction<dimension>(d);
                auto low = center;
                auto high = center;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    low[axis] -= direction[axis];
                    high[axis] += direction[axis];
                }
                if (!is_computation &&
                    !(is_inside_grid(low) && is_inside_grid(high) &&
                      is_value_node(low) && is_value_node(high))) {
                    continue;
                }
                row.clear();
                const Coordinates stencil[3] = {low, center, high};
                for (int s = 0; s < 3; ++s) {
                    row.add(local_vertex(stencil[s]),
                            STENCIL[s] * node_weight_ *
                                derivative_contributions_[d]);
                }
                emit(row);
                ++counts[0];
            }
        });
        constexpr std::size_t STRIDE = dimension + 2;
        absl::InlinedVector<CellIndices, NB_CORNERS> active_cells;
        for (std::size_t p = 0; p < owned_points_.size() / STRIDE; ++p) {
            const double* record = &owned_points_[p * STRIDE];
            Point<dimension> position;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                position.set_value(axis, record[axis]);
            }
            const double value = record[dimension];
            const double weight = record[dimension + 1];
            active_cells.clear();
            for (const auto& cell : grid_.cells(position)) {
                if (is_cell_active(to_coordinates(cell))) {
                    active_cells.push_back(cell);
                }
            }
            if (active_cells.empty()) {
                Logger::log_trace(
                    "[FDMCurvatureMinimization::Constraints] Constraint data "
                    "point ",
                    position.string(),
                    " is not in an active cell of the grid.");
                ++counts[2];
                continue;
            }
            const auto point =
                grid_.grid_coordinate_system().coordinates(position);
            row.clear();
            const double share =
                weight / static_cast<double>(active_cells.size());
            for (const auto& cell : active_cells) {
                for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                    row.add(
                        local_vertex(to_coordinates(
                            grid_.cell_vertex_indices(cell, corner))),
                        shape_function_value<dimension>(cell, corner, point) *
                            share);
                }
            }
            row.rhs = weight * value;
            emit(row);
            ++counts[1];
            if (add_enlarged_data_row(position, point, weight, row)) {
                row.rhs = value * (weight * ENLARGED_DATA_WEIGHT_RATIO);
                emit(row);
                ++counts[1];
            }
        }
        return counts;
    }

    // The interpolation over the 2x2(x2) cells around the vertex nearest to
    // the point, at a third of the weight; false where that block is not
    // complete and active.
    bool add_enlarged_data_row(const Point<dimension>& position,
                               const Point<dimension>& point,
                               double weight,
                               Row& row) const {
        const auto vertex = grid_.closest_vertex(position);
        const auto cells = grid_.cells_around(vertex);
        if (cells.size() != NB_CORNERS) {
            return false;
        }
        for (const auto& cell : cells) {
            if (!is_cell_active(to_coordinates(cell))) {
                return false;
            }
        }
        std::array<double, dimension> local;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            const auto t =
                (point.value(axis) - static_cast<double>(vertex[axis]) + 1.) *
                0.5;
            local[axis] = std::clamp(t, 0., 1.);
        }
        const auto scaled = weight * ENLARGED_DATA_WEIGHT_RATIO;
        row.clear();
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
            auto enlarged_corner = to_coordinates(vertex);
            double shape{1.};
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                if (local_cell_node_is_on_axis_origin(corner, axis)) {
                    enlarged_corner[axis] -= 1;
                    shape *= 1. - local[axis];
                } else {
                    enlarged_corner[axis] += 1;
                    shape *= local[axis];
                }
            }
            row.add(local_vertex(enlarged_corner), scaled * shape);
        }
        return true;
    }

    // The normal equations A^T A x = A^T b, row by row: each row adds its
    // outer product and its right-hand side times its coefficients. A first
    // pass through a preallocator finds the exact pattern, so that memory
    // is not reserved for the whole 5^D box stencil.
    void assemble(Mat& matrix, Vec& rhs) {
        ISLocalToGlobalMapping mapping{nullptr};
        QUARN_PETSC(DMGetLocalToGlobalMapping(vertex_dm_, &mapping));
        PetscInt nb_owned{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            nb_owned *=
                static_cast<PetscInt>(owned_end_[axis] - owned_begin_[axis]);
        }
        // Every owned vertex has a diagonal entry: vertices that are not
        // value nodes get an identity row that keeps them at 0.
        const auto for_each_diagonal = [&](const auto& visit) {
            for_each_owned_vertex([&](const VertexIndices& vertex) {
                const auto coordinates = to_coordinates(vertex);
                visit(local_vertex(coordinates), is_value_node(coordinates));
            });
        };
        std::vector<double> block;
        const auto outer_product = [&](const Row& row) {
            const auto n = row.nodes.size();
            block.resize(n * n);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    block[i * n + j] = row.values[i] * row.values[j];
                }
            }
        };
        Mat preallocator{nullptr};
        QUARN_PETSC(MatCreate(communicator_, &preallocator));
        QUARN_PETSC(MatSetType(preallocator, MATPREALLOCATOR));
        QUARN_PETSC(MatSetSizes(preallocator, nb_owned, nb_owned,
                                PETSC_DETERMINE, PETSC_DETERMINE));
        QUARN_PETSC(MatSetUp(preallocator));
        QUARN_PETSC(MatSetLocalToGlobalMapping(preallocator, mapping, mapping));
        for_each_row([&](const Row& row) {
            outer_product(row);
            const auto n = static_cast<PetscInt>(row.nodes.size());
            QUARN_PETSC(MatSetValuesLocal(preallocator, n, row.nodes.data(), n,
                                          row.nodes.data(), block.data(),
                                          INSERT_VALUES));
        });
        for_each_diagonal([&](PetscInt node, bool) {
            const PetscScalar zero{0.};
            QUARN_PETSC(MatSetValuesLocal(preallocator, 1, &node, 1, &node,
                                          &zero, INSERT_VALUES));
        });
        QUARN_PETSC(MatAssemblyBegin(preallocator, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(MatAssemblyEnd(preallocator, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(MatCreate(communicator_, &matrix));
        QUARN_PETSC(MatSetType(matrix, MATAIJ));
        QUARN_PETSC(MatSetSizes(matrix, nb_owned, nb_owned, PETSC_DETERMINE,
                                PETSC_DETERMINE));
        QUARN_PETSC(
            MatPreallocatorPreallocate(preallocator, PETSC_TRUE, matrix));
        MatDestroy(&preallocator);
        QUARN_PETSC(MatSetLocalToGlobalMapping(matrix, mapping, mapping));
        QUARN_PETSC(MatSetOption(matrix, MAT_SYMMETRIC, PETSC_TRUE));

        QUARN_PETSC(DMCreateGlobalVector(vertex_dm_, &rhs));
        QUARN_PETSC(VecSet(rhs, 0.));
        std::vector<double> rhs_values;
        const auto counts = for_each_row([&](const Row& row) {
            outer_product(row);
            const auto n = static_cast<PetscInt>(row.nodes.size());
            QUARN_PETSC(MatSetValuesLocal(matrix, n, row.nodes.data(), n,
                                          row.nodes.data(), block.data(),
                                          ADD_VALUES));
            if (row.rhs != 0.) {
                rhs_values.resize(row.nodes.size());
                for (std::size_t i = 0; i < row.nodes.size(); ++i) {
                    rhs_values[i] = row.values[i] * row.rhs;
                }
                QUARN_PETSC(VecSetValuesLocal(rhs, n, row.nodes.data(),
                                              rhs_values.data(), ADD_VALUES));
            }
        });
        QUARN_PETSC(MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(VecAssemblyBegin(rhs));
        QUARN_PETSC(VecAssemblyEnd(rhs));

        // The identity rows take the mean diagonal of the value nodes, so
        // that the smoothers and coarse operators see them on the scale of
        // the others.
        Vec diagonal{nullptr};
        QUARN_PETSC(DMCreateGlobalVector(vertex_dm_, &diagonal));
        QUARN_PETSC(MatGetDiagonal(matrix, diagonal));
        const PetscScalar* values{nullptr};
        QUARN_PETSC(VecGetArrayRead(diagonal, &values));
        double sums[2] = {0., 0.};
        PetscInt owned{0};
        std::vector<PetscInt> dead_nodes;
        for_each_diagonal([&](PetscInt node, bool is_value) {
            if (is_value) {
                sums[0] += values[owned];
                sums[1] += 1.;
            } else {
                dead_nodes.push_back(node);
            }
            ++owned;
        });
        QUARN_PETSC(VecRestoreArrayRead(diagonal, &values));
        VecDestroy(&diagonal);
        double totals[2] = {0., 0.};
        MPI_Allreduce(sums, totals, 2, MPI_DOUBLE, MPI_SUM, communicator_);
        const double dead_diagonal =
            totals[1] > 0. ? totals[0] / totals[1] : 1.;
        for (const auto node : dead_nodes) {
            QUARN_PETSC(MatSetValuesLocal(matrix, 1, &node, 1, &node,
                                          &dead_diagonal, INSERT_VALUES));
        }
        QUARN_PETSC(MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY));

        std::uint64_t totals_rows[3] = {0, 0, 0};
        std::uint64_t local_rows[3] = {counts[0], counts[1], counts[2]};
        MPI_Allreduce(local_rows, totals_rows, 3, MPI_UINT64_T, MPI_SUM,
                      communicator_);
        summary_.nb_curvature_rows = totals_rows[0];
        summary_.nb_data_rows = totals_rows[1];
        summary_.nb_skipped_data_points = totals_rows[2] + nb_outside_points_;
        Logger::log_debug("[DistributedFDMCurvatureMinimization] Assembly of ",
                          totals_rows[0] + totals_rows[1], " rows on ",
                          nb_ranks_, " ranks");
    }

    // CG on the normal equations with a Galerkin V-cycle over the vertex
    // layout's coarsenings (Chebyshev smoothing with Jacobi, PETSc's
    // defaults otherwise; PETSC_OPTIONS with the prefix quarn_ overrides).
    void solve(Mat matrix, Vec rhs, KSP& ksp) {
        const Timer setup;
        QUARN_PETSC(DMCreateGlobalVector(vertex_dm_, &solution_));
        QUARN_PETSC(VecSet(solution_, 0.));
        if (initial_value_) {
            PetscScalar* values{nullptr};
            QUARN_PETSC(VecGetArray(solution_, &values));
            PetscInt owned{0};
            for_each_owned_vertex([&](const VertexIndices& vertex) {
                if (is_value_node(to_coordinates(vertex))) {
                    values[owned] = initial_value_(vertex);
                }
                ++owned;
            });
            QUARN_PETSC(VecRestoreArray(solution_, &values));
        }
        QUARN_PETSC(KSPCreate(communicator_, &ksp));
        QUARN_PETSC(KSPSetOptionsPrefix(ksp, "quarn_"));
        QUARN_PETSC(KSPSetType(ksp, KSPCG));
        QUARN_PETSC(KSPSetNormType(ksp, KSP_NORM_NATURAL));
        QUARN_PETSC(KSPSetOperators(ksp, matrix, matrix));
        QUARN_PETSC(KSPSetDM(ksp, vertex_dm_));
        QUARN_PETSC(KSPSetDMActive(ksp, PETSC_FALSE));
        PC pc{nullptr};
        QUARN_PETSC(KSPGetPC(ksp, &pc));
        QUARN_PETSC(PCSetType(pc, PCMG));
        QUARN_PETSC(PCMGSetLevels(
            pc, static_cast<PetscInt>(partition_.nb_levels), nullptr));
        QUARN_PETSC(PCMGSetGalerkin(pc, PC_MG_GALERKIN_BOTH));
        for (PetscInt level = 1;
             level < static_cast<PetscInt>(partition_.nb_levels); ++level) {
            KSP smoother{nullptr};
            PC smoother_pc{nullptr};
            QUARN_PETSC(PCMGGetSmoother(pc, level, &smoother));
            QUARN_PETSC(KSPSetType(smoother, KSPCHEBYSHEV));
            QUARN_PETSC(KSPGetPC(smoother, &smoother_pc));
            QUARN_PETSC(PCSetType(smoother_pc, PCJACOBI));
        }
        const auto max_iterations = options_.max_iterations == 0
                                        ? DEFAULT_MAX_ITERATIONS
                                        : options_.max_iterations;
        convergence_.max_iterations = static_cast<PetscInt>(max_iterations);
        QUARN_PETSC(
            KSPSetTolerances(ksp, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT,
                             static_cast<PetscInt>(max_iterations) + 1));
        QUARN_PETSC(KSPSetConvergenceTest(ksp, &ConvergenceTest::test,
                                          &convergence_, nullptr));
        QUARN_PETSC(KSPSetInitialGuessNonzero(
            ksp, initial_value_ ? PETSC_TRUE : PETSC_FALSE));
        QUARN_PETSC(KSPSetFromOptions(ksp));
        QUARN_PETSC(KSPSetUp(ksp));
        // sqrt(c^T M c), the scale of the stopping rule.
        Vec preconditioned{nullptr};
        QUARN_PETSC(VecDuplicate(rhs, &preconditioned));
        QUARN_PETSC(PCApply(pc, rhs, preconditioned));
        PetscScalar rhs_energy{0.};
        QUARN_PETSC(VecDot(rhs, preconditioned, &rhs_energy));
        VecDestroy(&preconditioned);
        summary_.setup_seconds = slowest(setup.seconds());
        const double reference = std::sqrt(std::max(rhs_energy, 0.));
        const Timer solve_timer;
        if (reference == 0.) {
            // No data to fit: the field is 0, as the in-house solves give.
            QUARN_PETSC(VecSet(solution_, 0.));
            summary_.nb_iterations = 0;
            summary_.estimated_error = 0.;
            summary_.initial_error = 0.;
        } else {
            convergence_.threshold = options_.tolerance * reference;
            QUARN_PETSC(KSPSolve(ksp, rhs, solution_));
            PetscInt iterations{0};
            KSPConvergedReason reason{KSP_CONVERGED_ITERATING};
            QUARN_PETSC(KSPGetIterationNumber(ksp, &iterations));
            QUARN_PETSC(KSPGetConvergedReason(ksp, &reason));
            summary_.nb_iterations = static_cast<index_t>(iterations);
            summary_.estimated_error = convergence_.last_norm / reference;
            summary_.initial_error = convergence_.initial_norm / reference;
            if (reason < 0) {
                summary_.solve_seconds = solve_timer.seconds();
                throw OpenQuarnException{
                    "[DistributedFDMCurvatureMinimization::compute_scalar_"
                    "function] The conjugate gradient stopped after ",
                    iterations,
                    " iterations without converging (",
                    KSPConvergedReasons[reason],
                    ", estimated error ",
                    summary_.estimated_error,
                    ", tolerance ",
                    options_.tolerance,
                    ")."};
            }
        }
        summary_.solve_seconds = slowest(solve_timer.seconds());
        // Vertices that are not value nodes read NaN, as on a
        // ComputationGrid.
        PetscScalar* values{nullptr};
        QUARN_PETSC(VecGetArray(solution_, &values));
        PetscInt owned{0};
        for_each_owned_vertex([&](const VertexIndices& vertex) {
            if (!is_value_node(to_coordinates(vertex))) {
                values[owned] = std::numeric_limits<double>::quiet_NaN();
            }
            ++owned;
        });
        QUARN_PETSC(VecRestoreArray(solution_, &values));
        Logger::log_debug(
            "[DistributedFDMCurvatureMinimization] ", summary_.nb_iterations,
            " iterations, estimated error ", summary_.estimated_error);
    }

    MPI_Comm communicator_;
    int rank_{0};
    int nb_ranks_{1};
    LightRegularGrid<dimension> grid_;
    std::array<index_t, dimension> nb_cells_;
    Options options_;
    internal::GridPartition<dimension> partition_;
    std::array<double, NB_DIRECTIONS> derivative_contributions_{};
    double node_weight_{0.};

    DM vertex_dm_{nullptr};
    DM cell_dm_{nullptr};
    VertexIndices owned_begin_{};
    VertexIndices owned_end_{};
    std::array<PetscInt, dimension> vertex_ghost_begin_{};
    std::array<PetscInt, dimension> vertex_ghost_extent_{};
    CellIndices owned_cells_begin_{};
    CellIndices owned_cells_end_{};
    std::array<PetscInt, dimension> cell_ghost_begin_{};
    std::array<PetscInt, dimension> cell_ghost_extent_{};
    // 1 for active cells; global over the owned cells, and the rank's copy
    // over its ghosted cell box.
    Vec cell_mask_{nullptr};
    std::vector<char> ghost_cell_active_;

    // Records of D coordinates, value and weight: as added, and as owned
    // after the exchange.
    std::vector<double> local_points_;
    std::vector<double> owned_points_;
    std::uint64_t nb_outside_points_{0};
    std::function<double(const VertexIndices&)> initial_value_;

    Vec solution_{nullptr};
    ConvergenceTest convergence_;
    Summary summary_;
    bool computation_started_{false};
};

template <index_t dimension>
DistributedFDMCurvatureMinimization<dimension>::
    DistributedFDMCurvatureMinimization(
        MPI_Comm communicator,
        const Point<dimension>& origin,
        const std::array<index_t, dimension>& nb_cells,
        const std::array<double, dimension>& cell_lengths,
        const Options& options)
    : impl_{std::make_unique<Impl>(
          communicator, origin, nb_cells, cell_lengths, options)} {}

template <index_t dimension>
DistributedFDMCurvatureMinimization<
    dimension>::~DistributedFDMCurvatureMinimization() = default;

template <index_t dimension>
void DistributedFDMCurvatureMinimization<dimension>::set_inactive_cells(
    const std::function<bool(const CellIndices&)>& is_inactive) {
    impl_->set_inactive_cells(is_inactive);
}

template <index_t dimension>
void DistributedFDMCurvatureMinimization<dimension>::add_data_point(
    const Point<dimension>& point, double value, double weight) {
    impl_->add_data_point(point, value, weight);
}

template <index_t dimension>
void DistributedFDMCurvatureMinimization<dimension>::
    use_scalar_function_preconditioning(
        const std::function<double(const VertexIndices&)>& initial_value) {
    impl_->use_scalar_function_preconditioning(initial_value);
}

template <index_t dimension>
void DistributedFDMCurvatureMinimization<dimension>::compute_scalar_function() {
    impl_->compute_scalar_function();
}

template <index_t dimension>
typename DistributedFDMCurvatureMinimization<dimension>::VertexIndices
DistributedFDMCurvatureMinimization<dimension>::owned_vertices_begin() const {
    return impl_->owned_vertices_begin();
}

template <index_t dimension>
typename DistributedFDMCurvatureMinimization<dimension>::VertexIndices
DistributedFDMCurvatureMinimization<dimension>::owned_vertices_end() const {
    return impl_->owned_vertices_end();
}

template <index_t dimension>
double DistributedFDMCurvatureMinimization<dimension>::node_value(
    const VertexIndices& vertex) const {
    return impl_->node_value(vertex);
}

template <index_t dimension>
std::vector<double>
DistributedFDMCurvatureMinimization<dimension>::gather_node_values() const {
    return impl_->gather_node_values();
}

template <index_t dimension>
const typename DistributedFDMCurvatureMinimization<dimension>::Options&
DistributedFDMCurvatureMinimization<dimension>::options() const {
    return impl_->options();
}

template <index_t dimension>
const typename DistributedFDMCurvatureMinimization<dimension>::Summary&
DistributedFDMCurvatureMinimization<dimension>::summary() const {
    return impl_->summary();
}

template class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimization<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimization<3>;

}  // namespace quarn
