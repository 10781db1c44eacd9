// SPDX-License-Identifier: MIT
// Validation and names of the frame-field smoother's options.
#include "quarn/numerics/frame_field/frame_field_smoother_options.hpp"

#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {

void FrameFieldSmootherOptions::validate() const {
    // The enum checks catch values cast from integers outside the enumerators.
    if (method != Method::least_squares_conjugate_gradient &&
        method != Method::preconditioned_conjugate_gradient) {
        throw OpenQuarnException{"[FrameFieldSmoother] Unknown solve method ",
                                 static_cast<int>(method), "."};
    }
    if (preconditioner != Preconditioner::block_jacobi &&
        preconditioner != Preconditioner::aggregation_multigrid) {
        throw OpenQuarnException{"[FrameFieldSmoother] Unknown preconditioner ",
                                 static_cast<int>(preconditioner), "."};
    }
    if (projection != Projection::gradient_ascent &&
        projection != Projection::newton) {
        throw OpenQuarnException{
            "[FrameFieldSmoother] Unknown projection method ",
            static_cast<int>(projection), "."};
    }
    // Written as a negation so that NaN, which fails both comparisons, is rejected too.
    if (!(tolerance > 0. && tolerance < 1.)) {
        throw OpenQuarnException{
            "[FrameFieldSmoother] The tolerance must lie in (0, 1), not ",
            tolerance, "."};
    }
    // A cap beyond what any preconditioned solve needs is a units mistake
    // (a count of unknowns, say) rather than a wish.
    if (max_iterations > MAX_ITERATION_CAP) {
        throw OpenQuarnException{
            "[FrameFieldSmoother] The iteration cap must be at most ",
            MAX_ITERATION_CAP, " (0 for the default), not ", max_iterations,
            "."};
    }
    // 0 is accepted and means every thread.
    if (nb_threads > MAX_THREADS) {
        throw OpenQuarnException{
            "[FrameFieldSmoother] The number of threads must be at most ",
            MAX_THREADS, " (0 for every thread), not ", nb_threads, "."};
    }
}

// These names, and those below, go into the summary's solve and projection fields. The return
// after the switch covers values outside the enum.
std::string FrameFieldSmootherOptions::method_name(Method method) {
    switch (method) {
        case Method::least_squares_conjugate_gradient:
            return "least_squares_conjugate_gradient";
        case Method::preconditioned_conjugate_gradient:
            return "preconditioned_conjugate_gradient";
    }
    return "unknown";
}

std::string FrameFieldSmootherOptions::preconditioner_name(
    Preconditioner preconditioner) {
    switch (preconditioner) {
        case Preconditioner::block_jacobi:
            return "block_jacobi";
        case Preconditioner::aggregation_multigrid:
            return "aggregation_multigrid";
    }
    return "unknown";
}

std::string FrameFieldSmootherOptions::projection_name(Projection projection) {
    switch (projection) {
        case Projection::gradient_ascent:
            return "gradient_ascent";
        case Projection::newton:
            return "newton";
    }
    return "unknown";
}

}  // namespace quarn
