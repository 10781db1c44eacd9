// SPDX-License-Identifier: MIT
// Refinement of a smoothed frame field: rounds of neighbour averaging or of
// implicit diffusion of the frames' harmonics, and L-BFGS over rotations.
#include "quarn/numerics/frame_field/frame_field_refinement.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/parallel.hpp>
#include <quarn/basic/timer.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>

namespace quarn {
namespace {

using internal::Harmonic;
using internal::HarmonicMatrix;
using internal::NB_HARMONIC_COEFFICIENTS;

// Below this length an averaged harmonic has no direction to project: the
// neighbours cancel out and the vertex keeps its frame.
constexpr double MIN_HARMONIC_LENGTH = 1e-12;
// Floor of |dh/dangle|^2 in the L-BFGS scaling, far below its usual value
// (about 20/3 for every angle of a unit harmonic).
constexpr double MIN_CURVATURE = 1e-6;
// The penalty w^2 of the implicit rounds on the part of an aligned vertex's
// harmonic that leaves its family's plane, as the smoothing's for weight 1.
constexpr double ALIGNMENT_PENALTY = 1e4;

enum struct VertexKind : char { free, aligned, fixed };

// The frames with an axis along a direction n: R(n) Z(theta) f0, whose
// axes are the columns of T(n) Rz(theta).
struct AlignedFamily {
    HarmonicMatrix rotation;
    internal::AxisMatrix axes;
};

// The solid's vertex neighbours through its edges, in edge order.
struct Neighbours {
    std::vector<index_t> offsets;
    std::vector<index_t> vertices;
};

Neighbours solid_neighbours(const TetrahedralSolid<3>& solid) {
    Neighbours result;
    result.offsets.assign(solid.nb_vertices() + 1, 0);
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        ++result.offsets[vertices[0] + 1];
        ++result.offsets[vertices[1] + 1];
    }
    for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        result.offsets[v + 1] += result.offsets[v];
    }
    result.vertices.resize(result.offsets.back());
    auto next = result.offsets;
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        result.vertices[next[vertices[0]]++] = vertices[1];
        result.vertices[next[vertices[1]]++] = vertices[0];
    }
    return result;
}

Harmonic transpose_multiply(const HarmonicMatrix& matrix,
                            const Harmonic& harmonic) {
    Harmonic result{};
    for (local_index_t row = 0; row < NB_HARMONIC_COEFFICIENTS; ++row) {
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            result[k] += matrix[row][k] * harmonic[row];
        }
    }
    return result;
}

double distance(const Harmonic& a, const Harmonic& b) {
    double sum{0.};
    for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    }
    return std::sqrt(sum);
}

// The frame of the family closest to the target: in the family's own
// coordinates the frames are sqrt(7/12) e4 + sqrt(5/12) (sin 4t e0 + cos 4t
// e8), so only the (e0, e8) part of the target matters.
bool project_to_family(const AlignedFamily& family,
                       const Harmonic& target,
                       Harmonic& harmonic,
                       Frame<3>& frame) {
    const auto local = transpose_multiply(family.rotation, target);
    const auto length = std::hypot(local[0], local[8]);
    if (length <= MIN_HARMONIC_LENGTH) {
        return false;
    }
    const auto theta = std::atan2(local[0], local[8]) / 4.;
    Harmonic reference{};
    reference[4] = internal::reference_zonal_weight();
    reference[0] = internal::reference_sectoral_weight() * local[0] / length;
    reference[8] = internal::reference_sectoral_weight() * local[8] / length;
    harmonic = internal::multiply(family.rotation, reference);
    const auto c = std::cos(theta);
    const auto s = std::sin(theta);
    frame =
        Frame<3>{{internal::multiply(family.axes, Vector<3>{{c, s, 0.}}),
                  internal::multiply(family.axes, Vector<3>{{-s, c, 0.}}),
                  internal::multiply(family.axes, Vector<3>{{0., 0., 1.}})}};
    return true;
}

// Sum over v's neighbours of |h - h_n|^2, the edges' share of the energy
// that v's harmonic h sees.
double local_energy(const Neighbours& neighbours,
                    const std::vector<Harmonic>& harmonics,
                    index_t v,
                    const Harmonic& h) {
    double sum{0.};
    for (auto n = neighbours.offsets[v]; n < neighbours.offsets[v + 1]; ++n) {
        const auto& other = harmonics[neighbours.vertices[n]];
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            sum += (h[k] - other[k]) * (h[k] - other[k]);
        }
    }
    return sum;
}

// Sum over the edges of |h_a - h_b|^2, summed in fixed chunks so that it
// does not depend on the threads.
double edge_energy(const Neighbours& neighbours,
                   const std::vector<Harmonic>& harmonics) {
    return 0.5 * parallel_sum(harmonics.size(), 4096,
                              [&](std::size_t first, std::size_t last) {
                                  double sum{0.};
                                  for (auto v = first; v < last; ++v) {
                                      const auto i = static_cast<index_t>(v);
                                      sum += local_energy(neighbours, harmonics,
                                                          i, harmonics[i]);
                                  }
                                  return sum;
                              });
}

/// What both refinements share: the vertices' kinds and families, the
/// neighbours, and the frames with their harmonics.
struct RefinementState {
    std::vector<VertexKind> kinds;
    std::vector<index_t> family_of;
    std::vector<AlignedFamily> families;
    Neighbours neighbours;
    std::vector<Frame<3>> frames;
    std::vector<Harmonic> harmonics;
};

// The frame of an aligned vertex at angle theta in its family, and its
// harmonic R(n) (sqrt(7/12) e4 + sqrt(5/12) (sin 4t e0 + cos 4t e8)).
Harmonic family_harmonic(const AlignedFamily& family, double theta) {
    Harmonic reference{};
    reference[4] = internal::reference_zonal_weight();
    reference[0] = internal::reference_sectoral_weight() * std::sin(4. * theta);
    reference[8] = internal::reference_sectoral_weight() * std::cos(4. * theta);
    return internal::multiply(family.rotation, reference);
}

Frame<3> family_frame(const AlignedFamily& family, double theta) {
    const auto c = std::cos(theta);
    const auto s = std::sin(theta);
    return Frame<3>{{internal::multiply(family.axes, Vector<3>{{c, s, 0.}}),
                     internal::multiply(family.axes, Vector<3>{{-s, c, 0.}}),
                     internal::multiply(family.axes, Vector<3>{{0., 0., 1.}})}};
}

Frame<3> frame_of_axes(const internal::AxisMatrix& axes) {
    std::array<Vector<3>, 3> columns;
    for (local_index_t c = 0; c < 3; ++c) {
        columns[c] = Vector<3>{{axes[0][c], axes[1][c], axes[2][c]}};
    }
    return Frame<3>{columns};
}

internal::AxisMatrix multiply(const internal::AxisMatrix& a,
                              const internal::AxisMatrix& b) {
    internal::AxisMatrix result{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                result[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return result;
}

// Jacobi rounds of neighbour averaging and projection. With
// only_descent, a vertex takes its new harmonic only when that lowers the
// energy of its edges against its neighbours' harmonics of the round
// before; otherwise it keeps its frame for the round.
void refine_by_averaging(const FrameFieldRefinementOptions& options,
                         RefinementState& state,
                         FrameFieldRefinementSummary& summary) {
    const auto& kinds = state.kinds;
    const auto& neighbours = state.neighbours;
    auto& frames = state.frames;
    auto& harmonics = state.harmonics;
    const auto nb_vertices = static_cast<index_t>(frames.size());

    // Jacobi rounds: every vertex reads the values of the step before only,
    // so the result does not depend on the order or the threads. A round
    // averages nb_diffusion_steps times (aligned vertices back to their
    // family after each), then projects the free vertices to frames: more
    // steps reach further than one ring, which lets the projection undo
    // defects that a one-ring average keeps in place.
    std::vector<Harmonic> diffused = harmonics;
    std::vector<Harmonic> next = harmonics;
    std::vector<Frame<3>> previous_frames;
    std::vector<double> changes(nb_vertices, 0.);
    std::vector<char> failed(nb_vertices, 0);
    const auto relaxation = options.relaxation;
    const auto average = [&](index_t v) {
        next[v] = diffused[v];
        const auto first = neighbours.offsets[v];
        const auto last = neighbours.offsets[v + 1];
        if (kinds[v] == VertexKind::fixed || first == last) {
            return;
        }
        Harmonic mean{};
        for (auto n = first; n < last; ++n) {
            const auto& h = diffused[neighbours.vertices[n]];
            for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                mean[k] += h[k];
            }
        }
        const auto scale = relaxation / static_cast<double>(last - first);
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            next[v][k] = (1. - relaxation) * diffused[v][k] + scale * mean[k];
        }
        if (kinds[v] == VertexKind::aligned) {
            Harmonic projected;
            if (project_to_family(state.families[state.family_of[v]], next[v],
                                  projected, frames[v])) {
                next[v] = projected;
            } else {
                next[v] = diffused[v];
            }
        }
    };
    for (index_t round = 0; round < options.nb_rounds; ++round) {
        if (options.only_descent) {
            previous_frames = frames;
        }
        diffused = harmonics;
        for (index_t step = 0; step < options.nb_diffusion_steps; ++step) {
            parallel_for(0, nb_vertices, average);
            std::swap(diffused, next);
        }
        parallel_for(0, nb_vertices, [&](index_t v) {
            if (kinds[v] == VertexKind::free &&
                std::sqrt(internal::dot(diffused[v], diffused[v])) >
                    MIN_HARMONIC_LENGTH) {
                const auto projection = internal::project_harmonic(diffused[v]);
                if (projection.is_converged) {
                    frames[v] = projection.frame;
                    diffused[v] = projection.harmonic;
                } else {
                    failed[v] = 1;
                    diffused[v] = harmonics[v];
                }
            } else if (kinds[v] == VertexKind::free) {
                diffused[v] = harmonics[v];
            }
            if (options.only_descent && kinds[v] != VertexKind::fixed &&
                !(local_energy(neighbours, harmonics, v, diffused[v]) <
                  local_energy(neighbours, harmonics, v, harmonics[v]))) {
                diffused[v] = harmonics[v];
                frames[v] = previous_frames[v];
            }
            changes[v] = distance(diffused[v], harmonics[v]);
        });
        std::swap(harmonics, diffused);
        const auto largest =
            nb_vertices == 0
                ? 0.
                : *std::max_element(changes.begin(), changes.end());
        summary.nb_rounds = round + 1;
        summary.last_change = largest;
        Logger::log_trace("[FrameFieldSmoother] Refinement round ", round + 1,
                          ": largest change ", largest);
        if (largest <= options.tolerance) {
            summary.is_converged = true;
            break;
        }
    }
    for (const auto f : failed) {
        summary.nb_failed_projections += f;
    }
}

/// The energy of the projected harmonics over the edges as a function of
/// per-vertex rotations: three angles (alpha, beta, gamma) per free vertex,
/// h = R(alpha, beta, gamma) h0, and one angle theta per aligned vertex, h
/// its family's harmonic at theta; fixed vertices have none.
class RotationEnergy {
public:
    explicit RotationEnergy(RefinementState& state) : state_(state) {
        const auto nb_vertices = static_cast<index_t>(state.frames.size());
        first_variable_.assign(nb_vertices + 1, 0);
        for (index_t v = 0; v < nb_vertices; ++v) {
            const bool is_isolated =
                state.neighbours.offsets[v] == state.neighbours.offsets[v + 1];
            index_t count{0};
            if (!is_isolated && state.kinds[v] == VertexKind::free) {
                count = 3;
            } else if (!is_isolated && state.kinds[v] == VertexKind::aligned) {
                count = 1;
            }
            first_variable_[v + 1] = first_variable_[v] + count;
        }
        base_axes_.resize(nb_vertices);
        jacobians_.resize(nb_vertices);
    }

    index_t nb_variables() const { return first_variable_.back(); }

    // Starting values: no rotation for free vertices, whose base becomes
    // their frame; the family angle of the current harmonic for aligned
    // ones, which puts them exactly on their family.
    void start(std::vector<double>& x) {
        x.assign(nb_variables(), 0.);
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            const auto count = first_variable_[v + 1] - first;
            if (count == 3) {
                const auto angles = internal::frame_angles(state_.frames[v]);
                base_axes_[v] = internal::axis_rotation(angles);
                state_.harmonics[v] =
                    internal::rotate(angles, internal::reference_harmonic());
            } else if (count == 1) {
                const auto& family = state_.families[state_.family_of[v]];
                const auto local =
                    transpose_multiply(family.rotation, state_.harmonics[v]);
                x[first] = std::atan2(local[0], local[8]) / 4.;
            }
        });
        base_harmonics_ = state_.harmonics;
    }

    // Moves the bases of free vertices to their current rotation and sets
    // their angles back to 0, so that the angles stay small.
    void rebase(std::vector<double>& x) {
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            if (first_variable_[v + 1] - first != 3) {
                return;
            }
            const internal::RotationAngles angles{x[first], x[first + 1],
                                                  x[first + 2]};
            base_axes_[v] =
                multiply(internal::axis_rotation(angles), base_axes_[v]);
            base_harmonics_[v] = internal::rotate(angles, base_harmonics_[v]);
            x[first] = x[first + 1] = x[first + 2] = 0.;
        });
    }

    // The energy at x, its gradient, and the vertices' harmonics at x in
    // the state.
    double evaluate(const std::vector<double>& x,
                    std::vector<double>& gradient) {
        auto& harmonics = state_.harmonics;
        const auto& generators = generator_matrices();
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            const auto count = first_variable_[v + 1] - first;
            if (count == 3) {
                // h = A B C h0 with A = Y Z(alpha) Y^T, B = X^T Z(beta) X,
                // C = Z(gamma); A' = Lx A, B' = Ly B, C' = Lz C.
                const auto c = internal::multiply(
                    internal::z_rotation(x[first + 2]), base_harmonics_[v]);
                const auto& x_matrix = internal::x_rotation();
                const auto& y_matrix = internal::y_rotation();
                const auto apply_b = [&](const Harmonic& h) {
                    return transpose_multiply(
                        x_matrix,
                        internal::multiply(internal::z_rotation(x[first + 1]),
                                           internal::multiply(x_matrix, h)));
                };
                const auto apply_a = [&](const Harmonic& h) {
                    return internal::multiply(
                        y_matrix,
                        internal::multiply(internal::z_rotation(x[first]),
                                           transpose_multiply(y_matrix, h)));
                };
                const auto bc = apply_b(c);
                harmonics[v] = apply_a(bc);
                jacobians_[v][0] =
                    internal::multiply(generators[0], harmonics[v]);
                jacobians_[v][1] =
                    apply_a(internal::multiply(generators[1], bc));
                jacobians_[v][2] =
                    apply_a(apply_b(internal::multiply(generators[2], c)));
            } else if (count == 1) {
                const auto& family = state_.families[state_.family_of[v]];
                const auto theta = x[first];
                harmonics[v] = family_harmonic(family, theta);
                Harmonic derivative{};
                derivative[0] = 4. * internal::reference_sectoral_weight() *
                                std::cos(4. * theta);
                derivative[8] = -4. * internal::reference_sectoral_weight() *
                                std::sin(4. * theta);
                jacobians_[v][0] =
                    internal::multiply(family.rotation, derivative);
            }
        });
        const auto& neighbours = state_.neighbours;
        gradient.assign(nb_variables(), 0.);
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            const auto count = first_variable_[v + 1] - first;
            if (count == 0) {
                return;
            }
            Harmonic g{};
            const auto& h = harmonics[v];
            for (auto n = neighbours.offsets[v]; n < neighbours.offsets[v + 1];
                 ++n) {
                const auto& other = harmonics[neighbours.vertices[n]];
                for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                    g[k] += 2. * (h[k] - other[k]);
                }
            }
            for (index_t i = 0; i < count; ++i) {
                gradient[first + i] = internal::dot(jacobians_[v][i], g);
            }
        });
        return edge_energy(neighbours, harmonics);
    }

    // The Gauss-Newton diagonal of the Hessian at the last point evaluated:
    // 2 deg(v) |dh/dangle|^2 per angle, the curvature of the vertex's edges
    // with its neighbours held.
    void curvatures(std::vector<double>& diagonal) const {
        diagonal.resize(nb_variables());
        const auto& offsets = state_.neighbours.offsets;
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            const auto count = first_variable_[v + 1] - first;
            const auto degree =
                static_cast<double>(offsets[v + 1] - offsets[v]);
            for (index_t i = 0; i < count; ++i) {
                diagonal[first + i] =
                    2. * degree *
                    std::max(internal::dot(jacobians_[v][i], jacobians_[v][i]),
                             MIN_CURVATURE);
            }
        });
    }

    // The frames of the state at x.
    void write_frames(const std::vector<double>& x) {
        parallel_for(0, nb_vertices(), [&](index_t v) {
            const auto first = first_variable_[v];
            const auto count = first_variable_[v + 1] - first;
            if (count == 3) {
                const internal::RotationAngles angles{x[first], x[first + 1],
                                                      x[first + 2]};
                state_.frames[v] = frame_of_axes(
                    multiply(internal::axis_rotation(angles), base_axes_[v]));
            } else if (count == 1) {
                state_.frames[v] = family_frame(
                    state_.families[state_.family_of[v]], x[first]);
            }
        });
    }

private:
    index_t nb_vertices() const {
        return static_cast<index_t>(state_.frames.size());
    }

    static const std::array<HarmonicMatrix, 3>& generator_matrices() {
        static const std::array<HarmonicMatrix, 3> generators{
            internal::generator(0), internal::generator(1),
            internal::generator(2)};
        return generators;
    }

    RefinementState& state_;
    std::vector<index_t> first_variable_;
    std::vector<internal::AxisMatrix> base_axes_;
    std::vector<Harmonic> base_harmonics_;
    std::vector<std::array<Harmonic, 3>> jacobians_;
};

double vector_dot(const std::vector<double>& a, const std::vector<double>& b) {
    return parallel_sum(a.size(), 8192,
                        [&](std::size_t first, std::size_t last) {
                            double sum{0.};
                            for (auto i = first; i < last; ++i) {
                                sum += a[i] * b[i];
                            }
                            return sum;
                        });
}

double largest_magnitude(const std::vector<double>& values) {
    double largest{0.};
    for (const auto value : values) {
        largest = std::max(largest, std::fabs(value));
    }
    return largest;
}

// x + step d, in place into out.
void step_along(const std::vector<double>& x,
                double step,
                const std::vector<double>& d,
                std::vector<double>& out) {
    out.resize(x.size());
    parallel_for(0, static_cast<index_t>(x.size()),
                 [&](index_t i) { out[i] = x[i] + step * d[i]; });
}

// L-BFGS on the rotation angles, with a backtracking line search that asks
// for a sufficient decrease (Armijo). The initial inverse Hessian of the
// two-loop recursion is the inverse of the Gauss-Newton diagonal (vertex
// degree times the squared derivative of the harmonic by the angle), scaled
// by s.y / y.D^-1 y: vertices of high degree and angles that turn the
// harmonic fast take shorter steps, which a single scalar cannot give.
// Reductions are summed in fixed chunks and every other loop writes per
// index, so the iterates do not depend on the threads. The angles are
// folded into the vertices' bases every REBASE_INTERVAL iterations (the
// history restarts then), which keeps them away from the poles of the
// angle chart.
void refine_by_rotations(const FrameFieldRefinementOptions& options,
                         RefinementState& state,
                         FrameFieldRefinementSummary& summary) {
    constexpr index_t REBASE_INTERVAL = 100;
    constexpr double ARMIJO = 1e-4;
    constexpr index_t MAX_BACKTRACKS = 40;
    // The largest turn of an angle in a first step or after a restart.
    constexpr double FIRST_STEP = 0.1;
    RotationEnergy energy{state};
    std::vector<double> x;
    energy.start(x);
    const auto n = x.size();
    std::vector<double> gradient;
    auto value = energy.evaluate(x, gradient);
    summary.energy_before = value;
    std::vector<double> curvature;
    energy.curvatures(curvature);
    std::vector<std::vector<double>> s_history;
    std::vector<std::vector<double>> y_history;
    std::vector<double> rho_history;
    std::vector<double> direction(n);
    std::vector<double> trial;
    std::vector<double> trial_gradient;
    std::vector<double> scaled_y(n);
    std::vector<double> alpha(options.nb_history, 0.);
    std::vector<double> values;
    const auto nb_variables = static_cast<index_t>(n);
    // The scaled steepest descent -D^-1 g, turning no angle by more than
    // FIRST_STEP.
    const auto first_direction = [&] {
        parallel_for(0, nb_variables, [&](index_t k) {
            direction[k] = -gradient[k] / curvature[k];
        });
        const auto largest = largest_magnitude(direction);
        if (largest > FIRST_STEP) {
            const auto factor = FIRST_STEP / largest;
            parallel_for(0, nb_variables,
                         [&](index_t k) { direction[k] *= factor; });
        }
    };
    for (index_t iteration = 0; iteration < options.nb_rounds; ++iteration) {
        const auto largest_gradient = largest_magnitude(gradient);
        summary.last_change = largest_gradient;
        if (largest_gradient <= options.tolerance) {
            summary.is_converged = true;
            break;
        }
        if (iteration > 0 && iteration % REBASE_INTERVAL == 0) {
            energy.rebase(x);
            value = energy.evaluate(x, gradient);
            energy.curvatures(curvature);
            s_history.clear();
            y_history.clear();
            rho_history.clear();
        }
        // Two-loop recursion: direction = -H gradient.
        const auto m = s_history.size();
        if (m == 0) {
            first_direction();
        } else {
            parallel_for(0, nb_variables,
                         [&](index_t i) { direction[i] = -gradient[i]; });
            for (auto i = m; i-- > 0;) {
                alpha[i] = rho_history[i] * vector_dot(s_history[i], direction);
                const auto a = alpha[i];
                const auto& y = y_history[i];
                parallel_for(0, nb_variables,
                             [&](index_t k) { direction[k] -= a * y[k]; });
            }
            const auto& last_y = y_history[m - 1];
            parallel_for(0, nb_variables, [&](index_t k) {
                scaled_y[k] = last_y[k] / curvature[k];
            });
            const auto scale = vector_dot(s_history[m - 1], last_y) /
                               vector_dot(last_y, scaled_y);
            parallel_for(0, nb_variables, [&](index_t k) {
                direction[k] *= scale / curvature[k];
            });
            for (std::size_t i = 0; i < m; ++i) {
                const auto beta =
                    rho_history[i] * vector_dot(y_history[i], direction);
                const auto a = alpha[i];
                const auto& s = s_history[i];
                parallel_for(0, nb_variables, [&](index_t k) {
                    direction[k] += (a - beta) * s[k];
                });
            }
        }
        auto slope = vector_dot(gradient, direction);
        if (!(slope < 0.)) {
            // Not a descent direction: restart from the scaled gradient.
            s_history.clear();
            y_history.clear();
            rho_history.clear();
            first_direction();
            slope = vector_dot(gradient, direction);
        }
        double step = 1.;
        double trial_value = 0.;
        bool is_accepted = false;
        for (index_t b = 0; b < MAX_BACKTRACKS; ++b) {
            step_along(x, step, direction, trial);
            trial_value = energy.evaluate(trial, trial_gradient);
            if (trial_value <= value + ARMIJO * step * slope) {
                is_accepted = true;
                break;
            }
            step *= 0.5;
        }
        summary.nb_rounds = iteration + 1;
        if (!is_accepted) {
            // No decrease along the direction: the energy is at its
            // floor to rounding; keep the last accepted point.
            energy.evaluate(x, gradient);
            summary.is_converged = true;
            break;
        }
        energy.curvatures(curvature);
        std::vector<double> s(n);
        std::vector<double> y(n);
        parallel_for(0, nb_variables, [&](index_t k) {
            s[k] = trial[k] - x[k];
            y[k] = trial_gradient[k] - gradient[k];
        });
        const auto sy = vector_dot(s, y);
        std::swap(x, trial);
        std::swap(gradient, trial_gradient);
        const auto decrease = value - trial_value;
        value = trial_value;
        if (sy > 1e-12 * std::sqrt(vector_dot(s, s) * vector_dot(y, y))) {
            if (s_history.size() == options.nb_history) {
                s_history.erase(s_history.begin());
                y_history.erase(y_history.begin());
                rho_history.erase(rho_history.begin());
            }
            s_history.push_back(std::move(s));
            y_history.push_back(std::move(y));
            rho_history.push_back(1. / sy);
        }
        Logger::log_trace("[FrameFieldSmoother] Refinement iteration ",
                          iteration + 1, ": energy ", value);
        if (decrease <= 1e-12 * std::max(value, 1e-300)) {
            summary.is_converged = true;
            break;
        }
        // The stall rule: too little decrease over the window.
        values.push_back(value);
        const auto window = options.stall_window;
        if (window > 0 && values.size() > window &&
            values[values.size() - 1 - window] - value <
                options.stall_decrease * value) {
            summary.is_converged = true;
            break;
        }
    }
    summary.energy_after = value;
    energy.write_frames(x);
}

// Implicit diffusion rounds: each solves (L + mu I + P) x = mu h + P h + (the
// held neighbours' harmonics) by a few Jacobi-preconditioned
// conjugate-gradient iterations from x = h, with L the graph Laplacian of
// the edges over the vertices that move, P the penalty w^2 (I - a a^T -
// b b^T) that keeps an aligned vertex's harmonic in its family's plane, and
// h the harmonics of the frames, then projects x back to frames (Newton
// projection for free vertices, the family's angle for aligned ones). A
// round is one implicit step of the heat flow of the harmonics by 1 / mu:
// it moves the field over many rings at once, where the L-BFGS steps move
// defects slowly. Fixed and isolated vertices are held. Dot products are
// summed in fixed chunks, so the rounds do not depend on the threads.
class ImplicitDiffusion {
public:
    explicit ImplicitDiffusion(RefinementState& state) : state_(state) {
        const auto nb_vertices = static_cast<index_t>(state.frames.size());
        const auto& offsets = state.neighbours.offsets;
        is_held_.assign(nb_vertices, 0);
        parallel_for(0, nb_vertices, [&](index_t v) {
            is_held_[v] = state.kinds[v] == VertexKind::fixed ||
                          offsets[v] == offsets[v + 1];
        });
    }

    // One round from the state's harmonics; the frames and harmonics of the
    // moved vertices are replaced by the projections. Returns the vertices
    // whose projection failed (they keep their frame).
    index_t round(double mu, index_t nb_iterations) {
        const auto nb_vertices = static_cast<index_t>(state_.frames.size());
        mu_ = mu;
        set_inverse_diagonal();
        const auto& h = state_.harmonics;
        const auto& neighbours = state_.neighbours;
        // The right-hand side, and the first residual from x = h.
        x_ = h;
        rhs_.resize(nb_vertices);
        residual_.resize(nb_vertices);
        parallel_for(0, nb_vertices, [&](index_t v) {
            rhs_[v] = Harmonic{};
            if (is_held_[v]) {
                residual_[v] = Harmonic{};
                return;
            }
            Harmonic sum{};
            for (auto n = neighbours.offsets[v]; n < neighbours.offsets[v + 1];
                 ++n) {
                const auto other = neighbours.vertices[n];
                if (is_held_[other]) {
                    add(sum, h[other], 1.);
                }
            }
            add(sum, h[v], mu_);
            add(sum, penalty(v, h[v]), 1.);
            rhs_[v] = sum;
        });
        multiply(x_, product_);
        parallel_for(0, nb_vertices, [&](index_t v) {
            for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                residual_[v][k] = rhs_[v][k] - product_[v][k];
            }
        });
        precondition(residual_, preconditioned_);
        direction_ = preconditioned_;
        auto rz = dot(residual_, preconditioned_);
        for (index_t iteration = 0; iteration < nb_iterations && rz > 0.;
             ++iteration) {
            multiply(direction_, product_);
            const auto curvature = dot(direction_, product_);
            if (!(curvature > 0.)) {
                break;
            }
            const auto step = rz / curvature;
            parallel_for(0, nb_vertices, [&](index_t v) {
                add(x_[v], direction_[v], step);
                add(residual_[v], product_[v], -step);
            });
            precondition(residual_, preconditioned_);
            const auto next_rz = dot(residual_, preconditioned_);
            const auto beta = next_rz / rz;
            rz = next_rz;
            parallel_for(0, nb_vertices, [&](index_t v) {
                for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                    direction_[v][k] =
                        preconditioned_[v][k] + beta * direction_[v][k];
                }
            });
        }
        // Back to frames.
        std::vector<char> failed(nb_vertices, 0);
        parallel_for(0, nb_vertices, [&](index_t v) {
            if (is_held_[v]) {
                return;
            }
            const auto& target = x_[v];
            if (state_.kinds[v] == VertexKind::aligned) {
                Harmonic projected;
                if (project_to_family(state_.families[state_.family_of[v]],
                                      target, projected, state_.frames[v])) {
                    state_.harmonics[v] = projected;
                }
                return;
            }
            if (!(std::sqrt(internal::dot(target, target)) >
                  MIN_HARMONIC_LENGTH)) {
                return;
            }
            const auto projection = internal::project_harmonic_newton(target);
            if (projection.is_converged) {
                state_.frames[v] = projection.frame;
                state_.harmonics[v] = projection.harmonic;
            } else {
                failed[v] = 1;
            }
        });
        index_t nb_failed{0};
        for (const auto f : failed) {
            nb_failed += f;
        }
        return nb_failed;
    }

private:
    static void add(Harmonic& to, const Harmonic& from, double factor) {
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            to[k] += factor * from[k];
        }
    }

    // The inverse diagonal of A, the Jacobi preconditioner.
    void set_inverse_diagonal() {
        const auto nb_vertices = static_cast<index_t>(state_.frames.size());
        const auto& offsets = state_.neighbours.offsets;
        inverse_diagonal_.resize(nb_vertices);
        parallel_for(0, nb_vertices, [&](index_t v) {
            const auto base =
                static_cast<double>(offsets[v + 1] - offsets[v]) + mu_;
            auto& inverse = inverse_diagonal_[v];
            inverse.fill(1. / base);
            if (state_.kinds[v] != VertexKind::aligned) {
                return;
            }
            const auto& rotation =
                state_.families[state_.family_of[v]].rotation;
            for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                const auto a = rotation[k][0];
                const auto b = rotation[k][8];
                inverse[k] =
                    1. / (base + ALIGNMENT_PENALTY * (1. - a * a - b * b));
            }
        });
    }

    // P y at v: w^2 (y - (a.y) a - (b.y) b) at aligned vertices, 0 elsewhere.
    Harmonic penalty(index_t v, const Harmonic& y) const {
        if (state_.kinds[v] != VertexKind::aligned) {
            return Harmonic{};
        }
        const auto& rotation = state_.families[state_.family_of[v]].rotation;
        double along_a{0.};
        double along_b{0.};
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            along_a += rotation[k][0] * y[k];
            along_b += rotation[k][8] * y[k];
        }
        Harmonic result;
        for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
            result[k] = ALIGNMENT_PENALTY * (y[k] - along_a * rotation[k][0] -
                                             along_b * rotation[k][8]);
        }
        return result;
    }

    // y = A x over the moving vertices; 0 at held ones.
    void multiply(const std::vector<Harmonic>& x,
                  std::vector<Harmonic>& y) const {
        const auto nb_vertices = static_cast<index_t>(x.size());
        const auto& neighbours = state_.neighbours;
        y.resize(nb_vertices);
        parallel_for(0, nb_vertices, [&](index_t v) {
            if (is_held_[v]) {
                y[v] = Harmonic{};
                return;
            }
            const auto first = neighbours.offsets[v];
            const auto last = neighbours.offsets[v + 1];
            auto result = penalty(v, x[v]);
            add(result, x[v], static_cast<double>(last - first) + mu_);
            for (auto n = first; n < last; ++n) {
                const auto other = neighbours.vertices[n];
                if (!is_held_[other]) {
                    add(result, x[other], -1.);
                }
            }
            y[v] = result;
        });
    }

    void precondition(const std::vector<Harmonic>& r,
                      std::vector<Harmonic>& z) const {
        z.resize(r.size());
        parallel_for(0, static_cast<index_t>(r.size()), [&](index_t v) {
            for (local_index_t k = 0; k < NB_HARMONIC_COEFFICIENTS; ++k) {
                z[v][k] = inverse_diagonal_[v][k] * r[v][k];
            }
        });
    }

    static double dot(const std::vector<Harmonic>& a,
                      const std::vector<Harmonic>& b) {
        return parallel_sum(a.size(), 4096,
                            [&](std::size_t first, std::size_t last) {
                                double sum{0.};
                                for (auto v = first; v < last; ++v) {
                                    sum += internal::dot(a[v], b[v]);
                                }
                                return sum;
                            });
    }

    RefinementState& state_;
    double mu_{1.};
    std::vector<char> is_held_;
    std::vector<Harmonic> inverse_diagonal_;
    std::vector<Harmonic> x_;
    std::vector<Harmonic> rhs_;
    std::vector<Harmonic> residual_;
    std::vector<Harmonic> preconditioned_;
    std::vector<Harmonic> direction_;
    std::vector<Harmonic> product_;
};

// The implicit rounds, then the L-BFGS over rotations from their frames.
void refine_by_diffusion(const FrameFieldRefinementOptions& options,
                         RefinementState& state,
                         FrameFieldRefinementSummary& summary) {
    const auto energy_before = edge_energy(state.neighbours, state.harmonics);
    ImplicitDiffusion diffusion{state};
    auto mu = options.diffusion_weight;
    for (index_t round = 0; round < options.nb_implicit_rounds; ++round) {
        summary.nb_failed_projections +=
            diffusion.round(mu, options.nb_solver_iterations);
        // Shorter steps each round: the first ones move the defects far, the
        // later ones settle the field near them (a fixed weight stalls at a
        // higher energy).
        mu *= 2.;
        summary.nb_implicit_rounds = round + 1;
        Logger::log_trace("[FrameFieldSmoother] Refinement implicit round ",
                          round + 1, ": energy ",
                          edge_energy(state.neighbours, state.harmonics));
    }
    refine_by_rotations(options, state, summary);
    summary.energy_after_implicit_rounds = summary.energy_before;
    summary.energy_before = energy_before;
}

}  // namespace

void FrameFieldRefinementOptions::validate() const {
    if (nb_rounds == 0) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] nb_rounds must be at "
            "least 1"};
    }
    if (nb_diffusion_steps == 0) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] nb_diffusion_steps must "
            "be at least 1"};
    }
    if (!(relaxation > 0. && relaxation <= 1.)) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] relaxation must be in "
            "(0, 1], got ",
            relaxation};
    }
    if (!(tolerance >= 0.)) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] tolerance must be "
            "non-negative, got ",
            tolerance};
    }
    if (method != FrameFieldRefinementMethod::averaging &&
        method != FrameFieldRefinementMethod::rotations &&
        method != FrameFieldRefinementMethod::diffusion) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] method must be "
            "averaging, rotations or diffusion"};
    }
    if (method == FrameFieldRefinementMethod::averaging) {
        return;
    }
    if (nb_history == 0) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] nb_history must be at "
            "least 1"};
    }
    if (!(stall_decrease >= 0. && stall_decrease < 1.)) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] stall_decrease must be "
            "in [0, 1), got ",
            stall_decrease};
    }
    if (method != FrameFieldRefinementMethod::diffusion) {
        return;
    }
    if (nb_implicit_rounds == 0) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] nb_implicit_rounds must "
            "be at least 1"};
    }
    if (nb_solver_iterations == 0) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] nb_solver_iterations "
            "must be at least 1"};
    }
    if (!(diffusion_weight > 0. && std::isfinite(diffusion_weight))) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] diffusion_weight must "
            "be positive and finite, got ",
            diffusion_weight};
    }
}

std::string FrameFieldRefinementSummary::brief_report() const {
    if (!field_is_refined) {
        return "no field refined";
    }
    const auto implicit_rounds =
        nb_implicit_rounds == 0
            ? std::string{}
            : absl::StrCat(
                  nb_implicit_rounds, " implicit rounds (energy ",
                  absl::StrFormat("%.6g", energy_after_implicit_rounds),
                  ") then ");
    return absl::StrCat(
        implicit_rounds, nb_rounds, " rounds (largest last change ",
        absl::StrFormat("%.1e", last_change),
        is_converged ? ", converged), " : ", not converged), ",
        nb_free_vertices, " free, ", nb_aligned_vertices, " aligned, ",
        nb_fixed_vertices, " fixed vertices, ", nb_failed_projections,
        " failed projections, energy ", absl::StrFormat("%.6g", energy_before),
        " -> ", absl::StrFormat("%.6g", energy_after), ", ",
        Timer::format_duration(seconds));
}

void FrameFieldSmoother::Impl::refine_frame_field(
    const FrameFieldRefinementOptions& options) {
    options.validate();
    if (!summary_.field_is_smoothed) {
        throw OpenQuarnException{
            "[FrameFieldSmoother::refine_frame_field] The field has not been "
            "smoothed: call smooth_frame_field first"};
    }
    const Timer total;
    refinement_summary_ = FrameFieldRefinementSummary{};
    Logger::log_trace("[FrameFieldSmoother] Refining frame field");
    const auto nb_vertices = solid_.nb_vertices();

    // Aligned vertices turn about their direction only; corners that the
    // smoothing left free keep their frame, as the meeting point of lines.
    RefinementState state;
    state.kinds.assign(nb_vertices, VertexKind::free);
    state.family_of.assign(nb_vertices, NO_ID);
    state.families.resize(alignments_.size());
    for (index_t i = 0; i < alignments_.size(); ++i) {
        const auto vertex = alignments_[i].vertex;
        const auto angles =
            internal::direction_angles(alignments_[i].direction);
        state.families[i] = {internal::rotation(angles),
                             internal::axis_rotation(angles)};
        state.kinds[vertex] = VertexKind::aligned;
        state.family_of[vertex] = i;
    }
    for (const auto& entry : constraints_) {
        if (state.kinds[entry.first] == VertexKind::free &&
            brep_.has_component_mesh_vertices(
                entry.first, Corner3D::component_type_static())) {
            state.kinds[entry.first] = VertexKind::fixed;
        }
    }
    for (const auto kind : state.kinds) {
        refinement_summary_.nb_free_vertices += kind == VertexKind::free;
        refinement_summary_.nb_aligned_vertices += kind == VertexKind::aligned;
        refinement_summary_.nb_fixed_vertices += kind == VertexKind::fixed;
    }
    state.neighbours = solid_neighbours(solid_);
    state.frames.resize(nb_vertices);
    state.harmonics.resize(nb_vertices);
    parallel_for(0, nb_vertices, [&](index_t v) {
        state.frames[v] = field_.frame(v);
        state.harmonics[v] = internal::frame_harmonic(state.frames[v]);
    });

    if (options.method == FrameFieldRefinementMethod::rotations) {
        refine_by_rotations(options, state, refinement_summary_);
    } else if (options.method == FrameFieldRefinementMethod::diffusion) {
        refine_by_diffusion(options, state, refinement_summary_);
    } else {
        refinement_summary_.energy_before =
            edge_energy(state.neighbours, state.harmonics);
        refine_by_averaging(options, state, refinement_summary_);
        refinement_summary_.energy_after =
            edge_energy(state.neighbours, state.harmonics);
    }
    parallel_for(0, nb_vertices,
                 [&](index_t v) { field_.set_frame(v, state.frames[v]); });
    refinement_summary_.field_is_refined = true;
    refinement_summary_.seconds = total.seconds();
    Logger::log_debug("[FrameFieldSmoother] Refinement: ",
                      refinement_summary_.brief_report());
}

}  // namespace quarn
