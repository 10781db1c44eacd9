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
#include <absl/types/span.h>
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

// Weight of an enlarged data row relative to the point's own weight, applied both to that row's
// coefficients and to its right-hand side.
constexpr double ENLARGED_DATA_WEIGHT_RATIO = 1. / 3.;
// Used in solve when options_.max_iterations is 0.
constexpr index_t DEFAULT_MAX_ITERATIONS = 500;
// The vertex layout's ghosts reach two vertices out (the normal stencil);
// the cell mask's three cells, what classifying those ghosts needs.
constexpr PetscInt VERTEX_STENCIL_WIDTH = 2;
constexpr PetscInt CELL_STENCIL_WIDTH = 3;

// Turns a nonzero PETSc error code into an OpenQuarnException that names the failing call; code 0
// returns with no effect.
void check_petsc(PetscErrorCode code, const char* call) {
    if (code == 0) {
        return;
    }
    const char* text{nullptr};
    char* specific{nullptr};
    // PetscErrorMessage fills a generic text and possibly a specific one; either may stay null,
    // and the message below handles both cases.
    PetscErrorMessage(code, &text, &specific);
    throw OpenQuarnException{
        "[DistributedFDMCurvatureMinimization] PETSc failed in ", call, ": ",
        text != nullptr ? text : "unknown error",
        specific != nullptr ? absl::StrCat(" (", specific, ")") : ""};
}

// Stringizes the call expression, so the exception text quotes it as written, for example
// "VecSet(solution_, 0.)".
#define QUARN_PETSC(call) check_petsc((call), #call)

// Peak resident set size of this process, taking ru_maxrss as kilobytes and converting it to
// bytes.
std::size_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// One data row of the least-squares system: up to 4 cells x 8 corners,
// merged by vertex (grid coordinates).
template <index_t dimension>
struct DataRow {
    // Inline room for 27 entries, a 3x3x3 vertex block; a row with more vertices spills to the
    // heap. vertices and values are parallel arrays.
    absl::InlinedVector<std::array<std::int64_t, dimension>, 27> vertices;
    absl::InlinedVector<double, 27> values;
    // Right-hand side of the row: weight times value for a point's own row, and a third of that
    // for its enlarged row.
    double rhs{0.};

    void clear() {
        vertices.clear();
        values.clear();
        rhs = 0.;
    }
    // A linear search merges the coefficients of a vertex shared by several cells into one entry,
    // so each vertex appears once per row, in order of first appearance.
    void add(const std::array<std::int64_t, dimension>& vertex, double value) {
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            if (vertices[i] == vertex) {
                values[i] += value;
                return;
            }
        }
        vertices.push_back(vertex);
        values.push_back(value);
    }
};

// Convergence on the energy norm, as the in-house multilevel solve: CG with
// the natural norm reports sqrt(r^T M r), compared with sqrt(c^T M c).
struct ConvergenceTest {
    // Absolute norm at or below which CG stops; solve sets it to tolerance times sqrt(c^T M c).
    double threshold{0.};
    PetscInt max_iterations{0};
    // The first and the latest reported norms, which solve divides by the reference to fill the
    // summary's initial and estimated errors.
    double initial_norm{0.};
    double last_norm{0.};

    // KSP calls this at each iteration with context pointing at the Impl's convergence_. The
    // checks run in order: a non-finite norm diverges, then the threshold converges, then the
    // iteration cap diverges. For example, with a cap of 500 and the norm still above the
    // threshold at iteration 500, the result is KSP_DIVERGED_ITS.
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
        // Returning 0 reports that the callback itself succeeded; the verdict travels through
        // *reason.
        return 0;
    }
};

}  // namespace

template <index_t dimension>
class DistributedFDMCurvatureMinimization<dimension>::Impl {
    static constexpr local_index_t NB_DIRECTIONS =
        internal::nb_derivative_directions<dimension>();
    // 4 corners per cell in 2D, 8 in 3D; corner k sets bit a to step +1 along axis a.
    static constexpr index_t NB_CORNERS = 1u << dimension;
    using Coordinates = std::array<std::int64_t, dimension>;

public:
    // Collective over the communicator: every rank must construct with the same grid and options,
    // because the partition and the DMDA creation must agree across ranks. PETSc must already be
    // initialized, otherwise this throws before any communication.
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
        // The split of the grid over the ranks: ranks per axis, vertex counts per rank along each
        // axis, the multigrid level count and the coarsest size, all reused by the layouts, the
        // point routing and the solver.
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
                // Accumulates direction squared times cell length squared, the squared length of
                // one stencil step along direction d.
                squared_length +=
                    length * (direction[axis] * direction[axis] * length);
            }
            // Inverse squared step length, the factor that turns the second difference into a
            // second derivative. For example, an axis direction with cell length 0.5 gives 0.25,
            // hence 4.
            derivative_contributions_[d] = 1. / squared_length;
        }
        // Wrapped so that a PETSc failure on one rank throws on every rank instead of leaving the
        // others waiting in a collective.
        run_collectively(communicator_, [this] { create_layouts(); });
    }

    // PETSc's destroy functions accept handles that are still null, so objects never created need
    // no special case.
    ~Impl() {
        VecDestroy(&solution_);
        VecDestroy(&cell_mask_);
        DMDestroy(&cell_dm_);
        DMDestroy(&vertex_dm_);
    }

    // Collective. Marks owned, still-active cells for which is_inactive returns true, then, if any
    // rank changed a cell, runs the isolated-cell removal on all ranks. It is refused once a
    // computation has started.
    void set_inactive_cells(
        const std::function<bool(const CellIndices&)>& is_inactive) {
        check_not_computed("set_inactive_cells");
        long nb_new{0};
        run_collectively(communicator_, [&] {
            PetscScalar* mask{nullptr};
            QUARN_PETSC(VecGetArray(cell_mask_, &mask));
            index_t local{0};
            try {
                for_each_owned_cell([&](const CellIndices& cell) {
                    // mask is the rank's part of the global cell vector. The running counter
                    // matches it because for_each_owned_cell visits cells with axis 0 fastest, the
                    // DMDA's own order. Already inactive cells are not passed to is_inactive.
                    if (mask[local] != 0. && is_inactive(cell)) {
                        mask[local] = 0.;
                        ++nb_new;
                    }
                    ++local;
                });
            } catch (...) {
                // Returns the array to the vector before rethrowing, so it is not left checked
                // out; run_collectively then spreads the failure to all ranks.
                VecRestoreArray(cell_mask_, &mask);
                throw;
            }
            QUARN_PETSC(VecRestoreArray(cell_mask_, &mask));
        });
        // Reached on every rank only when no rank failed, since run_collectively throws everywhere
        // otherwise.
        long total{0};
        MPI_Allreduce(&nb_new, &total, 1, MPI_LONG, MPI_SUM, communicator_);
        // When no rank inactivated anything, the mask is unchanged, so the removal rounds are
        // skipped.
        if (total == 0) {
            return;
        }
        run_collectively(communicator_, [this] { remove_isolated_cells(); });
    }

    // Purely local, with no communication; any rank may add any point. It appends a record of D
    // coordinates, then value, then weight. For example, in 2D the point (1.5, 2) with value 3 and
    // weight 1 appends 1.5, 2, 3, 1. exchange_data_points later routes the record.
    void add_data_point(const Point<dimension>& point,
                        double value,
                        double weight) {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            local_points_.push_back(point.value(axis));
        }
        local_points_.push_back(value);
        local_points_.push_back(weight);
    }

    // The function is kept and called in set_initial_values for each owned value node. Setting it
    // also makes solve use a nonzero initial guess.
    void use_scalar_function_preconditioning(
        const std::function<double(const VertexIndices&)>& initial_value) {
        check_not_computed("use_scalar_function_preconditioning");
        initial_value_ = initial_value;
    }

    // Collective and allowed once: exchange the points, check the counts and set the weight,
    // assemble, create the solution, set initial values, then solve. Each duration is the slowest
    // rank's. On failure the temporaries are destroyed, memory and time are still recorded,
    // field_is_computed stays false and the exception is rethrown on every rank.
    void compute_scalar_function() {
        check_not_computed("compute_scalar_function");
        // Set before any step, so even a failed computation blocks a later setup call or a second
        // compute.
        computation_started_ = true;
        const Timer total;
        summary_.field_is_computed = false;
        const Timer distribution;
        run_collectively(communicator_, [this] { exchange_data_points(); });
        // Not wrapped: its throws depend only on globally reduced counts, so all ranks throw
        // alike.
        check_equation_counts();
        summary_.distribution_seconds = slowest(distribution.seconds());
        Mat matrix{nullptr};
        Vec rhs{nullptr};
        KSP ksp{nullptr};
        // Destroys the solver, right-hand side and matrix on both the success and the failure
        // path; handles that are still null are skipped by PETSc.
        const auto release = [&] {
            KSPDestroy(&ksp);
            VecDestroy(&rhs);
            MatDestroy(&matrix);
        };
        try {
            const Timer assembly;
            run_collectively(communicator_, [&] { assemble(matrix, rhs); });
            summary_.assembly_seconds = slowest(assembly.seconds());
            run_collectively(communicator_, [this] {
                QUARN_PETSC(DMCreateGlobalVector(vertex_dm_, &solution_));
                QUARN_PETSC(VecSet(solution_, 0.));
            });
            // The caller's function may throw on some ranks only: a step of
            // its own, with no collective call inside.
            run_collectively(communicator_, [this] { set_initial_values(); });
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

    // Half-open range of the vertices this rank owns, per axis: begin is inclusive, end is
    // exclusive.
    VertexIndices owned_vertices_begin() const { return owned_begin_; }
    VertexIndices owned_vertices_end() const { return owned_end_; }

    // Local, with no communication. It needs a successful compute and a vertex owned by this rank,
    // and throws otherwise. The index runs axis 0 fastest over the owned box, for example begin
    // (4,0), end (8,3) and vertex (5,2) give 1 + 2*4 = 9. Vertices that are not value nodes read
    // NaN.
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

    // Collective: every rank must call it. It reorders the solution from PETSc's rank-by-rank
    // numbering into natural grid order, axis 0 fastest over the whole grid, then gathers it on
    // rank 0. Only rank 0 returns the values; the other ranks return an empty vector.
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
            // Destroy results are not checked, so cleanup cannot throw.
            VecScatterDestroy(&scatter);
            VecDestroy(&gathered);
            VecDestroy(&natural);
        });
        return result;
    }

    const Options& options() const { return options_; }
    const Summary& summary() const { return summary_; }

private:
    // Guards every setup call and compute: once computation_started_ is set, the object refuses
    // further changes.
    void check_not_computed(absl::string_view call) const {
        if (computation_started_) {
            throw OpenQuarnException{
                "[DistributedFDMCurvatureMinimization::", call,
                "] The field has already been computed by this object: build "
                "a new one to compute again."};
        }
    }

    // True only after a compute that finished without throwing.
    void check_computed(absl::string_view call) const {
        if (!summary_.field_is_computed) {
            throw OpenQuarnException{"[DistributedFDMCurvatureMinimization::",
                                     call, "] No field has been computed."};
        }
    }

    // Collective: returns the largest value over all ranks, so every rank must call it at the same
    // step.
    double slowest(double seconds) const {
        double result{0.};
        MPI_Allreduce(&seconds, &result, 1, MPI_DOUBLE, MPI_MAX, communicator_);
        return result;
    }

    // Collective. Gathers each rank's peak resident bytes into the summary, indexed by rank.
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
        // Sized 3 so that the 3D calls get a pointer for every axis; the 2D branch uses only two.
        std::array<std::vector<PetscInt>, 3> vertex_counts;
        std::array<std::vector<PetscInt>, 3> cell_counts;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            for (const auto count : partition_.vertex_counts[axis]) {
                vertex_counts[axis].push_back(static_cast<PetscInt>(count));
            }
            cell_counts[axis] = vertex_counts[axis];
            // The vertices number one more than the cells along each axis, and the extra vertex
            // belongs to the last rank. Cell counts therefore equal vertex counts except the last
            // one, which is one lower. For example, vertex counts {5,5,6} over 15 cells give cell
            // counts {5,5,5}, so each rank owns the cells whose lowest vertex it owns.
            cell_counts[axis].back() -= 1;
        }
        const auto ranks = [&](local_index_t axis) {
            return static_cast<PetscInt>(partition_.nb_ranks_along[axis]);
        };
        const auto size = [&](local_index_t axis) {
            return static_cast<PetscInt>(nb_cells_[axis]);
        };
        if constexpr (dimension == 2) {
            // One degree of freedom per vertex, a box stencil and no periodicity, with the
            // partition's own counts per rank along each axis instead of PETSc's split.
            QUARN_PETSC(DMDACreate2d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DMDA_STENCIL_BOX, size(0) + 1, size(1) + 1, ranks(0), ranks(1),
                1, VERTEX_STENCIL_WIDTH, vertex_counts[0].data(),
                vertex_counts[1].data(), &vertex_dm_));
            QUARN_PETSC(DMDACreate2d(communicator_, DM_BOUNDARY_NONE,
                                     DM_BOUNDARY_NONE, DMDA_STENCIL_BOX,
                                     size(0), size(1), ranks(0), ranks(1), 1,
                                     CELL_STENCIL_WIDTH, cell_counts[0].data(),
                                     cell_counts[1].data(), &cell_dm_));
        } else {
            QUARN_PETSC(DMDACreate3d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DM_BOUNDARY_NONE, DMDA_STENCIL_BOX, size(0) + 1, size(1) + 1,
                size(2) + 1, ranks(0), ranks(1), ranks(2), 1,
                VERTEX_STENCIL_WIDTH, vertex_counts[0].data(),
                vertex_counts[1].data(), vertex_counts[2].data(), &vertex_dm_));
            QUARN_PETSC(DMDACreate3d(
                communicator_, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE,
                DM_BOUNDARY_NONE, DMDA_STENCIL_BOX, size(0), size(1), size(2),
                ranks(0), ranks(1), ranks(2), 1, CELL_STENCIL_WIDTH,
                cell_counts[0].data(), cell_counts[1].data(),
                cell_counts[2].data(), &cell_dm_));
        }
        QUARN_PETSC(DMSetUp(vertex_dm_));
        QUARN_PETSC(DMSetUp(cell_dm_));
        // DMDAGetCorners always writes three axes, so these arrays have three slots even in 2D.
        std::array<PetscInt, 3> start{};
        std::array<PetscInt, 3> extent{};
        QUARN_PETSC(DMDAGetCorners(vertex_dm_, &start[0], &start[1], &start[2],
                                   &extent[0], &extent[1], &extent[2]));
        // The owned vertex range, which also sets the layout of the rank's part of every vertex
        // global vector.
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            owned_begin_[axis] = static_cast<index_t>(start[axis]);
            owned_end_[axis] = static_cast<index_t>(start[axis] + extent[axis]);
        }
        // The ghosted box: owned vertices plus up to the stencil width around them, clipped at the
        // grid border. local_vertex, vertex_flags_ and the assembly shifts index within it.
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
        // The ghosted cell box, the only region where is_cell_active can answer.
        QUARN_PETSC(DMDAGetGhostCorners(cell_dm_, &start[0], &start[1],
                                        &start[2], &extent[0], &extent[1],
                                        &extent[2]));
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            cell_ghost_begin_[axis] = start[axis];
            cell_ghost_extent_[axis] = extent[axis];
        }
        QUARN_PETSC(DMCreateGlobalVector(cell_dm_, &cell_mask_));
        // Every cell starts active.
        QUARN_PETSC(VecSet(cell_mask_, 1.));
        // Fills ghost_cell_active_ for the first time, so classification works before any cell is
        // inactivated.
        refresh_ghost_cells();
    }

    // Visits the owned cells with axis 0 fastest, the order of the rank's part of the cell global
    // vector, so a counter incremented once per visit indexes that vector's local array.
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

    // Same order over owned vertices. The counter it drives indexes solution_, the right-hand side
    // and owned_index alike.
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
        // Collective through DMGlobalToLocal. The result is kept as one flag per cell of the
        // ghosted box, axis 0 fastest.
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
        // Each round refreshes the ghosts first, so the inactivations of the previous round, on
        // any rank, are seen by neighbouring ranks.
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
                            // Corner bits select +1 steps per axis; for example, corner 5 in 3D is
                            // offset (1,0,1).
                            vertex[axis] += (corner >> axis) & 1u;
                        }
                        if (is_computation_node(vertex)) {
                            has_computation_corner = true;
                            break;
                        }
                    }
                    if (!has_computation_corner) {
                        // Indices are only collected here and applied after the sweep, so every
                        // decision in a round uses the mask as it stood at the round's start.
                        isolated.push_back(local);
                    }
                }
                ++local;
            });
            long nb_isolated = static_cast<long>(isolated.size());
            long total{0};
            MPI_Allreduce(&nb_isolated, &total, 1, MPI_LONG, MPI_SUM,
                          communicator_);
            // The global sum is the same on every rank, so all ranks leave the loop in the same
            // round.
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
        // Out-of-grid cells return false before the index is computed. Inside, the cell must lie
        // within the ghosted cell box, which is asserted, and it is indexed axis 0 fastest.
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

    // Vertex indices run from 0 to nb_cells inclusive along each axis, one more than the cells.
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
        // The cells that touch a vertex are the vertex minus the bits of k; for example, in 2D
        // vertex (3,4) checks cells (3,4), (2,4), (3,3) and (2,3).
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
        // Vertices on the grid border are never computation nodes, whatever the mask says.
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

    // Rank number of the cell's owner, combining per-axis owners with axis 0 fastest, the same
    // numbering exchange_data_points uses.
    index_t owner_rank(const CellIndices& cell) const {
        index_t rank{0};
        index_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            rank += partition_.owner_along(axis, cell[axis]) * stride;
            stride *= partition_.nb_ranks_along[axis];
        }
        return rank;
    }

    // Sends every data point to the ranks whose rows its data rows touch:
    // the rows reach one vertex below and two above the first cell that
    // contains the point (the lowest, as Grid::cells orders them). The rank
    // owning that cell counts the point's rows; points outside the grid
    // stay where they are and are counted as skipped.
    void exchange_data_points() {
        constexpr std::size_t STRIDE = dimension + 2;
        const auto nb_local = local_points_.size() / STRIDE;
        std::vector<std::vector<double>> outgoing(
            static_cast<std::size_t>(nb_ranks_));
        std::uint64_t nb_outside{0};
        // Records are STRIDE doubles each; a trailing partial record is ignored by the division.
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
            // Only the first cell decides routing and counting, so each point has exactly one
            // primary rank.
            const auto& cell = cells.front();
            std::array<index_t, dimension> low_rank;
            std::array<index_t, dimension> high_rank;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                // Owner of the cell below (clamped at 0) and of index cell + 2 (clamped at
                // nb_cells) along each axis. For example, cell 7 on an axis split into cells 0 to
                // 7 and 8 to 15 asks for the owners of 6 and 9, which are the two ranks, so the
                // point goes to both.
                low_rank[axis] = partition_.owner_along(
                    axis, cell[axis] == 0 ? 0 : cell[axis] - 1);
                high_rank[axis] = partition_.owner_along(
                    axis, std::min(cell[axis] + 2, nb_cells_[axis]));
            }
            std::array<index_t, dimension> r = low_rank;
            // Odometer over the box of ranks from low to high: axis 0 counts up and carries into
            // the next axis when it reaches high. For example, low (0,1) and high (1,2) visit
            // (0,1), (1,1), (0,2) and (1,2) before the last carry breaks out.
            for (;;) {
                index_t rank{0};
                index_t stride{1};
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    rank += r[axis] * stride;
                    stride *= partition_.nb_ranks_along[axis];
                }
                auto& buffer = outgoing[rank];
                buffer.insert(buffer.end(), record, record + STRIDE);
                local_index_t axis{0};
                while (axis < dimension && r[axis] == high_rank[axis]) {
                    r[axis] = low_rank[axis];
                    ++axis;
                }
                if (axis == dimension) {
                    break;
                }
                ++r[axis];
            }
        }
        std::vector<int> send_counts(static_cast<std::size_t>(nb_ranks_));
        std::vector<int> send_offsets(static_cast<std::size_t>(nb_ranks_));
        std::vector<double> send;
        // Outgoing buffers are packed contiguously in rank order; counts and offsets are in
        // doubles, as MPI_Alltoallv expects.
        for (int r = 0; r < nb_ranks_; ++r) {
            send_offsets[r] = static_cast<int>(send.size());
            send_counts[r] = static_cast<int>(outgoing[r].size());
            send.insert(send.end(), outgoing[r].begin(), outgoing[r].end());
        }
        outgoing.clear();
        std::vector<int> receive_counts(static_cast<std::size_t>(nb_ranks_));
        // Counts go first so that each rank can size owned_points_ before receiving the records
        // themselves.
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
        // nb_local counts each point once, on the rank where it was added, points outside the grid
        // included; the outside points are also totalled separately for the skipped count.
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
        // Only owned vertices are counted, so each vertex counts once over all ranks; the
        // classification reads the ghost mask from the latest refresh.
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
        // There must be at least as many equations as value nodes. For example, 10 data points and
        // 40 curvature equations pass for up to 50 value nodes.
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
        // The curvature weight grows with the sqrt of cell_size and with smoothing_strength; the
        // ratio uses integer division, so 250 curvature equations over 100 data points give 2.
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

    // Bit flags stored in vertex_flags_; IS_COMPUTATION is only set together with IS_VALUE.
    static constexpr char IS_VALUE = 1;
    static constexpr char IS_COMPUTATION = 2;
    // Size of the 5^D box within two vertices of a centre: 25 in 2D, 125 in 3D.
    static constexpr std::size_t NB_OFFSETS = dimension == 2 ? 25 : 125;

    // Value and computation flags of the rank's ghosted vertices, from the
    // ghosted cell mask (one layer wider than the vertices).
    void classify_vertices() {
        std::size_t nb_vertices{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            nb_vertices *= static_cast<std::size_t>(vertex_ghost_extent_[axis]);
        }
        // One flag byte per ghosted vertex, axis 0 fastest, the same numbering as local_vertex.
        vertex_flags_.assign(nb_vertices, 0);
        for (std::size_t local = 0; local < nb_vertices; ++local) {
            Coordinates vertex;
            auto rest = local;
            // Decodes the local index back into grid coordinates. For example, ghost begin (2,0),
            // extent (6,5) and local 13 give 13 % 6 = 1 and 2 % 5 = 2, so vertex (3,2).
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                const auto extent =
                    static_cast<std::size_t>(vertex_ghost_extent_[axis]);
                vertex[axis] = vertex_ghost_begin_[axis] +
                               static_cast<std::int64_t>(rest % extent);
                rest /= extent;
            }
            char flags{0};
            if (is_value_node(vertex)) {
                flags |= IS_VALUE;
                if (is_computation_node(vertex)) {
                    flags |= IS_COMPUTATION;
                }
            }
            vertex_flags_[local] = flags;
        }
    }

    // True when the vertex lies within the half-open owned range on every axis.
    bool is_owned(const Coordinates& vertex) const {
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            if (vertex[axis] < static_cast<std::int64_t>(owned_begin_[axis]) ||
                vertex[axis] >= static_cast<std::int64_t>(owned_end_[axis])) {
                return false;
            }
        }
        return true;
    }

    // Requires the vertex in the ghosted vertex box, which local_vertex asserts.
    char vertex_flags(const Coordinates& vertex) const {
        return vertex_flags_[static_cast<std::size_t>(local_vertex(vertex))];
    }

    // Whether a curvature row along the direction is centred at the vertex:
    // every direction at a computation node, the directions whose stencil
    // ends are value nodes at the other value nodes. The vertex is within
    // one step of the rank's vertices, its stencil ends within two.
    bool has_curvature_row(const Coordinates& vertex, local_index_t d) const {
        // Row centres one step away from a vertex can fall off the grid; such rows do not exist.
        if (!is_inside_grid(vertex)) {
            return false;
        }
        const auto flags = vertex_flags(vertex);
        if ((flags & IS_VALUE) == 0) {
            return false;
        }
        if ((flags & IS_COMPUTATION) != 0) {
            return true;
        }
        const auto& direction = internal::derivative_direction<dimension>(d);
        auto low = vertex;
        auto high = vertex;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            low[axis] -= direction[axis];
            high[axis] += direction[axis];
        }
        // For example, direction (1,0) at value node (4,4) needs (3,4) and (5,4) inside the grid
        // and flagged as value nodes.
        return is_inside_grid(low) && is_inside_grid(high) &&
               (vertex_flags(low) & IS_VALUE) != 0 &&
               (vertex_flags(high) & IS_VALUE) != 0;
    }

    // Index in the owned box, axis 0 fastest, equal to the counter for_each_owned_vertex drives.
    std::size_t owned_index(const Coordinates& vertex) const {
        std::size_t local{0};
        std::size_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            local +=
                static_cast<std::size_t>(vertex[axis] - owned_begin_[axis]) *
                stride;
            stride *= owned_end_[axis] - owned_begin_[axis];
        }
        return local;
    }

    // The data rows and enlarged data rows of the received points that
    // touch this rank's vertices; counts {data rows, skipped points} over
    // the points whose first cell this rank owns.
    std::array<std::uint64_t, 2> build_data_rows() {
        std::array<std::uint64_t, 2> counts{};
        constexpr std::size_t STRIDE = dimension + 2;
        absl::InlinedVector<CellIndices, NB_CORNERS> active_cells;
        DataRow<dimension> row;
        // Counting happens before the ownership test, so each point's rows count once globally, on
        // its primary rank. The row is stored only if it touches an owned vertex, because only
        // owned normal rows use it. Each call copies the row as it stands.
        const auto keep = [&](bool is_primary) {
            if (is_primary) {
                ++counts[0];
            }
            for (const auto& vertex : row.vertices) {
                if (is_owned(vertex)) {
                    data_rows_.push_back(row);
                    return;
                }
            }
        };
        for (std::size_t p = 0; p < owned_points_.size() / STRIDE; ++p) {
            const double* record = &owned_points_[p * STRIDE];
            Point<dimension> position;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                position.set_value(axis, record[axis]);
            }
            const double value = record[dimension];
            const double weight = record[dimension + 1];
            // Only points inside the grid were sent, so cells is not empty and front() is valid.
            const auto cells = grid_.cells(position);
            const bool is_primary =
                owner_rank(cells.front()) == static_cast<index_t>(rank_);
            active_cells.clear();
            for (const auto& cell : cells) {
                if (is_cell_active(to_coordinates(cell))) {
                    active_cells.push_back(cell);
                }
            }
            if (active_cells.empty()) {
                if (is_primary) {
                    Logger::log_trace(
                        "[FDMCurvatureMinimization::Constraints] Constraint "
                        "data point ",
                        position.string(),
                        " is not in an active cell of the grid.");
                    ++counts[1];
                }
                continue;
            }
            const auto point =
                grid_.grid_coordinate_system().coordinates(position);
            row.clear();
            // The weight is split evenly over the active cells containing the point; for example,
            // a point on a face between two active cells gives each cell half. A vertex shared by
            // those cells sums both contributions through row.add.
            const double share =
                weight / static_cast<double>(active_cells.size());
            for (const auto& cell : active_cells) {
                for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
                    row.add(
                        to_coordinates(grid_.cell_vertex_indices(cell, corner)),
                        shape_function_value<dimension>(cell, corner, point) *
                            share);
                }
            }
            row.rhs = weight * value;
            keep(is_primary);
            // add_enlarged_data_row clears and refills row, so the primary row must already be
            // kept before this call.
            if (add_enlarged_data_row(position, point, weight, row)) {
                row.rhs = value * (weight * ENLARGED_DATA_WEIGHT_RATIO);
                keep(is_primary);
            }
        }
        // Points are consumed here, and their memory is released before the matrix is built.
        owned_points_.clear();
        owned_points_.shrink_to_fit();
        return counts;
    }

    // The interpolation over the 2x2(x2) cells around the vertex nearest to
    // the point, at a third of the weight; false where that block is not
    // complete and active.
    bool add_enlarged_data_row(const Point<dimension>& position,
                               const Point<dimension>& point,
                               double weight,
                               DataRow<dimension>& row) const {
        const auto vertex = grid_.closest_vertex(position);
        const auto cells = grid_.cells_around(vertex);
        // Anything but a full block of 2^D cells gives no enlarged row.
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
            // Maps the grid coordinate from the span vertex - 1 to vertex + 1 onto 0 to 1. For
            // example, vertex 4 and point 4.5 give (0.5 + 1) * 0.5 = 0.75; points beyond the span
            // are clamped.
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
                // Interpolation over the block two cells wide: the origin-side corner sits at
                // vertex - 1 with weight 1 - t, the other at vertex + 1 with weight t, multiplied
                // over the axes.
                if (local_cell_node_is_on_axis_origin(corner, axis)) {
                    enlarged_corner[axis] -= 1;
                    shape *= 1. - local[axis];
                } else {
                    enlarged_corner[axis] += 1;
                    shape *= local[axis];
                }
            }
            row.add(enlarged_corner, scaled * shape);
        }
        return true;
    }

    // One row of the normal matrix A^T A and its right-hand side A^T b, at
    // an owned value node: every row of A through the vertex adds its
    // coefficient there times its coefficients. Entries are kept by their
    // offset in the 5^D box around the vertex (rows span at most 3 vertices
    // per axis).
    struct NormalRow {
        // Dense values over the box, with offsets listing the touched slots, so clear() resets
        // only what was written instead of all 5^D entries.
        std::array<double, NB_OFFSETS> values{};
        std::array<char, NB_OFFSETS> is_set{};
        absl::InlinedVector<std::size_t, NB_OFFSETS> offsets;
        double rhs{0.};

        void clear() {
            for (const auto offset : offsets) {
                values[offset] = 0.;
                is_set[offset] = 0;
            }
            offsets.clear();
            rhs = 0.;
        }
        // is_set marks the first touch, so offsets holds each slot once even when several rows add
        // to it.
        void add(std::size_t offset, double value) {
            if (is_set[offset] == 0) {
                is_set[offset] = 1;
                offsets.push_back(offset);
            }
            values[offset] += value;
        }
    };

    // Each axis difference, from -2 to 2, shifted to 0 to 4 and combined in base 5 with axis 0
    // fastest. For example, in 2D the offset (+1,-2) gives 3 + 0 * 5 = 3, and the centre itself
    // gives 12. Differences beyond two vertices would not fit.
    static std::size_t box_offset(const Coordinates& vertex,
                                  const Coordinates& centre) {
        std::size_t offset{0};
        std::size_t stride{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            offset +=
                static_cast<std::size_t>(vertex[axis] - centre[axis] + 2) *
                stride;
            stride *= 5;
        }
        return offset;
    }

    // Inverse of box_offset for the same centre.
    static Coordinates from_box_offset(std::size_t offset,
                                       const Coordinates& centre) {
        Coordinates vertex;
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            vertex[axis] =
                centre[axis] + static_cast<std::int64_t>(offset % 5) - 2;
            offset /= 5;
        }
        return vertex;
    }

    void build_normal_row(const Coordinates& centre,
                          absl::Span<const index_t> data_rows,
                          NormalRow& normal) const {
        static constexpr double STENCIL[3] = {1., -2., 1.};
        normal.clear();
        // The diagonal slot is always created, even when no row adds to it, so every value-node
        // row has a diagonal entry.
        normal.add(box_offset(centre, centre), 0.);
        for (local_index_t d = 0; d < NB_DIRECTIONS; ++d) {
            const auto& direction =
                internal::derivative_direction<dimension>(d);
            // scale multiplies both stencil factors, so each product carries the node weight and
            // the inverse squared step twice.
            const double scale = node_weight_ * derivative_contributions_[d];
            // The vertex is end s of the rows centred at centre - (s - 1) d.
            for (int s = 0; s < 3; ++s) {
                auto row_centre = centre;
                for (local_index_t axis = 0; axis < dimension; ++axis) {
                    // For example, with direction (1,0), s = 0 gives the row centred at centre +
                    // d, whose low end is centre with coefficient 1; s = 1 is the row centred
                    // here, with coefficient -2.
                    row_centre[axis] -= (s - 1) * direction[axis];
                }
                if (!has_curvature_row(row_centre, d)) {
                    continue;
                }
                const double coefficient = STENCIL[s] * scale;
                for (int t = 0; t < 3; ++t) {
                    auto node = row_centre;
                    for (local_index_t axis = 0; axis < dimension; ++axis) {
                        node[axis] += (t - 1) * direction[axis];
                    }
                    // Every stencil node lies within two steps of centre, the box's reach, because
                    // the row centre is at most one step away.
                    normal.add(box_offset(node, centre),
                               coefficient * (STENCIL[t] * scale));
                }
            }
        }
        for (const auto id : data_rows) {
            const auto& row = data_rows_[id];
            double coefficient{0.};
            for (std::size_t k = 0; k < row.vertices.size(); ++k) {
                // Row vertices are merged, so at most one entry matches centre; the rows passed in
                // are those that touch centre.
                if (row.vertices[k] == centre) {
                    coefficient = row.values[k];
                }
            }
            for (std::size_t k = 0; k < row.vertices.size(); ++k) {
                normal.add(box_offset(row.vertices[k], centre),
                           coefficient * row.values[k]);
            }
            // The data row contributes its centre coefficient times its right-hand side to A^T b.
            normal.rhs += coefficient * row.rhs;
        }
    }

    // Each rank builds the full rows of the normal matrix at the vertices it
    // owns from the curvature rows and data rows through them, so that no
    // entry crosses ranks: once to count the entries for an exact
    // preallocation, once to insert them.
    void assemble(Mat& matrix, Vec& rhs) {
        // The flags come from the ghost mask, which is final at this point, and has_curvature_row
        // reads them.
        classify_vertices();
        const auto data_counts = build_data_rows();
        std::size_t nb_rows{1};
        for (local_index_t axis = 0; axis < dimension; ++axis) {
            nb_rows *= owned_end_[axis] - owned_begin_[axis];
        }
        // Data rows by the owned vertices they touch.
        std::vector<std::pair<std::size_t, index_t>> touches;
        // Pairs of an owned vertex index and a row id, sorted and then packed into a compressed
        // list, so each owned vertex finds its data rows in ascending id order.
        for (index_t id = 0; id < data_rows_.size(); ++id) {
            for (const auto& vertex : data_rows_[id].vertices) {
                if (is_owned(vertex)) {
                    touches.emplace_back(owned_index(vertex), id);
                }
            }
        }
        std::sort(touches.begin(), touches.end());
        std::vector<index_t> row_ids(touches.size());
        std::vector<std::size_t> first_touch(nb_rows + 1, 0);
        for (std::size_t k = 0; k < touches.size(); ++k) {
            row_ids[k] = touches[k].second;
            // Counting then prefix sums. For example, touches at owned vertices 0, 0 and 2 out of
            // 3 count to {0,2,0,1}, then sum to {0,2,2,3}: vertex 0 has rows 0 to 1, vertex 1 none
            // and vertex 2 row 2.
            ++first_touch[touches[k].first + 1];
        }
        touches.clear();
        touches.shrink_to_fit();
        for (std::size_t r = 0; r < nb_rows; ++r) {
            first_touch[r + 1] += first_touch[r];
        }
        const auto data_rows_at = [&](std::size_t owned) {
            return absl::MakeConstSpan(
                row_ids.data() + first_touch[owned],
                first_touch[owned + 1] - first_touch[owned]);
        };

        // Pass 1: entries in the rank's own columns and in others', the
        // curvature rows centred here, and the mean diagonal.
        std::vector<PetscInt> diagonal_counts(nb_rows, 1);
        std::vector<PetscInt> off_diagonal_counts(nb_rows, 0);
        NormalRow normal;
        double diagonal_sums[2] = {0., 0.};
        std::uint64_t nb_curvature_rows{0};
        std::size_t owned{0};
        for_each_owned_vertex([&](const VertexIndices& vertex) {
            const auto centre = to_coordinates(vertex);
            if ((vertex_flags(centre) & IS_VALUE) != 0) {
                for (local_index_t d = 0; d < NB_DIRECTIONS; ++d) {
                    nb_curvature_rows += has_curvature_row(centre, d) ? 1 : 0;
                }
                build_normal_row(centre, data_rows_at(owned), normal);
                PetscInt inside{0};
                for (const auto offset : normal.offsets) {
                    // The matrix's local rows and columns follow the DMDA ownership, so owned
                    // columns count toward the diagonal block and the rest toward the off-diagonal
                    // block. This gives an exact preallocation, since pass 2 builds the same rows.
                    inside += is_owned(from_box_offset(offset, centre)) ? 1 : 0;
                }
                diagonal_counts[owned] = inside;
                off_diagonal_counts[owned] =
                    static_cast<PetscInt>(normal.offsets.size()) - inside;
                // Valid lookup, because build_normal_row always sets the diagonal slot.
                diagonal_sums[0] += normal.values[box_offset(centre, centre)];
                diagonal_sums[1] += 1.;
            }
            ++owned;
        });
        double totals[2] = {0., 0.};
        MPI_Allreduce(diagonal_sums, totals, 2, MPI_DOUBLE, MPI_SUM,
                      communicator_);
        // Vertices that are not value nodes get an identity row scaled to
        // the mean diagonal, so that the smoothers and coarse operators see
        // them on the scale of the others; their value stays 0.
        const double dead_diagonal =
            totals[1] > 0. ? totals[0] / totals[1] : 1.;

        const auto nb_local = static_cast<PetscInt>(nb_rows);
        QUARN_PETSC(MatCreate(communicator_, &matrix));
        QUARN_PETSC(MatSetSizes(matrix, nb_local, nb_local, PETSC_DETERMINE,
                                PETSC_DETERMINE));
        QUARN_PETSC(MatSetType(matrix, MATAIJ));
        // MATAIJ becomes sequential on one rank and MPI-distributed on several; PETSc applies only
        // the preallocation call matching the actual type.
        QUARN_PETSC(
            MatSeqAIJSetPreallocation(matrix, 0, diagonal_counts.data()));
        QUARN_PETSC(MatMPIAIJSetPreallocation(matrix, 0, diagonal_counts.data(),
                                              0, off_diagonal_counts.data()));
        diagonal_counts = {};
        off_diagonal_counts = {};
        // Every row set below is owned by the setting rank, so assembly can skip the exchange of
        // off-process entries.
        QUARN_PETSC(MatSetOption(matrix, MAT_NO_OFF_PROC_ENTRIES, PETSC_TRUE));
        QUARN_PETSC(MatSetOption(matrix, MAT_SYMMETRIC, PETSC_TRUE));
        QUARN_PETSC(DMCreateGlobalVector(vertex_dm_, &rhs));
        ISLocalToGlobalMapping mapping{nullptr};
        QUARN_PETSC(DMGetLocalToGlobalMapping(vertex_dm_, &mapping));
        const PetscInt* global_indices{nullptr};
        // Maps the ghosted local vertex numbering to PETSc's global row and column numbers.
        QUARN_PETSC(ISLocalToGlobalMappingGetIndices(mapping, &global_indices));
        PetscScalar* rhs_values{nullptr};
        QUARN_PETSC(VecGetArray(rhs, &rhs_values));

        // Pass 2: the entries.
        std::array<PetscInt, NB_OFFSETS> offset_shifts;
        // Turns each box offset into a shift in the ghosted local numbering. For example, in 2D
        // with ghost extent 10 along axis 0, offset 13 is (+1,0), a shift of 1, and offset 7 is
        // (0,-1), a shift of -10.
        for (std::size_t offset = 0; offset < NB_OFFSETS; ++offset) {
            PetscInt shift{0};
            PetscInt stride{1};
            auto rest = offset;
            for (local_index_t axis = 0; axis < dimension; ++axis) {
                shift += (static_cast<PetscInt>(rest % 5) - 2) * stride;
                stride *= vertex_ghost_extent_[axis];
                rest /= 5;
            }
            offset_shifts[offset] = shift;
        }
        std::vector<PetscInt> columns;
        std::vector<double> values;
        owned = 0;
        for_each_owned_vertex([&](const VertexIndices& vertex) {
            const auto centre = to_coordinates(vertex);
            const auto row = global_indices[local_vertex(centre)];
            // Dead rows keep a zero right-hand side, so with their scaled identity row they solve
            // to 0.
            rhs_values[owned] = 0.;
            if ((vertex_flags(centre) & IS_VALUE) == 0) {
                QUARN_PETSC(MatSetValues(matrix, 1, &row, 1, &row,
                                         &dead_diagonal, INSERT_VALUES));
                ++owned;
                return;
            }
            build_normal_row(centre, data_rows_at(owned), normal);
            // Box offsets in increasing order are columns in increasing
            // order within each rank's block.
            columns.clear();
            values.clear();
            const auto local = local_vertex(centre);
            for (std::size_t offset = 0; offset < NB_OFFSETS; ++offset) {
                if (normal.is_set[offset] != 0) {
                    // local + shift must stay inside the ghosted box, which the stencil width of 2
                    // provides for offsets within two vertices.
                    columns.push_back(
                        global_indices[local + offset_shifts[offset]]);
                    values.push_back(normal.values[offset]);
                }
            }
            QUARN_PETSC(MatSetValues(
                matrix, 1, &row, static_cast<PetscInt>(columns.size()),
                columns.data(), values.data(), INSERT_VALUES));
            rhs_values[owned] = normal.rhs;
            ++owned;
        });
        QUARN_PETSC(VecRestoreArray(rhs, &rhs_values));
        QUARN_PETSC(
            ISLocalToGlobalMappingRestoreIndices(mapping, &global_indices));
        QUARN_PETSC(MatAssemblyBegin(matrix, MAT_FINAL_ASSEMBLY));
        QUARN_PETSC(MatAssemblyEnd(matrix, MAT_FINAL_ASSEMBLY));
        // The data rows are consumed by assembly and released with it.
        data_rows_.clear();
        data_rows_.shrink_to_fit();

        std::uint64_t local_rows[3] = {nb_curvature_rows, data_counts[0],
                                       data_counts[1]};
        std::uint64_t totals_rows[3] = {0, 0, 0};
        MPI_Allreduce(local_rows, totals_rows, 3, MPI_UINT64_T, MPI_SUM,
                      communicator_);
        summary_.nb_curvature_rows = totals_rows[0];
        summary_.nb_data_rows = totals_rows[1];
        // Skipped points are those in no active cell, counted on their primary rank, plus those
        // outside the grid.
        summary_.nb_skipped_data_points = totals_rows[2] + nb_outside_points_;
        Logger::log_debug("[DistributedFDMCurvatureMinimization] Assembly of ",
                          totals_rows[0] + totals_rows[1], " rows on ",
                          nb_ranks_, " ranks");
    }

    // No collective calls inside, so a throw from the caller's function on some ranks leaves no
    // rank blocked; run_collectively then spreads it. Only value nodes get a value; the rest keep
    // the 0 set before.
    void set_initial_values() {
        if (!initial_value_) {
            return;
        }
        PetscScalar* values{nullptr};
        QUARN_PETSC(VecGetArray(solution_, &values));
        PetscInt owned{0};
        try {
            for_each_owned_vertex([&](const VertexIndices& vertex) {
                if (is_value_node(to_coordinates(vertex))) {
                    values[owned] = initial_value_(vertex);
                }
                ++owned;
            });
        } catch (...) {
            VecRestoreArray(solution_, &values);
            throw;
        }
        QUARN_PETSC(VecRestoreArray(solution_, &values));
    }

    // CG on the normal equations with a Galerkin V-cycle over the vertex
    // layout's coarsenings (Chebyshev smoothing with Jacobi, PETSc's
    // defaults otherwise; PETSC_OPTIONS with the prefix quarn_ overrides).
    void solve(Mat matrix, Vec rhs, KSP& ksp) {
        const Timer setup;
        QUARN_PETSC(KSPCreate(communicator_, &ksp));
        QUARN_PETSC(KSPSetOptionsPrefix(ksp, "quarn_"));
        QUARN_PETSC(KSPSetType(ksp, KSPCG));
        // With the natural norm, CG reports sqrt(r^T B r) for the preconditioner B; the reference
        // computed after set-up uses the same preconditioner, so the ratio is consistent.
        QUARN_PETSC(KSPSetNormType(ksp, KSP_NORM_NATURAL));
        QUARN_PETSC(KSPSetOperators(ksp, matrix, matrix));
        QUARN_PETSC(KSPSetDM(ksp, vertex_dm_));
        // The DM supplies only the grid hierarchy for multigrid; the operators and right-hand side
        // come from KSPSetOperators and KSPSolve, not from the DM.
        QUARN_PETSC(KSPSetDMActive(ksp, PETSC_FALSE));
        PC pc{nullptr};
        QUARN_PETSC(KSPGetPC(ksp, &pc));
        QUARN_PETSC(PCSetType(pc, PCMG));
        QUARN_PETSC(PCMGSetLevels(
            pc, static_cast<PetscInt>(partition_.nb_levels), nullptr));
        // Coarse operators are formed as Galerkin products P^T A P from the fine matrix, for both
        // the operator and the preconditioning matrix.
        QUARN_PETSC(PCMGSetGalerkin(pc, PC_MG_GALERKIN_BOTH));
        // Level 0 is the coarsest and keeps PETSc's default coarse solver; only levels 1 and up
        // get Chebyshev with Jacobi.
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
        // PETSc's own cap is one above ours, so ConvergenceTest reports the cap with
        // KSP_DIVERGED_ITS before PETSc would stop.
        QUARN_PETSC(
            KSPSetTolerances(ksp, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT,
                             static_cast<PetscInt>(max_iterations) + 1));
        QUARN_PETSC(KSPSetConvergenceTest(ksp, &ConvergenceTest::test,
                                          &convergence_, nullptr));
        QUARN_PETSC(KSPSetInitialGuessNonzero(
            ksp, initial_value_ ? PETSC_TRUE : PETSC_FALSE));
        // The Galerkin products use PETSc's default PtAP. Over several
        // ranks, PETSC_OPTIONS=-matptap_via allatonce lowers the set-up
        // memory (64^3 on 2 ranks: +83 MB per rank instead of +200 MB) at
        // 3 to 7 times the set-up time, measured.
        QUARN_PETSC(KSPSetFromOptions(ksp));
        QUARN_PETSC(KSPSetUp(ksp));
        // sqrt(c^T M c), the scale of the stopping rule.
        Vec preconditioned{nullptr};
        QUARN_PETSC(VecDuplicate(rhs, &preconditioned));
        // Needs the preconditioner built by KSPSetUp; r is the right-hand side, so rhs_energy is
        // c^T M c.
        QUARN_PETSC(PCApply(pc, rhs, preconditioned));
        PetscScalar rhs_energy{0.};
        QUARN_PETSC(VecDot(rhs, preconditioned, &rhs_energy));
        VecDestroy(&preconditioned);
        summary_.setup_seconds = slowest(setup.seconds());
        // Clamps a slightly negative rounding result to 0 before the square root.
        const double reference = std::sqrt(std::max(rhs_energy, 0.));
        const Timer solve_timer;
        if (reference == 0.) {
            // No data to fit: the field is 0, as the in-house solves give.
            QUARN_PETSC(VecSet(solution_, 0.));
            summary_.nb_iterations = 0;
            summary_.estimated_error = 0.;
            summary_.initial_error = 0.;
        } else {
            // For example, tolerance 1e-6 and reference 200 give a threshold of 2e-4.
            convergence_.threshold = options_.tolerance * reference;
            QUARN_PETSC(KSPSolve(ksp, rhs, solution_));
            PetscInt iterations{0};
            KSPConvergedReason reason{KSP_CONVERGED_ITERATING};
            QUARN_PETSC(KSPGetIterationNumber(ksp, &iterations));
            QUARN_PETSC(KSPGetConvergedReason(ksp, &reason));
            summary_.nb_iterations = static_cast<index_t>(iterations);
            summary_.estimated_error = convergence_.last_norm / reference;
            summary_.initial_error = convergence_.initial_norm / reference;
            // Negative reasons mean divergence; the summary already holds the iterations and
            // errors when this throws.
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
            // Written after the solve, so the dead rows' 0 never feeds CG, yet node_value and
            // gather_node_values return NaN for these vertices.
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
    // Used to locate points in cells, to find closest vertices and shape functions, and for
    // cell_size in the weight.
    LightRegularGrid<dimension> grid_;
    std::array<index_t, dimension> nb_cells_;
    Options options_;
    internal::GridPartition<dimension> partition_;
    // Inverse squared step per derivative direction, set in the constructor and read when building
    // curvature rows.
    std::array<double, NB_DIRECTIONS> derivative_contributions_{};
    // Set in check_equation_counts before assembly reads it.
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
    // Active flag per cell of the ghosted cell box, axis 0 fastest; rebuilt by each
    // refresh_ghost_cells.
    std::vector<char> ghost_cell_active_;

    // Records of D coordinates, value and weight: as added, and as owned
    // after the exchange.
    std::vector<double> local_points_;
    std::vector<double> owned_points_;
    std::vector<DataRow<dimension>> data_rows_;
    // Flags per ghosted vertex, rebuilt by classify_vertices at assembly.
    std::vector<char> vertex_flags_;
    std::uint64_t nb_outside_points_{0};
    // Empty unless use_scalar_function_preconditioning was called; its presence also picks a
    // nonzero initial guess.
    std::function<double(const VertexIndices&)> initial_value_;

    Vec solution_{nullptr};
    // Its address is passed to KSP as the convergence context, so it must outlive the solver,
    // which compute_scalar_function destroys first.
    ConvergenceTest convergence_;
    Summary summary_;
    bool computation_started_{false};
};

// The constructor is collective through Impl, so every rank of the communicator must call it.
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

// Only dimensions 2 and 3 are instantiated; the code treats any dimension other than 2 through its
// 3D branches.
template class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimization<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_PETSC_API
    DistributedFDMCurvatureMinimization<3>;

}  // namespace quarn
