// SPDX-License-Identifier: MIT
// Options and figures of the refinement of a smoothed frame field by rounds
// of neighbour averaging and projection back to frames.
#pragma once

#include <string>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// How FrameFieldSmoother::refine_frame_field iterates. Each round replaces
/// the harmonic of every vertex by (1 - relaxation) times its own plus
/// relaxation times the mean of its neighbours' (nb_diffusion_steps times
/// in a round), then projects it back to a frame; the rounds stop after
/// nb_rounds or once no harmonic moved by more than tolerance (unit harmonics,
/// Euclidean distance) in a round.
struct QUARN_NUMERICS_FRAME_FIELD_API FrameFieldRefinementOptions {
    index_t nb_rounds{40};
    index_t nb_diffusion_steps{1};
    double relaxation{1.};
    double tolerance{1e-4};

    /// Throws OpenQuarnException "[FrameFieldSmoother::refine_frame_field]
    /// ..." naming the option when nb_rounds or nb_diffusion_steps is 0,
    /// relaxation is not in (0, 1] or tolerance is negative or not a number.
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
    /// Rounds made, the largest change of a harmonic in the last one, and
    /// whether it fell below the tolerance.
    index_t nb_rounds{0};
    double last_change{0.};
    bool is_converged{false};
    /// Vertices whose projection did not converge in some round (they kept
    /// their frame of the round before in that round).
    index_t nb_failed_projections{0};
    double seconds{0.};

    /// The figures in one line: "40 rounds (largest last change 3.1e-04,
    /// not converged), 3500 free, 1400 aligned, 8 fixed vertices, 0 failed
    /// projections, 0.8 s".
    std::string brief_report() const;
};

}  // namespace quarn
