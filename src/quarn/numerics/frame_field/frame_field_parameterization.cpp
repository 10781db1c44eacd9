// SPDX-License-Identifier: MIT
// The periodic parameterization: edge offsets, the complex least-squares
// system of the vertex phases, singular facets and corner parameters.
#include "quarn/numerics/frame_field/frame_field_parameterization.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/geometry/frame.hpp>
#include <quarn/model/corner.hpp>
#include <quarn/model/surface.hpp>
#include <quarn/numerics/core/linear_solver.hpp>

#include "quarn/numerics/frame_field/frame_field_parameterization_impl.hpp"
#include "quarn/numerics/frame_field/internal/parameterization_normal_system.hpp"

namespace quarn {
namespace {

// Phases are stored as fractions of a turn, so multiplying by this constant turns one unit of
// parameter into one full rotation of the complex phase.
constexpr double TWO_PI = 6.283185307179586;
// cos(pi / 8): a direction closer than pi / 8 to a surface normal is locked.
constexpr double LOCK_COSINE = 0.9238795325112867;
// Used both for checking that a frame loop comes back to the identity and for checking that the
// integer jumps around a facet add up to zero. Any nonzero integer sum is far above it.
constexpr double CLOSURE_TOLERANCE = 1e-6;
// Each vertex has three coordinates, and each coordinate is one complex phase stored as a real
// part followed by an imaginary part.
constexpr index_t NB_VARIABLES_PER_VERTEX = 6;
// The iteration cap of LinearSolver, per variable.
constexpr index_t DEFAULT_ITERATIONS_PER_VARIABLE = 10;

// Gives the index of the real part; the imaginary part is the next index. Example: vertex 2,
// coordinate 1 gives 6*2 + 2 = 14, with the imaginary part at 15.
index_t variable(index_t vertex, local_index_t coordinate) {
    return NB_VARIABLES_PER_VERTEX * vertex + 2 * coordinate;
}

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Processor seconds of the whole process so far.
double process_cpu_seconds() {
    // Differences of this value are stored next to the wall-clock step timer, so a multithreaded
    // solve can report more processor seconds than wall seconds.
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

}  // namespace

// The negated test also rejects a NaN tolerance, which fails both comparisons.
void FrameFieldParameterizationOptions::validate() const {
    if (!(tolerance > 0. && tolerance < 1.)) {
        throw OpenQuarnException{
            "[FrameFieldParameterizationOptions] The tolerance must lie in "
            "(0, 1), not ",
            tolerance};
    }
    // Catches values cast into the enum from integers outside its three enumerators.
    if (method != Method::least_squares_conjugate_gradient &&
        method != Method::conjugate_gradient &&
        method != Method::normal_equations_conjugate_gradient) {
        throw OpenQuarnException{
            "[FrameFieldParameterizationOptions] Unknown solve method ",
            static_cast<int>(method)};
    }
}

// The switch covers every enumerator, so the final return is reached only for an out-of-range
// value.
std::string FrameFieldParameterizationOptions::method_name(Method method) {
    switch (method) {
        case Method::least_squares_conjugate_gradient:
            return "least_squares_conjugate_gradient";
        case Method::conjugate_gradient:
            return "conjugate_gradient";
        case Method::normal_equations_conjugate_gradient:
            return "normal_equations_conjugate_gradient";
    }
    return "unknown";
}

// Builds a single-line report; the estimated error is printed with two significant digits.
std::string FrameFieldParameterizationSummary::brief_report() const {
    return absl::StrCat(
        FrameFieldParameterizationOptions::method_name(method), ": ",
        nb_variables, " unknowns (", nb_locked_variables, " locked), ", nb_rows,
        " rows, ", nb_iterations, " iterations (estimated error ",
        absl::StrFormat("%.2g", estimated_error), "), ", nb_singular_facets,
        " singular facets, ", nb_regular_tetrahedra,
        " regular tetrahedra; offsets ",
        Timer::format_duration(offsets_seconds), ", assembly ",
        Timer::format_duration(assembly_seconds), ", solve ",
        Timer::format_duration(solve_seconds), " (processor ",
        Timer::format_duration(solve_cpu_seconds), "), singular facets ",
        Timer::format_duration(singular_facets_seconds), ", corner parameters ",
        Timer::format_duration(corner_parameters_seconds));
}

// Options are validated before any attribute is created, so invalid options leave the solid
// untouched. Existing attributes with the same names are reused rather than recreated.
FrameFieldParameterization::Impl::Impl(FrameField& field,
                                       const Metric<3>& metric,
                                       const Options& options)
    : field_{field},
      metric_{metric},
      brep_{field.brep()},
      solid_{field.solid()},
      options_{options} {
    options_.validate();
    const AttributeProperties properties{false, false, true};
    corners_ =
        solid_.polyhedron_attribute_manager()
            .find_or_create_attribute<VariableAttribute, CornerParameters>(
                CORNERS_ATTRIBUTE, CornerParameters{}, properties);
    // Facets must be enabled before the facet attribute manager is used; touches_singular_facet
    // later also relies on looking facets up by their vertices.
    solid_.enable_facets();
    singular_ = solid_.facet_attribute_manager()
                    .find_or_create_attribute<VariableAttribute, bool>(
                        SINGULARITIES_ATTRIBUTE, false, properties);
    std::vector<Point<3>> points;
    points.reserve(solid_.nb_vertices());
    for (index_t v = 0; v < solid_.nb_vertices(); ++v) {
        points.push_back(solid_.point(v));
    }
    vertex_search_ = std::make_unique<NNSearch<3>>(std::move(points));
    solid_.enable_facets();
}

// A throwing destructor would end the process: the normalization's error
// is logged and the attributes are removed all the same.
FrameFieldParameterization::Impl::~Impl() {
    // This runs even if compute_parameterization never ran or threw. The two attributes are then
    // deleted, so corner parameters and singular marks do not outlive this object.
    try {
        field_.normalize();
    } catch (const std::exception& error) {
        Logger::log_error(
            "[FrameFieldParameterization] Could not normalize the frame "
            "field: ",
            error.what());
    }
    solid_.polyhedron_attribute_manager().delete_attribute(CORNERS_ATTRIBUTE);
    solid_.facet_attribute_manager().delete_attribute(SINGULARITIES_ATTRIBUTE);
}

// Returns on the first marked facet. facet_from_vertices must find each face, which depends on the
// facets enabled in the constructor.
bool FrameFieldParameterization::Impl::touches_singular_facet(
    index_t tetrahedron) const {
    for (const auto& facet : solid_.polyhedron_facets_vertices(tetrahedron)) {
        if (singular_->value(solid_.facet_from_vertices(facet).value())) {
            return true;
        }
    }
    return false;
}

// The offset of an edge is the edge vector expressed in the averaged directions of its two end
// frames. It is used as the phase shift of the rows in add_rows, and as the real-valued part in
// jump.
void FrameFieldParameterization::Impl::compute_edge_offsets() {
    // The vector is sized before the parallel loop, so each iteration writes only its own slot
    // offsets_[e] and never reallocates.
    offsets_.assign(solid_.nb_edges(), Vector<3>{});
    parallel_for(0, solid_.nb_edges(), [this](index_t e) {
        const auto vertices = solid_.edge_vertices(e);
        const auto& frame_a = field_.frame(vertices[0]);
        const auto& frame_b = field_.frame(vertices[1]);
        const FrameTransform<3> transform{frame_a, frame_b};
        // Twice the mean of both ends' directions, in the axes of a.
        const auto directions = frame_a + transform.apply(frame_b);
        const Vector<3> d{solid_.point(vertices[0]), solid_.point(vertices[1])};
        // The result is in the axes of the first vertex of the edge. offset() depends on this when
        // the edge is asked for in the other direction.
        offsets_[e] = (directions * d) * 0.5;
    });
}

// Marks which real and imaginary entries are fixed. Locked entries are later set to 1 and 0, that
// is phase zero, and their coordinate keeps parameter 0.
std::vector<char> FrameFieldParameterization::Impl::locked_variables() const {
    std::vector<char> locked(NB_VARIABLES_PER_VERTEX * solid_.nb_vertices(), 0);
    // Both parts of a coordinate are always locked together, so a phase is either fully free or
    // fully fixed.
    const auto lock = [&locked](index_t vertex, local_index_t coordinate) {
        locked[variable(vertex, coordinate)] = 1;
        locked[variable(vertex, coordinate) + 1] = 1;
    };
    for (const auto& surface : brep_.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t i = 0; i < mesh.nb_vertices(); ++i) {
            // Mesh vertices without a normal are skipped, so they lock nothing.
            const auto normal = mesh.polygon_vertex_normal(i);
            if (!normal) {
                continue;
            }
            const auto v = brep_.unique_vertex({surface.component_id(), i});
            const auto& frame = field_.frame(v);
            for (local_index_t k = 0; k < 3; ++k) {
                const auto direction = frame.direction(k).normalize();
                // The absolute value also locks directions that point opposite to the normal.
                // Example: a direction 0.3 rad from the normal has cosine 0.955, which is above
                // 0.924, so it is locked.
                if (std::fabs(direction.dot(*normal)) > LOCK_COSINE) {
                    lock(v, k);
                }
            }
        }
    }
    // Each corner's vertex has all three coordinates locked, whatever its normal directions are.
    for (const auto& corner : brep_.corners()) {
        const auto v = brep_.unique_vertex({corner.component_id(), 0});
        for (local_index_t k = 0; k < 3; ++k) {
            lock(v, k);
        }
    }
    return locked;
}

// Two rows per coordinate k of the first end c: z(c, k) exp(i theta_k)
// equals z(d, h) when the matched directions agree (s = +1) and its
// conjugate when they are opposite, h the direction of d matched with k.
// The sign is the transform's orientation of k, the first frame's index.
template <typename Add>
void FrameFieldParameterization::Impl::add_rows(const Add& add) const {
    // Rows are numbered in the order edges and coordinates are visited. Edge e and coordinate k
    // give rows 6e+2k and 6e+2k+1. This must match the 6 * nb_edges rows set in
    // compute_parameterization, which every solver uses to size its system.
    index_t row{0};
    for (index_t e = 0; e < solid_.nb_edges(); ++e) {
        const auto vertices = solid_.edge_vertices(e);
        const auto c = vertices[0];
        const auto d = vertices[1];
        const FrameTransform<3> transform{field_.frame(c), field_.frame(d)};
        for (local_index_t k = 0; k < 3; ++k) {
            // Example: an offset of 0.25 gives theta = pi/2, so cos is 0 and sin is 1, and the
            // phase of c is turned a quarter turn before it is compared with d.
            const auto theta = TWO_PI * offsets_[e].value(k);
            const auto cos_theta = std::cos(theta);
            const auto sin_theta = std::sin(theta);
            const auto h = transform.direction(k);
            const auto s = static_cast<double>(transform.orientation(k));
            // Real row: x_c cos - y_c sin - x_d, the real part of z_c exp(i theta) - z_d. The
            // right-hand side is zero; only the locked values make the solution nonzero.
            add(row, variable(c, k), cos_theta);
            add(row, variable(c, k) + 1, -sin_theta);
            add(row, variable(d, h), -1.);
            // Imaginary row: x_c sin + y_c cos - s y_d. With s = -1, the imaginary part of d is
            // negated, which compares against its conjugate.
            add(row + 1, variable(c, k), sin_theta);
            add(row + 1, variable(c, k) + 1, cos_theta);
            add(row + 1, variable(d, h) + 1, -s);
            row += 2;
        }
    }
}

// Locked entries are fixed to 1 + 0i inside LinearSolver. This path does not pass on
// options_.tolerance or max_iterations.
std::vector<double> FrameFieldParameterization::Impl::solve_with_linear_solver(
    const std::vector<char>& locked) {
    const auto nb_variables = static_cast<index_t>(locked.size());
    LinearSolver solver{nb_variables};
    for (index_t i = 0; i < nb_variables; ++i) {
        if (locked[i]) {
            solver.set_variable(i, i % 2 == 0 ? 1. : 0.);
            solver.lock_variable(i);
        }
    }
    Logger::log_trace("[FrameFieldParameterization] Assembling matrix");
    Timer step;
    // The system must be created with its row count before any coefficient is added.
    solver.create_system(summary_.nb_rows);
    add_rows([&solver](index_t row, index_t var, double value) {
        solver.add_coefficient({row, var, value});
    });
    // Added to, not assigned, because compute_parameterization has already stored the time spent
    // locking variables.
    summary_.assembly_seconds += step.seconds();
    step.reset();
    const auto cpu_start = process_cpu_seconds();
    solver.solve();
    summary_.solve_cpu_seconds = process_cpu_seconds() - cpu_start;
    summary_.solve_seconds = step.seconds();
    summary_.nb_iterations = solver.nb_iterations();
    summary_.estimated_error = solver.estimated_error();
    std::vector<double> values(nb_variables);
    for (index_t i = 0; i < nb_variables; ++i) {
        values[i] = solver.variable(i);
    }
    return values;
}

// The same least-squares problem, min |A_f x_f + A_l x_l|^2, by Eigen's
// least-squares conjugate gradient (diagonal preconditioner, from zero) with
// the caller's tolerance and iteration cap.
std::vector<double>
FrameFieldParameterization::Impl::solve_with_conjugate_gradient(
    const std::vector<char>& locked) {
    // Locked values must be set before add_rows runs, because the callback reads them to build the
    // right-hand side.
    const auto nb_variables = static_cast<index_t>(locked.size());
    std::vector<double> values(nb_variables, 0.);
    std::vector<int> slots(nb_variables);
    int nb_free{0};
    for (index_t i = 0; i < nb_variables; ++i) {
        if (locked[i]) {
            values[i] = i % 2 == 0 ? 1. : 0.;
        } else {
            // Free variables get consecutive column numbers. The slot of a locked variable is left
            // unused.
            slots[i] = nb_free++;
        }
    }
    Logger::log_trace("[FrameFieldParameterization] Assembling matrix");
    Timer step;
    std::vector<Eigen::Triplet<double, int>> triplets;
    // Each row receives exactly three coefficients, so three per row is an upper bound once locked
    // columns are moved to the right-hand side.
    triplets.reserve(static_cast<std::size_t>(summary_.nb_rows) * 3);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(summary_.nb_rows);
    add_rows([&](index_t row, index_t var, double value) {
        if (locked[var]) {
            // Moving the known terms across gives A_f x_f = -A_l x_l. Every locked real part
            // contributes minus its coefficient times 1, and every locked imaginary part
            // contributes nothing.
            rhs[row] -= value * values[var];
        } else {
            triplets.emplace_back(static_cast<int>(row), slots[var], value);
        }
    });
    SparseMatrix matrix{static_cast<Eigen::Index>(summary_.nb_rows), nb_free};
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    // Frees the triplet memory before the solve, since the matrix now holds the same data.
    triplets = {};
    summary_.assembly_seconds += step.seconds();

    step.reset();
    const auto cpu_start = process_cpu_seconds();
    Eigen::LeastSquaresConjugateGradient<SparseMatrix> solver;
    solver.setTolerance(options_.tolerance);
    // A cap of zero means 10 iterations per variable, locked ones included. Example: 1000 vertices
    // give 6000 variables and a cap of 60000.
    solver.setMaxIterations(static_cast<Eigen::Index>(
        options_.max_iterations == 0
            ? DEFAULT_ITERATIONS_PER_VARIABLE * nb_variables
            : options_.max_iterations));
    solver.compute(matrix);
    const Eigen::VectorXd solution = solver.solve(rhs);
    summary_.solve_cpu_seconds = process_cpu_seconds() - cpu_start;
    summary_.nb_iterations = static_cast<index_t>(solver.iterations());
    summary_.estimated_error = solver.error();
    // The iteration count and error are already in the summary when this throws, but solve_seconds
    // is not.
    if (solver.info() != Eigen::Success) {
        throw OpenQuarnException{
            "[FrameFieldParameterization::compute_parameterization] The "
            "conjugate gradient did not reach the tolerance ",
            options_.tolerance,
            " in ",
            summary_.nb_iterations,
            " iterations (relative residual ",
            summary_.estimated_error,
            ")"};
    }
    // Only free entries are copied back from the compact solution; locked entries keep 1 or 0.
    for (index_t i = 0; i < nb_variables; ++i) {
        if (!locked[i]) {
            values[i] = solution[slots[i]];
        }
    }
    summary_.solve_seconds = step.seconds();
    return values;
}

// The normal equations of the rows, N x = -A_f^T A_l x_l, assembled once as
// 2x2 blocks (N = A_f^T A_f has one block per solid edge and coordinate) and
// solved by conjugate gradient, preconditioned by the diagonal blocks and a
// coarse correction, from the free variables at 0, the start of the other
// methods. Its stopping rule, |c - N x| < tol |c|, is the least-squares
// conjugate gradient's |A^T r| < tol |A^T b|.
std::vector<double>
FrameFieldParameterization::Impl::solve_with_normal_equations(
    const std::vector<char>& locked) {
    // Locked values are filled in before the system is built, because the system receives this
    // vector.
    const auto nb_variables = static_cast<index_t>(locked.size());
    std::vector<double> values(nb_variables, 0.);
    for (index_t i = 0; i < nb_variables; ++i) {
        if (locked[i]) {
            values[i] = i % 2 == 0 ? 1. : 0.;
        }
    }
    Logger::log_trace("[FrameFieldParameterization] Assembling matrix");
    Timer step;
    internal::ParameterizationNormalSystem system{locked, values};
    add_rows([&system](index_t row, index_t var, double value) {
        system.add(row, var, value);
    });
    // finish must follow the last added row and come before solve.
    system.finish();
    summary_.assembly_seconds += step.seconds();

    step.reset();
    const auto cpu_start = process_cpu_seconds();
    internal::ParameterizationNormalSystem::Result result;
    // The solve runs inside run_with_threads with the configured thread count; the result is
    // copied out of the lambda.
    run_with_threads(static_cast<unsigned>(options_.nb_threads), [&] {
        result =
            system.solve(options_.tolerance,
                         options_.max_iterations == 0
                             ? DEFAULT_ITERATIONS_PER_VARIABLE * nb_variables
                             : options_.max_iterations);
    });
    summary_.solve_cpu_seconds = process_cpu_seconds() - cpu_start;
    summary_.solve_seconds = step.seconds();
    summary_.nb_iterations = result.nb_iterations;
    summary_.estimated_error = result.relative_residual;
    if (!result.has_converged) {
        throw OpenQuarnException{
            "[FrameFieldParameterization::compute_parameterization] The "
            "conjugate gradient did not reach the tolerance ",
            options_.tolerance,
            " in ",
            summary_.nb_iterations,
            " iterations (relative residual ",
            summary_.estimated_error,
            ")"};
    }
    // The returned vector comes from the system, not from the local values vector.
    return system.values();
}

std::vector<double> FrameFieldParameterization::Impl::solve(
    const std::vector<char>& locked) {
    // validate has already rejected unknown methods, so breaking here leaves only the LinearSolver
    // path for least_squares_conjugate_gradient.
    switch (options_.method) {
        case Options::Method::conjugate_gradient:
            return solve_with_conjugate_gradient(locked);
        case Options::Method::normal_equations_conjugate_gradient:
            return solve_with_normal_equations(locked);
        case Options::Method::least_squares_conjugate_gradient:
            break;
    }
    return solve_with_linear_solver(locked);
}

// The edge from a to b must exist, since value() is called on the lookup. The result is always in
// the axes of a.
Vector<3> FrameFieldParameterization::Impl::offset(index_t a, index_t b) const {
    const auto e = solid_.edge_from_vertices({a, b}).value();
    if (solid_.edge_vertices(e)[0] == a) {
        return offsets_[e];
    }
    // The stored offset runs from b to a in the axes of b.
    const FrameTransform<3> transform{field_.frame(a), field_.frame(b)};
    return -transform.apply(offsets_[e]);
}

// The integer shift that best lines up a's parameters plus the edge offset with b's parameters
// brought into a's axes. Example: p_a = 0.1, offset 0.45 and transformed p_b = -0.4 give 0.95,
// which rounds to 1.
Vector<3> FrameFieldParameterization::Impl::jump(index_t a, index_t b) const {
    const FrameTransform<3> transform{field_.frame(a), field_.frame(b)};
    const auto difference = Vector<3>{parameters_[a]} + offset(a, b) -
                            Vector<3>{transform.apply(parameters_[b])};
    Vector<3> result;
    for (local_index_t k = 0; k < 3; ++k) {
        // std::round rounds halves away from zero, so 0.5 gives 1 and -0.5 gives -1.
        result.set_value(k, std::round(difference.value(k)));
    }
    return result;
}

// Facets and tetrahedra are independent: each iteration writes only its own
// attribute value and flag.
void FrameFieldParameterization::Impl::mark_singular_facets() {
    // The per-facet flags are kept apart from the attribute so that they can be counted after the
    // parallel loop.
    std::vector<char> is_singular(solid_.nb_facets(), 0);
    parallel_for(0, solid_.nb_facets(), [&](index_t f) {
        const auto vertices = solid_.facet_vertices(f);
        const auto p = vertices[0];
        const auto q = vertices[1];
        const auto r = vertices[2];
        const FrameTransform<3> pq{field_.frame(p), field_.frame(q)};
        const FrameTransform<3> qr{field_.frame(q), field_.frame(r)};
        const FrameTransform<3> rp{field_.frame(r), field_.frame(p)};
        // Around the loop p -> q -> r -> p, each transform carrying the
        // result into the axes of the vertex before it.
        const auto loop = pq.apply(qr.apply(rp.apply(Frame<3>{})));
        bool singular{false};
        for (local_index_t k = 0; k < 3; ++k) {
            if (std::fabs(loop.direction(k).value(k) - 1.) >
                CLOSURE_TOLERANCE) {
                singular = true;
            }
        }
        // The jump closure is checked only when the frames close up. Since jumps are integers, any
        // mismatch is at least 1 and far exceeds the tolerance.
        if (!singular) {
            // jump reads parameters_, so this must run after the phases are saved and before they
            // are cleared.
            const auto closure = jump(p, q) + pq.apply(jump(q, r)) - jump(p, r);
            for (local_index_t k = 0; k < 3; ++k) {
                if (std::fabs(closure.value(k)) > CLOSURE_TOLERANCE) {
                    singular = true;
                }
            }
        }
        // Written either way, so that a facet that passes now loses an
        // earlier mark.
        singular_->set_value(f, singular);
        is_singular[f] = singular ? 1 : 0;
    });
    summary_.nb_singular_facets = static_cast<index_t>(
        std::count(is_singular.begin(), is_singular.end(), 1));
}

void FrameFieldParameterization::Impl::write_corner_parameters() {
    // Must run after mark_singular_facets, because the singular check reads those marks.
    // Tetrahedra that touch a singular facet are skipped and keep whatever corner value they had
    // before.
    std::vector<char> is_regular(solid_.nb_polyhedra(), 0);
    parallel_for(0, solid_.nb_polyhedra(), [&](index_t t) {
        if (touches_singular_facet(t)) {
            return;
        }
        const auto c = solid_.polyhedron_vertex({t, 0});
        CornerParameters corners;
        corners[0] = parameters_[c];
        for (local_index_t j = 1; j < 4; ++j) {
            const auto d = solid_.polyhedron_vertex({t, j});
            const FrameTransform<3> transform{field_.frame(c), field_.frame(d)};
            // All four corners are put into the axes of vertex c. The added jump puts corner j
            // within half a unit per coordinate of parameters_[c] plus offset(c, d), so one
            // tetrahedron never spans a cut.
            corners[j] = transform.apply(parameters_[d]) + jump(c, d);
        }
        corners_->set_value(t, corners);
        is_regular[t] = 1;
    });
    summary_.nb_regular_tetrahedra = static_cast<index_t>(
        std::count(is_regular.begin(), is_regular.end(), 1));
}

// The order matters. The metric changes the frames before offsets are taken from them. The offsets
// feed the rows, the solved phases feed the jumps, and the singular marks gate the corner
// parameters.
void FrameFieldParameterization::Impl::compute_parameterization() {
    const Timer total;
    // The summary is reset on each call, so it always describes the latest run.
    summary_ = Summary{};
    summary_.method = options_.method;
    Timer step;
    field_.apply_inverse_metric(metric_);
    compute_edge_offsets();
    summary_.offsets_seconds = step.seconds();

    step.reset();
    const auto locked = locked_variables();
    summary_.nb_variables = static_cast<index_t>(locked.size());
    for (const auto is_locked : locked) {
        summary_.nb_locked_variables += is_locked ? 1 : 0;
    }
    // Two rows for each of the three coordinates of every edge, matching add_rows.
    summary_.nb_rows = NB_VARIABLES_PER_VERTEX * solid_.nb_edges();
    // This starts the assembly time with the locking time; each solver adds its own assembly time
    // to it.
    summary_.assembly_seconds = step.seconds();
    const auto values = solve(locked);

    Logger::log_trace("[FrameFieldParameterization] Saving result");
    parameters_.assign(solid_.nb_vertices(), Point<3>{});
    for (index_t v = 0; v < solid_.nb_vertices(); ++v) {
        for (local_index_t k = 0; k < 3; ++k) {
            const auto re = variable(v, k);
            // Locked coordinates keep 0, which is the phase of the 1 + 0i they were fixed to.
            if (locked[re]) {
                continue;
            }
            // atan2 returns a value in (-pi, pi], so parameters lie in (-0.5, 0.5]. Example: (re,
            // im) = (0, 1) gives pi/2 / 2pi = 0.25.
            parameters_[v].set_value(
                k, std::atan2(values[re + 1], values[re]) / TWO_PI);
        }
    }

    step.reset();
    mark_singular_facets();
    summary_.singular_facets_seconds = step.seconds();
    step.reset();
    write_corner_parameters();
    summary_.corner_parameters_seconds = step.seconds();
    // Frees the per-run buffers once the attributes are written. offset and jump cannot be used
    // after this point.
    parameters_ = {};
    offsets_ = {};
    summary_.total_seconds = total.seconds();
    Logger::log_trace(
        "[FrameFieldParameterization] Parameterization completed in ",
        total.duration());
}

// Delegates with default-constructed options, which are still validated in Impl.
FrameFieldParameterization::FrameFieldParameterization(FrameField& field,
                                                       const Metric<3>& metric)
    : FrameFieldParameterization{field, metric, Options{}} {}

FrameFieldParameterization::FrameFieldParameterization(FrameField& field,
                                                       const Metric<3>& metric,
                                                       const Options& options)
    : impl_{std::make_unique<Impl>(field, metric, options)} {}

// Not defaulted inline because Impl is incomplete in the header.
FrameFieldParameterization::~FrameFieldParameterization() = default;

// May be called more than once. Each call resets the summary and rewrites the singular marks and
// the corner parameters of regular tetrahedra.
void FrameFieldParameterization::compute_parameterization() {
    impl_->compute_parameterization();
}

// The reference lives as long as this object. If a solve throws, it keeps the fields that were
// recorded before the throw.
const FrameFieldParameterization::Summary& FrameFieldParameterization::summary()
    const {
    return impl_->summary();
}

}  // namespace quarn
