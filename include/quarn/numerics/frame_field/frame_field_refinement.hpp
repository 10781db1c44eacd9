// SPDX-License-Identifier: MIT
// Options and figures of the refinement of a smoothed frame field by rounds
// of neighbour averaging and projection back to frames.
#pragma once

#include <string>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// How the refinement lowers the energy sum over edges |h_a - h_b|^2 of
/// the frames' harmonics. All keep aligned vertices on their direction
/// (they turn about it) and corners without alignment fixed.
enum struct FrameFieldRefinementMethod : char {
    /// Jacobi rounds of neighbour averaging and projection back to frames.
    averaging,
    /// L-BFGS over per-vertex rotations: three angles per free vertex, one
    /// about the direction per aligned vertex.
    rotations,
    /// Implicit diffusion rounds, each a few conjugate-gradient iterations
    /// on (L + mu I) h = mu h_frames and a projection back to frames, then
    /// the L-BFGS over rotations from their result.
    diffusion
};

/// How FrameFieldSmoother::refine_frame_field iterates. averaging: each
/// round replaces the harmonic of every vertex by (1 - relaxation) times
/// its own plus relaxation times the mean of its neighbours'
/// (nb_diffusion_steps times in a round), then projects it back to a frame
/// (with only_descent, a vertex moves only when that lowers the energy of
/// its edges); the rounds stop after nb_rounds or once no harmonic moved by
/// more than tolerance (unit harmonics, Euclidean distance) in a round.
/// rotations: at most nb_rounds L-BFGS iterations with nb_history pairs,
/// stopping once no derivative by an angle exceeds tolerance, the energy
/// stops falling, or (stall_window > 0) it fell by less than stall_decrease
/// times itself over the last stall_window iterations (0: no such rule).
/// diffusion: first nb_implicit_rounds rounds of nb_solver_iterations
/// preconditioned conjugate-gradient iterations, the weight mu starting at
/// diffusion_weight and doubling every round (L the graph Laplacian of the
/// edges), then the rotations' iterations.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldRefinementOptions {
    FrameFieldRefinementMethod method{FrameFieldRefinementMethod::averaging};
    index_t nb_rounds{40};
    index_t nb_diffusion_steps{1};
    double relaxation{1.};
    double tolerance{1e-4};
    bool only_descent{false};
    index_t nb_history{8};
    index_t stall_window{0};
    double stall_decrease{1e-2};
    index_t nb_implicit_rounds{4};
    index_t nb_solver_iterations{10};
    double diffusion_weight{0.1};

    /// Throws OpenQuarnException "[FrameFieldSmoother::refine_frame_field]
    /// ..." naming the option when nb_rounds or nb_diffusion_steps is 0,
    /// relaxation is not in (0, 1], tolerance is negative or not a number,
    /// method is none of the enumerators, nb_history is 0 for rotations or
    /// diffusion, stall_decrease is not in [0, 1), or, for diffusion,
    /// nb_implicit_rounds or nb_solver_iterations is 0 or diffusion_weight
    /// is not positive and finite.
    void validate() const;
};

/// Filled by FrameFieldSmoother::refine_frame_field; all zero before.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldRefinementSummary {
    /// Whether the last refinement wrote the field's frames.
    bool field_is_refined{false};
    /// Vertices that turned freely, that turned only about their alignment
    /// direction, and that kept their frame (corners without alignment).
    index_t nb_free_vertices{0};
    index_t nb_aligned_vertices{0};
    index_t nb_fixed_vertices{0};
    /// Rounds (or iterations) made, the largest change of a harmonic (or
    /// derivative by an angle) in the last one, and whether the stopping
    /// rule was met.
    index_t nb_rounds{0};
    double last_change{0.};
    /// Implicit diffusion rounds made before the iterations (diffusion),
    /// with the energy after them.
    index_t nb_implicit_rounds{0};
    double energy_after_implicit_rounds{0.};
    bool is_converged{false};
    /// Vertices whose projection did not converge in some round (they kept
    /// their frame of the round before in that round).
    index_t nb_failed_projections{0};
    /// The energy sum over edges |h_a - h_b|^2 of the frames' harmonics
    /// before and after.
    double energy_before{0.};
    double energy_after{0.};
    double seconds{0.};

    /// The figures in one line: "40 rounds (largest last change 3.1e-04,
    /// not converged), 3500 free, 1400 aligned, 8 fixed vertices, 0 failed
    /// projections, energy 812.5 -> 640.2, 0.8 s".
    std::string brief_report() const;
};

}  // namespace quarn
