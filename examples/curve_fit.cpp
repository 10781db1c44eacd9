// SPDX-License-Identifier: MIT
// Fits a smooth curve through noisy samples of sin(2 pi t) with LinearSolver:
// one unknown per node of a regular subdivision of [0, 1], data rows that
// interpolate the nodes linearly at each sample, second-difference rows that
// keep the curve smooth, and both end nodes locked at their exact values.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <quarn/basic/logger.hpp>
#include <quarn/numerics/core/linear_solver.hpp>
#include <quarn/numerics/core/numerics_core_library.hpp>

namespace {
constexpr double PI = 3.14159265358979323846;
double truth(double t) { return std::sin(2. * PI * t); }
}  // namespace

int main() {
    quarn::NumericsCoreLibrary::initialize();
    quarn::Logger::set_level(quarn::Logger::Level::trace);

    constexpr quarn::index_t NB_NODES = 41;
    constexpr quarn::index_t NB_SAMPLES = 400;
    constexpr double NOISE = 0.15;
    constexpr double SMOOTHING = 2.0;
    // The step is 1/40 = 0.025, so node n sits at t = n * step and the last node, 40, at t = 1.
    const double step = 1. / (NB_NODES - 1);

    std::mt19937 engine{7};
    std::uniform_real_distribution<double> position{0., 1.};
    std::normal_distribution<double> noise{0., NOISE};

    quarn::LinearSolver solver{NB_NODES};
    // The end nodes keep the exact values sin(0) and sin(2 pi); locked unknowns count as fixed
    // values, not as unknowns to fit.
    solver.set_variable(0, truth(0.));
    solver.lock_variable(0);
    solver.set_variable(NB_NODES - 1, truth(1.));
    solver.lock_variable(NB_NODES - 1);

    const quarn::index_t nb_smoothing_rows = NB_NODES - 2;
    // There are 400 data rows and 39 smoothing rows, 439 in all, filled in that order by the
    // running row index.
    solver.create_system(NB_SAMPLES + nb_smoothing_rows);
    quarn::index_t row{0};
    double sample_misfit{0.};
    std::vector<std::pair<double, double>> samples;
    for (quarn::index_t s = 0; s < NB_SAMPLES; ++s, ++row) {
        const double t = position(engine);
        const double y = truth(t) + noise(engine);
        samples.emplace_back(t, y);
        // The clamp keeps node + 1 at most 40 if t / step reaches 40. For example, t = 0.0375
        // gives t / step = 1.5, node 1 and local 0.5, so nodes 1 and 2 each get weight 0.5.
        const auto node = std::min<quarn::index_t>(
            static_cast<quarn::index_t>(t / step), NB_NODES - 2);
        const double local = t / step - node;
        solver.add_coefficient({row, node, 1. - local});
        solver.add_coefficient({row, node + 1, local});
        solver.add_rhs(row, y);
        // This adds up the squared noise of each sample, for comparing its RMS with the fit's
        // error.
        sample_misfit += (y - truth(t)) * (y - truth(t));
    }
    // These rows have no right-hand side, so they pull each interior second difference toward
    // zero. They are weighted by SMOOTHING against weight 1 on the data rows.
    for (quarn::index_t n = 1; n + 1 < NB_NODES; ++n, ++row) {
        solver.add_coefficient({row, n - 1, SMOOTHING});
        solver.add_coefficient({row, n, -2. * SMOOTHING});
        solver.add_coefficient({row, n + 1, SMOOTHING});
    }
    solver.solve();

    std::printf("\n%8s %10s %10s %10s\n", "t", "fit", "truth", "error");
    double rms{0.};
    for (quarn::index_t n = 0; n < NB_NODES; ++n) {
        const double t = n * step;
        const double fit = solver.variable(n);
        // The locked end nodes add nothing here, yet they still count in the 41 of the mean.
        rms += (fit - truth(t)) * (fit - truth(t));
        // Only every fourth node is printed, t = 0, 0.1, ..., 1, which gives 11 rows.
        if (n % 4 == 0) {
            std::printf("%8.3f %10.4f %10.4f %10.4f\n", t, fit, truth(t),
                        fit - truth(t));
        }
    }
    std::printf(
        "\n%u noisy samples (noise RMS %.3f), %u nodes, %u iterations\n"
        "RMS error of the fit at the nodes: %.4f\n",
        NB_SAMPLES, std::sqrt(sample_misfit / NB_SAMPLES), NB_NODES,
        solver.nb_iterations(), std::sqrt(rms / NB_NODES));
    return 0;
}
