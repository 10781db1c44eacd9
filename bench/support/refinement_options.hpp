// SPDX-License-Identifier: MIT
// The frame-field refinement the benchmarks run: quarn-hexmesh's default,
// with environment variables to try other settings without rebuilding.
#pragma once

#include <cstdlib>
#include <string>

#include <quarn/numerics/frame_field/frame_field_refinement.hpp>

namespace bench {

/// quarn-hexmesh's default refinement (diffusion rounds, then L-BFGS until
/// the energy falls by less than 1% over 10 iterations).
/// QUARN_REFINE_METHOD (rotations, averaging or descent, the averaging
/// rounds with only_descent), QUARN_REFINE_ROUNDS, QUARN_REFINE_STEPS,
/// QUARN_REFINE_RELAXATION, QUARN_REFINE_WINDOW, QUARN_REFINE_DECREASE,
/// QUARN_REFINE_IMPLICIT, QUARN_REFINE_SOLVER and QUARN_REFINE_MU override
/// it.
inline quarn::FrameFieldRefinementOptions refinement_options() {
    quarn::FrameFieldRefinementOptions options;
    options.method = quarn::FrameFieldRefinementMethod::diffusion;
    options.nb_rounds = 1000;
    options.stall_window = 10;
    options.stall_decrease = 1e-2;
    if (const char* method = std::getenv("QUARN_REFINE_METHOD")) {
        const std::string name{method};
        if (name == "rotations") {
            options.method = quarn::FrameFieldRefinementMethod::rotations;
        }
        if (name == "averaging" || name == "descent") {
            options.method = quarn::FrameFieldRefinementMethod::averaging;
            options.nb_rounds = 40;
            options.only_descent = name == "descent";
        }
    }
    const auto count = [](const char* name, quarn::index_t& value) {
        if (const char* text = std::getenv(name)) {
            value = static_cast<quarn::index_t>(std::stoul(text));
        }
    };
    const auto real = [](const char* name, double& value) {
        if (const char* text = std::getenv(name)) {
            value = std::stod(text);
        }
    };
    count("QUARN_REFINE_ROUNDS", options.nb_rounds);
    count("QUARN_REFINE_STEPS", options.nb_diffusion_steps);
    real("QUARN_REFINE_RELAXATION", options.relaxation);
    count("QUARN_REFINE_WINDOW", options.stall_window);
    real("QUARN_REFINE_DECREASE", options.stall_decrease);
    count("QUARN_REFINE_IMPLICIT", options.nb_implicit_rounds);
    count("QUARN_REFINE_SOLVER", options.nb_solver_iterations);
    real("QUARN_REFINE_MU", options.diffusion_weight);
    return options;
}

}  // namespace bench
