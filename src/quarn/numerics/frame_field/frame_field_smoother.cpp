// SPDX-License-Identifier: MIT
// Frame-field smoothing: constraints to alignments, the least-squares system
// of harmonic coefficients, its initial guess, and the projection to frames.
#include "quarn/numerics/frame_field/frame_field_smoother.hpp"

#include <algorithm>
#include <cmath>

#include <absl/strings/str_cat.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/nn_search.hpp>
#include <quarn/mesh/algorithm/solid_gradient.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>
#include <quarn/numerics/frame_field/internal/line_tangent.hpp>

namespace quarn {
namespace {

using internal::Alignment;
using internal::Harmonic;
using internal::NB_HARMONIC_COEFFICIENTS;

// The line's tangent at v; a vertex whose neighbours coincide has none,
// which is the division error that callers match, followed by the vertex.
Vector<3> line_tangent(const Line3D& line, index_t v) {
    double length{0.};
    // The length written through the pointer is only read by the error message below; a null
    // result means the tangent could not be normalised.
    const auto tangent = internal::line_tangent(line, v, &length);
    if (!tangent) {
        throw OpenQuarnException{
            "[Point::operator/] Cannot divide Point by something close to "
            "zero (FrameFieldSmoother::smooth_frame_field: the tangent of "
            "vertex ",
            v,
            " of ",
            line.component_id().string(),
            " has length ",
            length,
            ")"};
    }
    return *tangent;
}

// The smoothed gradient of one block, computed before anything is written.
struct BlockGradient {
    // The block's gradient attribute, which is only written in the second pass of
    // add_gradient_constraint.
    std::shared_ptr<VariableAttribute<Vector<3>>> attribute;
    // One smoothed gradient per vertex of the block's mesh, indexed like the mesh vertices.
    std::vector<Vector<3>> smoothed;
};

// Share of each vertex's own gradient in the blend; the rest goes to the inverse-distance mean of
// its neighbours.
constexpr double GRADIENT_BLENDING = 0.5;
// Neighbours nearer than this are skipped so that 1 / distance stays finite.
constexpr double GRADIENT_NEIGHBOR_MIN_DISTANCE = 1e-6;

// One pass that reads only the input gradient, so the result does not depend on vertex order.
// Example: own (1,0,0), neighbours (0,1,0) at distance 1 and (0,0,1) at distance 2 give weights 1
// and 0.5, so weighted_sum is (0,1,0.5) and weight_sum is 1.5; the result is (0.5,0,0) + (0,1,0.5)
// * (0.5/1.5) = (0.5, 1/3, 1/6).
std::vector<Vector<3>> smooth_gradient(
    const SolidMesh<3>& mesh, const ReadOnlyAttribute<Vector<3>>& gradient) {
    std::vector<Vector<3>> result(mesh.nb_vertices());
    for (index_t a = 0; a < mesh.nb_vertices(); ++a) {
        const auto& value = gradient.value(a);
        // Kept as is when no neighbour counts, such as an isolated vertex or one whose neighbours
        // all coincide with it.
        result[a] = value;
        Vector<3> weighted_sum;
        double weight_sum{0.};
        for (const auto b : mesh.vertices_around_vertex(a)) {
            const auto distance =
                Vector<3>{mesh.point(a), mesh.point(b)}.length();
            if (distance < GRADIENT_NEIGHBOR_MIN_DISTANCE) {
                continue;
            }
            weighted_sum = weighted_sum + gradient.value(b) * (1. / distance);
            weight_sum += 1. / distance;
        }
        if (weight_sum > 0.) {
            result[a] = value * (1. - GRADIENT_BLENDING) +
                        weighted_sum * (GRADIENT_BLENDING / weight_sum);
        }
    }
    return result;
}

}  // namespace

FrameFieldSmoother::Impl::Impl(FrameField& field,
                               const FrameFieldSmootherOptions& options)
    : field_{field},
      brep_{field.brep()},
      solid_{field.solid()},
      options_{options} {
    // Validating here makes a bad option throw before any constraint is added, and lets later code
    // assume the enums hold known values.
    options_.validate();
}

bool FrameFieldSmoother::Impl::uses_linear_solver() const {
    // Least squares assembles explicit rectangular rows in a LinearSolver; the other method builds
    // the normal-equation HarmonicSystem and stores the coefficients in coefficients_.
    return options_.method ==
           FrameFieldSmootherOptions::Method::least_squares_conjugate_gradient;
}

// Reads from whichever storage assemble_system created; both use the layout
// NB_HARMONIC_COEFFICIENTS * v + k, so with nine coefficients vertex 2, coefficient 3 is entry 21.
double FrameFieldSmoother::Impl::coefficient(index_t v, local_index_t k) const {
    if (solver_) {
        return solver_->variable(NB_HARMONIC_COEFFICIENTS * v + k);
    }
    return coefficients_[static_cast<std::size_t>(NB_HARMONIC_COEFFICIENTS) *
                             v +
                         k];
}

FrameFieldSmoother::Impl::~Impl() = default;

void FrameFieldSmoother::Impl::add_lines_constraint(double weight) {
    for (const auto& line : brep_.lines()) {
        add_line_constraint(line, weight);
    }
}

void FrameFieldSmoother::Impl::add_surfaces_constraint(double weight) {
    for (const auto& surface : brep_.surfaces()) {
        add_surface_constraint(surface, weight);
    }
}

void FrameFieldSmoother::Impl::add_line_constraint(const Line3D& line,
                                                   double weight) {
    const auto id = line.component_id();
    // Vertex indices are those of the line's own mesh; they are mapped to unique vertices in
    // add_component_vertex_constraint.
    for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
        add_component_vertex_constraint(id, v, weight);
    }
}

void FrameFieldSmoother::Impl::add_surface_constraint(const Surface3D& surface,
                                                      double weight) {
    const auto id = surface.component_id();
    for (index_t v = 0; v < surface.mesh().nb_vertices(); ++v) {
        add_component_vertex_constraint(id, v, weight);
    }
}

void FrameFieldSmoother::Impl::add_component_vertex_constraint(
    const ComponentID& component, index_t vertex, double weight) {
    ComponentMeshVertex component_vertex{component, vertex};
    // Constraints are keyed by unique vertex, so a component vertex shared with another component,
    // or a repeated call, adds a second constraint at the same key.
    const auto unique_vertex = brep_.unique_vertex(component_vertex);
    // Beyond the component's mesh (or never linked): it would index no
    // solid vertex.
    if (unique_vertex == NO_ID) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::add_vertex_constraint] Vertex ", vertex,
            " of ", component.string(), " has no unique vertex"};
    }
    // No direction is stored because line tangents and surface normals are computed from the
    // geometry in compute_alignments.
    constraints_[unique_vertex].push_back(
        {std::move(component_vertex), std::nullopt, weight});
}

void FrameFieldSmoother::Impl::add_gradient_constraint(
    absl::string_view attribute_name, double weight) {
    // Gradients of every block first, constraints afterwards: a failure
    // leaves the constraints as they were.
    std::vector<std::pair<const Block3D*, BlockGradient>> gradients;
    // Blocks with no vertices, without the attribute, or whose attribute is not double are skipped
    // without error.
    for (const auto& block : brep_.blocks()) {
        const auto& mesh = block.mesh();
        auto& manager = mesh.vertex_attribute_manager();
        if (mesh.nb_vertices() == 0 ||
            !manager.attribute_exists(attribute_name) ||
            manager.find_attribute_base(attribute_name)->value_type() !=
                typeid(double)) {
            continue;
        }
        // Returns the name of the attribute that holds the gradient; it is fetched or created
        // below so that the smoothed values can be written back.
        const auto gradient_name =
            compute_solid_scalar_function_gradient(mesh, attribute_name);
        BlockGradient gradient;
        gradient.attribute =
            manager.find_or_create_attribute<VariableAttribute, Vector<3>>(
                gradient_name, Vector<3>{});
        // Smoothed from the unsmoothed gradient before anything is written, so a throw here leaves
        // the attribute and the constraints untouched.
        gradient.smoothed = smooth_gradient(mesh, *gradient.attribute);
        gradients.emplace_back(&block, std::move(gradient));
    }
    for (const auto& [block, gradient] : gradients) {
        const auto& mesh = block->mesh();
        const auto id = block->component_id();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            const auto& value = gradient.smoothed[v];
            // Written for every vertex, including the border and flat ones skipped below.
            gradient.attribute->set_value(v, value);
            // A flat region has no direction to follow.
            if (mesh.is_vertex_on_border(v) || value.length() <= 1e-30) {
                continue;
            }
            ComponentMeshVertex component_vertex{id, v};
            const auto unique_vertex = brep_.unique_vertex(component_vertex);
            // Block constraints carry their unit direction, which compute_alignments uses as is.
            constraints_[unique_vertex].push_back(
                {std::move(component_vertex), value.normalize(), weight});
        }
    }
}

void FrameFieldSmoother::Impl::compute_alignments() {
    // The default constraints are stored in constraints_, so a later call finds them and does not
    // add them a second time.
    if (constraints_.empty()) {
        add_lines_constraint(1.);
        add_surfaces_constraint(1.);
    }
    // By increasing vertex, so that the system does not depend on the
    // hash map's order.
    std::vector<index_t> vertices;
    vertices.reserve(constraints_.size());
    for (const auto& entry : constraints_) {
        vertices.push_back(entry.first);
    }
    std::sort(vertices.begin(), vertices.end());

    const auto& line_type = Line3D::component_type_static();
    const auto& surface_type = Surface3D::component_type_static();
    const auto& block_type = Block3D::component_type_static();
    // Alignments are rebuilt on every call, while constraints_ persists across calls.
    alignments_.clear();
    summary_.nb_vertices_without_normal = 0;
    for (const auto u : vertices) {
        const auto& constraints = constraints_.at(u);
        // A single constraint of a type other than line, surface or block falls through to the
        // shared-vertex path below.
        if (constraints.size() == 1) {
            const auto& constraint = constraints.front();
            // A weight of zero leaves the vertex free. This applies only to a lone constraint; the
            // shared path below ignores weights.
            if (constraint.weight == 0.) {
                continue;
            }
            const auto& cmv = constraint.component_vertex;
            const auto& type = cmv.component_id.type();
            if (type == line_type) {
                alignments_.push_back(
                    {u,
                     line_tangent(brep_.line(cmv.component_id.id()),
                                  cmv.vertex),
                     constraint.weight});
                continue;
            }
            if (type == surface_type) {
                // Degenerate polygons around the vertex, or polygons of
                // both orientations whose normals cancel out, leave it
                // without normal: it is left free rather than aligned with
                // an arbitrary direction.
                const auto normal = brep_.surface(cmv.component_id.id())
                                        .mesh()
                                        .polygon_vertex_normal(cmv.vertex);
                if (!normal) {
                    ++summary_.nb_vertices_without_normal;
                    Logger::log_warn(
                        "[FrameFieldSmoother::smooth_frame_field] Vertex ",
                        cmv.vertex, " of ", cmv.component_id.string(),
                        " has no normal (its polygons are degenerate or "
                        "their normals cancel out): it gets no alignment");
                    continue;
                }
                alignments_.push_back({u, *normal, constraint.weight});
                continue;
            }
            if (type == block_type) {
                // Only block constraints are stored with a direction, so value() has one here.
                alignments_.push_back(
                    {u, constraint.direction.value(), constraint.weight});
                continue;
            }
        }
        // Several constraints meet here: follow the vertex's first line,
        // unless it is a corner.
        if (brep_.has_component_mesh_vertices(
                u, Corner3D::component_type_static())) {
            continue;
        }
        for (const auto& cmv : brep_.component_mesh_vertices(u)) {
            if (cmv.component_id.type() == line_type) {
                // The weight is always 1, whatever the weights of the constraints that met here.
                alignments_.push_back(
                    {u,
                     line_tangent(brep_.line(cmv.component_id.id()),
                                  cmv.vertex),
                     1.});
                break;
            }
        }
    }
}

void FrameFieldSmoother::Impl::assemble_system() {
    const auto nb_vertices = solid_.nb_vertices();
    const auto nb_edges = solid_.nb_edges();
    const auto nb_alignments = static_cast<index_t>(alignments_.size());
    // Nine unknowns per vertex plus the two auxiliaries per alignment. Rows are nine per edge for
    // smoothness and nine per alignment. Example: 100 vertices, 400 edges and 10 alignments give
    // 920 variables and 3690 rows.
    const index_t nb_variables =
        nb_vertices * NB_HARMONIC_COEFFICIENTS + 2 * nb_alignments;
    const index_t nb_rows =
        (nb_edges + nb_alignments) * NB_HARMONIC_COEFFICIENTS;
    summary_.nb_variables = nb_variables;
    summary_.nb_rows = nb_rows;
    // Both storages are reset so that coefficient() and compute_initial_guess see only the one
    // belonging to the current method.
    solver_.reset();
    system_.reset();
    if (!uses_linear_solver()) {
        // The same least-squares problem as the rows below, as normal
        // equations of the nine coefficients.
        system_ =
            std::make_unique<internal::HarmonicSystem>(solid_, alignments_);
        // Zeroed here and overwritten by compute_initial_guess before the solve.
        coefficients_.assign(
            static_cast<std::size_t>(NB_HARMONIC_COEFFICIENTS) * nb_vertices,
            0.);
        return;
    }
    // Emptied so that the solver holds the only copy of the coefficients.
    coefficients_ = {};
    solver_ = std::make_unique<LinearSolver>(nb_variables);
    solver_->create_system(nb_rows);

    // Each edge adds rows x(v1,k) - x(v0,k) with a zero right-hand side. Their squared sum is the
    // unweighted difference energy of the field along the edges.
    for (index_t e = 0; e < nb_edges; ++e) {
        const auto vertices = solid_.edge_vertices(e);
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            const auto row = NB_HARMONIC_COEFFICIENTS * e + k;
            solver_->add_coefficient(
                {row, NB_HARMONIC_COEFFICIENTS * vertices[0] + k, -1.});
            solver_->add_coefficient(
                {row, NB_HARMONIC_COEFFICIENTS * vertices[1] + k, 1.});
        }
    }

    // Each aligned vertex is drawn to the family sqrt(7/12) R e4 -
    // sqrt(5/12) (c1 R e0 + c2 R e8) of frames with an axis along its
    // direction, c1 and c2 its two auxiliary unknowns.
    const auto zonal = internal::reference_zonal_weight();
    const auto sectoral = internal::reference_sectoral_weight();
    // Auxiliary columns follow all vertex coefficients: alignment i owns columns first_auxiliary +
    // 2i and first_auxiliary + 2i + 1.
    const auto first_auxiliary = nb_vertices * NB_HARMONIC_COEFFICIENTS;
    // Alignment rows start right after the edge rows.
    auto row = nb_edges * NB_HARMONIC_COEFFICIENTS;
    for (index_t i = 0; i < nb_alignments; ++i) {
        const auto& alignment = alignments_[i];
        // omega multiplies the whole row, so the alignment's squared residual is weighted by omega
        // squared against the unit-weight edge rows.
        const auto omega = internal::ALIGNMENT_WEIGHT_FACTOR * alignment.weight;
        const auto angles = internal::direction_angles(alignment.direction);
        const auto a = internal::rotate(angles, internal::unit_harmonic(0));
        const auto b = internal::rotate(angles, internal::unit_harmonic(8));
        const auto c = internal::rotate(angles, internal::unit_harmonic(4));
        const auto c1 = first_auxiliary + 2 * i;
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            solver_->add_coefficient(
                {row, NB_HARMONIC_COEFFICIENTS * alignment.vertex + k, omega});
            solver_->add_coefficient({row, c1, omega * sectoral * a[k]});
            solver_->add_coefficient({row, c1 + 1, omega * sectoral * b[k]});
            solver_->add_rhs(row, omega * zonal * c[k]);
            ++row;
        }
    }
}

// In smooth_with_threads this runs only once alignments_ is non-empty, so the nearest-neighbour
// search always has a point.
void FrameFieldSmoother::Impl::compute_initial_guess() {
    QUARN_ASSERT(solver_ != nullptr || system_ != nullptr);
    Logger::log_trace("[FrameFieldSmoother] Computing initial guess");
    const auto nb_alignments = static_cast<index_t>(alignments_.size());
    std::vector<Harmonic> harmonics(nb_alignments);
    std::vector<Point<3>> points(nb_alignments);
    // Each index i writes only its own slots, so the parallel loop needs no lock.
    parallel_for(0, nb_alignments, [&](index_t i) {
        harmonics[i] = internal::rotate(
            internal::direction_angles(alignments_[i].direction),
            internal::reference_harmonic());
        points[i] = solid_.point(alignments_[i].vertex);
    });
    const NNSearch<3> search{std::move(points)};
    // Every vertex copies the reference frame of its nearest aligned vertex, by position, as the
    // starting point of the iterative solve.
    parallel_for(0, solid_.nb_vertices(), [&](index_t v) {
        const auto& harmonic =
            harmonics[search.closest_neighbor(solid_.point(v))];
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            if (solver_) {
                solver_->set_variable(NB_HARMONIC_COEFFICIENTS * v + k,
                                      harmonic[k]);
            } else {
                coefficients_[static_cast<std::size_t>(
                                  NB_HARMONIC_COEFFICIENTS) *
                                  v +
                              k] = harmonic[k];
            }
        }
    });
}

void FrameFieldSmoother::Impl::solve_system() {
    if (solver_) {
        // The LinearSolver path records its statistics without checking convergence, unlike the
        // branch below.
        solver_->solve();
        summary_.nb_iterations = solver_->nb_iterations();
        summary_.estimated_error = solver_->estimated_error();
        return;
    }
    // coefficients_ carries the initial guess into the solve. Any preconditioner other than
    // aggregation_multigrid maps to block Jacobi.
    const auto result = internal::solve_harmonic_system(
        *system_, options_.tolerance, options_.max_iterations, coefficients_,
        options_.preconditioner ==
                FrameFieldSmootherOptions::Preconditioner::aggregation_multigrid
            ? internal::HarmonicPreconditioner::aggregation_multigrid
            : internal::HarmonicPreconditioner::block_jacobi);
    summary_.nb_iterations = result.nb_iterations;
    summary_.estimated_error = result.relative_residual;
    summary_.preconditioner_seconds = result.setup_seconds;
    if (!result.is_converged) {
        // The throw comes before project_frames in smooth_with_threads, so no frame of the field
        // is touched.
        throw OpenQuarnException{
            "[FrameFieldSmoother::smooth_frame_field] The preconditioned "
            "conjugate gradient did not reach the tolerance ",
            options_.tolerance,
            " in ",
            result.nb_iterations,
            " iterations (relative residual ",
            result.relative_residual,
            "): the frames are unchanged"};
    }
}

void FrameFieldSmoother::Impl::project_frames() {
    QUARN_ASSERT(solver_ != nullptr || system_ != nullptr);
    const auto newton =
        options_.projection == FrameFieldSmootherOptions::Projection::newton;
    const auto nb_vertices = solid_.nb_vertices();
    std::vector<index_t> nb_steps(nb_vertices, 0);
    // One char per vertex rather than vector<bool>, whose packed bits would be shared between
    // threads writing different vertices.
    std::vector<char> failed(nb_vertices, 0);
    parallel_for(0, nb_vertices, [&](index_t v) {
        Harmonic coefficients;
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            coefficients[k] = coefficient(v, k);
        }
        const auto projection =
            newton ? internal::project_harmonic_newton(coefficients)
                   : internal::project_harmonic(coefficients);
        nb_steps[v] = projection.nb_steps;
        if (projection.is_converged) {
            // Converged projections set the vertex's frame, while failures get the default frame
            // and are counted; the counters are summed serially after the loop.
            field_.set_frame(v, projection.frame);
        } else {
            failed[v] = 1;
            Logger::log_error(
                "[FrameFieldSmoother::project_harmonic] Invalid projection");
            field_.set_frame(v, Frame<3>{});
        }
    });
    double total_steps{0.};
    summary_.max_projection_steps = 0;
    summary_.nb_failed_projections = 0;
    for (index_t v = 0; v < nb_vertices; ++v) {
        total_steps += nb_steps[v];
        summary_.max_projection_steps =
            std::max(summary_.max_projection_steps, nb_steps[v]);
        summary_.nb_failed_projections += failed[v];
    }
    summary_.mean_projection_steps =
        nb_vertices == 0 ? 0. : total_steps / nb_vertices;
}

void FrameFieldSmoother::Impl::set_default_frames() {
    parallel_for(0, solid_.nb_vertices(),
                 [&](index_t v) { field_.set_frame(v, Frame<3>{}); });
}

void FrameFieldSmoother::Impl::smooth_frame_field() {
    // Per validate, an nb_threads of 0 means every thread.
    run_with_threads(options_.nb_threads, [this] { smooth_with_threads(); });
}

void FrameFieldSmoother::Impl::smooth_with_threads() {
    const Timer total;
    // Reset so that nothing from a previous run survives. A throw in a later step leaves
    // field_is_smoothed false and a partial summary.
    summary_ = Summary{};
    summary_.solve_method =
        FrameFieldSmootherOptions::method_name(options_.method);
    // The preconditioner only applies to the normal-equation path, which gives a name such as
    // "preconditioned_conjugate_gradient (block_jacobi)".
    if (!uses_linear_solver()) {
        absl::StrAppend(&summary_.solve_method, " (",
                        FrameFieldSmootherOptions::preconditioner_name(
                            options_.preconditioner),
                        ")");
    }
    summary_.projection_method =
        FrameFieldSmootherOptions::projection_name(options_.projection);
    Logger::log_trace("[FrameFieldSmoother] Assembling matrix");
    Timer step;
    compute_alignments();
    // Counts unique vertices with constraints, including those that produced no alignment.
    summary_.nb_constrained_vertices =
        static_cast<index_t>(constraints_.size());
    summary_.nb_alignments = static_cast<index_t>(alignments_.size());
    // Storages are dropped so that no matrix from an earlier run outlives this one.
    if (alignments_.empty()) {
        solver_.reset();
        system_.reset();
        Logger::log_warn(
            "[FrameFieldSmoother::smooth_frame_field] No alignment "
            "constraint: nothing to solve, every frame is set to the "
            "coordinate axes");
        set_default_frames();
        summary_.field_is_smoothed = true;
        summary_.total_seconds = total.seconds();
        Logger::log_trace("[FrameFieldSmoother] Completed in ",
                          total.duration());
        return;
    }
    // Order matters: assembly creates the storage that the initial guess fills, the solve refines
    // it, and the projection reads it.
    assemble_system();
    summary_.assembly_seconds = step.seconds();

    step.reset();
    compute_initial_guess();
    summary_.initial_guess_seconds = step.seconds();

    step.reset();
    solve_system();
    summary_.solve_seconds = step.seconds();

    Logger::log_trace("[FrameFieldSmoother] Saving result");
    step.reset();
    project_frames();
    summary_.projection_seconds = step.seconds();
    summary_.field_is_smoothed = true;
    summary_.total_seconds = total.seconds();
    Logger::log_trace("[FrameFieldSmoother] Completed in ", total.duration());
}

FrameFieldSmoother::FrameFieldSmoother(FrameField& field)
    : impl_{std::make_unique<Impl>(field, Options{})} {}

FrameFieldSmoother::FrameFieldSmoother(FrameField& field,
                                       const Options& options)
    : impl_{std::make_unique<Impl>(field, options)} {}

// Not defaulted inline because Impl is incomplete in the header.
FrameFieldSmoother::~FrameFieldSmoother() = default;

// A vertex shared by a line and a surface gets two constraints, which sends it down the
// shared-vertex path in compute_alignments.
void FrameFieldSmoother::add_brep_constraint(double weight) {
    impl_->add_lines_constraint(weight);
    impl_->add_surfaces_constraint(weight);
}

void FrameFieldSmoother::add_lines_constraint(double weight) {
    impl_->add_lines_constraint(weight);
}

void FrameFieldSmoother::add_surfaces_constraint(double weight) {
    impl_->add_surfaces_constraint(weight);
}

void FrameFieldSmoother::add_line_constraint(const Line3D& line,
                                             double weight) {
    impl_->add_line_constraint(line, weight);
}

void FrameFieldSmoother::add_surface_constraint(const Surface3D& surface,
                                                double weight) {
    impl_->add_surface_constraint(surface, weight);
}

void FrameFieldSmoother::add_line_vertex_constraint(const Line3D& line,
                                                    index_t vertex,
                                                    double weight) {
    impl_->add_component_vertex_constraint(line.component_id(), vertex, weight);
}

void FrameFieldSmoother::add_surface_vertex_constraint(const Surface3D& surface,
                                                       index_t vertex,
                                                       double weight) {
    impl_->add_component_vertex_constraint(surface.component_id(), vertex,
                                           weight);
}

void FrameFieldSmoother::add_gradient_constraint(
    absl::string_view attribute_name, double weight) {
    impl_->add_gradient_constraint(attribute_name, weight);
}

void FrameFieldSmoother::smooth_frame_field() { impl_->smooth_frame_field(); }

void FrameFieldSmoother::refine_frame_field(
    const FrameFieldRefinementOptions& options) {
    impl_->refine_frame_field(options);
}

const FrameFieldSmoother::Summary& FrameFieldSmoother::summary() const {
    return impl_->summary();
}

const FrameFieldRefinementSummary& FrameFieldSmoother::refinement_summary()
    const {
    return impl_->refinement_summary();
}

}  // namespace quarn
