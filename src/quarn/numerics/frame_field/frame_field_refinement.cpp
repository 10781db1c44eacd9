// SPDX-License-Identifier: MIT
// Refinement of a smoothed frame field: Jacobi rounds of neighbour averaging
// of the frames' harmonics, each followed by a projection back to frames.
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
}

std::string FrameFieldRefinementSummary::brief_report() const {
    if (!field_is_refined) {
        return "no field refined";
    }
    return absl::StrCat(nb_rounds, " rounds (largest last change ",
                        absl::StrFormat("%.1e", last_change),
                        is_converged ? ", converged), " : ", not converged), ",
                        nb_free_vertices, " free, ", nb_aligned_vertices,
                        " aligned, ", nb_fixed_vertices, " fixed vertices, ",
                        nb_failed_projections, " failed projections, ",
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
    std::vector<VertexKind> kinds(nb_vertices, VertexKind::free);
    std::vector<index_t> family_of(nb_vertices, NO_ID);
    std::vector<AlignedFamily> families(alignments_.size());
    for (index_t i = 0; i < alignments_.size(); ++i) {
        const auto vertex = alignments_[i].vertex;
        const auto angles =
            internal::direction_angles(alignments_[i].direction);
        families[i] = {internal::rotation(angles),
                       internal::axis_rotation(angles)};
        kinds[vertex] = VertexKind::aligned;
        family_of[vertex] = i;
    }
    for (const auto& entry : constraints_) {
        if (kinds[entry.first] == VertexKind::free &&
            brep_.has_component_mesh_vertices(
                entry.first, Corner3D::component_type_static())) {
            kinds[entry.first] = VertexKind::fixed;
        }
    }
    for (const auto kind : kinds) {
        refinement_summary_.nb_free_vertices += kind == VertexKind::free;
        refinement_summary_.nb_aligned_vertices += kind == VertexKind::aligned;
        refinement_summary_.nb_fixed_vertices += kind == VertexKind::fixed;
    }
    const auto neighbours = solid_neighbours(solid_);

    std::vector<Frame<3>> frames(nb_vertices);
    std::vector<Harmonic> harmonics(nb_vertices);
    parallel_for(0, nb_vertices, [&](index_t v) {
        frames[v] = field_.frame(v);
        harmonics[v] = internal::frame_harmonic(frames[v]);
    });

    // Jacobi rounds: every vertex reads the values of the step before only,
    // so the result does not depend on the order or the threads. A round
    // averages nb_diffusion_steps times (aligned vertices back to their
    // family after each), then projects the free vertices to frames: more
    // steps reach further than one ring, which lets the projection undo
    // defects that a one-ring average keeps in place.
    std::vector<Harmonic> diffused = harmonics;
    std::vector<Harmonic> next = harmonics;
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
            if (project_to_family(families[family_of[v]], next[v], projected,
                                  frames[v])) {
                next[v] = projected;
            } else {
                next[v] = diffused[v];
            }
        }
    };
    for (index_t round = 0; round < options.nb_rounds; ++round) {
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
            changes[v] = distance(diffused[v], harmonics[v]);
        });
        std::swap(harmonics, diffused);
        const auto largest =
            nb_vertices == 0
                ? 0.
                : *std::max_element(changes.begin(), changes.end());
        refinement_summary_.nb_rounds = round + 1;
        refinement_summary_.last_change = largest;
        Logger::log_trace("[FrameFieldSmoother] Refinement round ", round + 1,
                          ": largest change ", largest);
        if (largest <= options.tolerance) {
            refinement_summary_.is_converged = true;
            break;
        }
    }
    for (const auto f : failed) {
        refinement_summary_.nb_failed_projections += f;
    }
    parallel_for(0, nb_vertices,
                 [&](index_t v) { field_.set_frame(v, frames[v]); });
    refinement_summary_.field_is_refined = true;
    refinement_summary_.seconds = total.seconds();
    Logger::log_debug("[FrameFieldSmoother] Refinement: ",
                      refinement_summary_.brief_report());
}

}  // namespace quarn
