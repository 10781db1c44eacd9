// SPDX-License-Identifier: MIT
// The smoother's fast options: the preconditioned solve and the Newton
// projection give the field of the default options, on any thread count,
// and invalid options are refused with a clear message.
#include "quarn/numerics/frame_field/frame_field_smoother_options.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <gtest/gtest.h>

#include <quarn/basic/parallel.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/internal/frame_field_smoother_impl.hpp>
#include <quarn/numerics/frame_field/internal/harmonic_multigrid.hpp>
#include <quarn/numerics/frame_field/internal/harmonic_system.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using Options = FrameFieldSmootherOptions;
using Impl = FrameFieldSmoother::Impl;

constexpr double DEGREES = 180. / 3.14159265358979323846;

/// Largest angle in degrees between a direction of the first frame and the
/// closest axis of the second, up to sign: the frames as sets of axes.
double octahedral_angle(const Frame<3>& a, const Frame<3>& b) {
    double worst{0.};
    for (local_index_t d = 0; d < 3; ++d) {
        const auto& u = a.direction(d);
        double best{90.};
        for (local_index_t e = 0; e < 3; ++e) {
            const auto& v = b.direction(e);
            const auto c = std::fabs(u.dot(v)) / (u.length() * v.length());
            best = std::min(best, std::acos(std::min(c, 1.)) * DEGREES);
        }
        worst = std::max(worst, best);
    }
    return worst;
}

/// Largest angle in degrees between the same-index directions of two
/// frames.
double frame_angle(const Frame<3>& a, const Frame<3>& b) {
    double worst{0.};
    for (local_index_t d = 0; d < 3; ++d) {
        const auto& u = a.direction(d);
        const auto& v = b.direction(d);
        const auto c = u.dot(v) / (u.length() * v.length());
        worst = std::max(worst, std::acos(std::clamp(c, -1., 1.)) * DEGREES);
    }
    return worst;
}

std::vector<Frame<3>> frames_of(const FrameField& field) {
    std::vector<Frame<3>> frames;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        frames.push_back(field.frame(v));
    }
    return frames;
}

Options fast_options() {
    Options options;
    options.method = Options::Method::preconditioned_conjugate_gradient;
    options.projection = Options::Projection::newton;
    return options;
}

/// A sample model and the preconditioner of the fast solve.
struct FastCase {
    std::string model;
    Options::Preconditioner preconditioner;
};
void PrintTo(const FastCase& c, std::ostream* os) {
    *os << c.model << " " << Options::preconditioner_name(c.preconditioner);
}
class FrameFieldSmootherFastTest : public ::testing::TestWithParam<FastCase> {};

/// The minimizer of the smoother's tall system (the rows LinearSolver
/// received), solved far below the default method's tolerance.
std::vector<double> converged_tall_solution(const LinearSolver& solver) {
    using Matrix = Eigen::SparseMatrix<double>;
    std::vector<Eigen::Triplet<double>> triplets;
    for (const auto& c : solver.coefficients()) {
        triplets.emplace_back(c.row, c.variable, c.value);
    }
    Matrix matrix(solver.nb_rows(), solver.nb_variables());
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::VectorXd rhs(solver.nb_rows());
    for (index_t r = 0; r < solver.nb_rows(); ++r) {
        rhs[r] = solver.rhs(r);
    }
    Eigen::LeastSquaresConjugateGradient<Matrix> lscg;
    lscg.setTolerance(1e-14);
    lscg.setMaxIterations(100000);
    lscg.compute(matrix);
    const Eigen::VectorXd x = lscg.solve(rhs);
    return {x.data(), x.data() + x.size()};
}

// Both methods minimize the same energy: the preconditioned one, eliminating
// the auxiliary unknowns, reaches the minimizer of the tall system to 1e-6
// relative. (The default method stops at a relative normal residual of 1e-6
// of the tall system, dominated by the weighted alignment rows, and so only
// within about 1e-2 of it.)
TEST_P(FrameFieldSmootherFastTest, SolvesForTheSameCoefficients) {
    auto sample = test::sample_field(GetParam().model);
    Impl reference{*sample.field};
    reference.smooth_frame_field();
    const auto expected = converged_tall_solution(*reference.solver());
    auto options = fast_options();
    options.projection = Options::Projection::gradient_ascent;
    options.preconditioner = GetParam().preconditioner;
    Impl fast{*sample.field, options};
    fast.smooth_frame_field();
    EXPECT_LE(fast.summary().estimated_error, options.tolerance);

    double largest{0.};
    double difference{0.};
    for (index_t v = 0; v < sample.field->nb_vertices(); ++v) {
        for (local_index_t k = 0; k < 9; ++k) {
            const auto value = expected[9 * v + k];
            largest = std::max(largest, std::fabs(value));
            difference =
                std::max(difference, std::fabs(value - fast.coefficient(v, k)));
        }
    }
    EXPECT_LT(difference, 1e-6 * largest);
}

// A second smoothing adds every alignment again (twice the penalty at each
// aligned vertex): the blocks of one vertex along one direction add up, and
// the solve still reaches the minimizer of the doubled tall system.
TEST(FrameFieldSmootherFast, SecondSmoothingCountsTheAlignmentsTwice) {
    auto sample = test::sample_field("box_with_hole.msh");
    Impl reference{*sample.field};
    reference.smooth_frame_field();
    reference.smooth_frame_field();
    const auto expected = converged_tall_solution(*reference.solver());
    Impl fast{*sample.field, fast_options()};
    fast.smooth_frame_field();
    fast.smooth_frame_field();
    ASSERT_EQ(fast.alignments().size(), reference.alignments().size());
    double largest{0.};
    double difference{0.};
    for (index_t v = 0; v < sample.field->nb_vertices(); ++v) {
        for (local_index_t k = 0; k < 9; ++k) {
            const auto value = expected[9 * v + k];
            largest = std::max(largest, std::fabs(value));
            difference =
                std::max(difference, std::fabs(value - fast.coefficient(v, k)));
        }
    }
    EXPECT_LT(difference, 1e-6 * largest);
}

// The same frames as the default options, as sets of axes (a vertex whose
// coefficients lie near a tie between two start candidates may name its
// axes in another order). The Newton projection reaches the maximum of the
// alignment; the fixed-step ascent stops once the gradient is below 0.001,
// short of it by up to 0.001 / curvature radian: 0.005 degree where the
// frame is well defined, 0.15 degree where the coefficients are far from any
// frame's (near singular lines). There, too, the default solve's own error
// (about 1e-2 in the coefficients) turns the frames by up to 0.75 degree.
TEST_P(FrameFieldSmootherFastTest, GivesTheSameFrames) {
    auto sample = test::sample_field(GetParam().model);
    FrameFieldSmoother reference{*sample.field};
    reference.smooth_frame_field();
    const auto expected = frames_of(*sample.field);
    auto options = fast_options();
    options.preconditioner = GetParam().preconditioner;
    FrameFieldSmoother fast{*sample.field, options};
    fast.smooth_frame_field();
    const auto& summary = fast.summary();
    EXPECT_EQ(summary.nb_failed_projections, 0u);
    EXPECT_LT(summary.max_projection_steps, 20u);
    EXPECT_NE(summary.brief_report().find(
                  "solve preconditioned_conjugate_gradient ("),
              std::string::npos)
        << summary.brief_report();
    std::vector<double> angles;
    for (index_t v = 0; v < sample.field->nb_vertices(); ++v) {
        angles.push_back(octahedral_angle(sample.field->frame(v), expected[v]));
    }
    std::sort(angles.begin(), angles.end());
    RecordProperty("median_degrees", std::to_string(angles[angles.size() / 2]));
    RecordProperty("max_degrees", std::to_string(angles.back()));
    EXPECT_LT(angles[angles.size() / 2], 0.01);
    EXPECT_LT(angles.back(), 1.);
}

INSTANTIATE_TEST_SUITE_P(
    ,
    FrameFieldSmootherFastTest,
    ::testing::Values(
        FastCase{"box_with_hole.msh", Options::Preconditioner::block_jacobi},
        FastCase{"two_boxes.msh", Options::Preconditioner::block_jacobi},
        FastCase{"box_with_hole.msh",
                 Options::Preconditioner::aggregation_multigrid},
        FastCase{"two_boxes.msh",
                 Options::Preconditioner::aggregation_multigrid}),
    [](const ::testing::TestParamInfo<FastCase>& param_info) {
        const auto& c = param_info.param;
        return c.model.substr(0, c.model.find('.')) + "_" +
               Options::preconditioner_name(c.preconditioner);
    });

// One V-cycle is a symmetric positive definite operator: y.M^-1 x equals
// x.M^-1 y, and x.M^-1 x > 0, on random vectors; and it takes fewer
// iterations than block Jacobi (about half on this small model).
TEST(FrameFieldSmootherFast, MultigridCycleIsSymmetricPositive) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto options = fast_options();
    options.max_iterations = 1000;
    Impl smoother{*sample.field, options};
    smoother.compute_alignments();
    const internal::HarmonicSystem system{sample.field->solid(),
                                          smoother.alignments()};
    const internal::HarmonicBlockJacobi block_jacobi{system};
    const internal::HarmonicMultigrid multigrid{system, block_jacobi};
    ASSERT_GT(multigrid.nb_coarse_levels(), 0u);
    EXPECT_LT(multigrid.nb_nodes(0), system.nb_vertices() / 4);
    std::mt19937 random{7};
    std::uniform_real_distribution<double> uniform{-1., 1.};
    const auto size = std::size_t{9} * system.nb_vertices();
    std::vector<double> x(size);
    std::vector<double> y(size);
    for (std::size_t i = 0; i < size; ++i) {
        x[i] = uniform(random);
        y[i] = uniform(random);
    }
    std::vector<double> mx;
    std::vector<double> my;
    multigrid.apply(x, mx);
    multigrid.apply(y, my);
    double y_mx{0.};
    double x_my{0.};
    double x_mx{0.};
    double scale{0.};
    for (std::size_t i = 0; i < size; ++i) {
        y_mx += y[i] * mx[i];
        x_my += x[i] * my[i];
        x_mx += x[i] * mx[i];
        scale += std::fabs(y[i] * mx[i]);
    }
    EXPECT_NEAR(y_mx, x_my, 1e-12 * scale);
    EXPECT_GT(x_mx, 0.);

    std::vector<double> solution;
    const auto jacobi =
        internal::solve_harmonic_system(system, 1e-10, 0, solution);
    solution.clear();
    const auto cycles = internal::solve_harmonic_system(
        system, 1e-10, 0, solution,
        internal::HarmonicPreconditioner::aggregation_multigrid);
    EXPECT_TRUE(cycles.is_converged);
    EXPECT_LT(cycles.nb_iterations, jacobi.nb_iterations);
}

class FrameFieldSmootherThreadsTest
    : public ::testing::TestWithParam<Options::Preconditioner> {};

// The passes run over fixed vertex chunks whose partial sums are added in
// chunk order, and the V-cycle only writes per node, so the iterations and
// the frames are the same bit for bit.
TEST_P(FrameFieldSmootherThreadsTest, SmoothsOnSeveralThreadsLikeOnOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    ASSERT_GT(9 * field.nb_vertices(), 4 * 1024u);
    auto options = fast_options();
    options.preconditioner = GetParam();
    options.nb_threads = 1;
    FrameFieldSmoother one{field, options};
    one.smooth_frame_field();
    const auto expected = frames_of(field);
    options.nb_threads = 2;
    FrameFieldSmoother two{field, options};
    two.smooth_frame_field();
    EXPECT_GT(one.summary().nb_iterations, 0u);
    EXPECT_EQ(two.summary().nb_iterations, one.summary().nb_iterations);
    EXPECT_EQ(two.summary().estimated_error, one.summary().estimated_error);
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), expected[v].direction(d))
                << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ,
    FrameFieldSmootherThreadsTest,
    ::testing::Values(Options::Preconditioner::block_jacobi,
                      Options::Preconditioner::aggregation_multigrid),
    [](const ::testing::TestParamInfo<Options::Preconditioner>& param_info) {
        return Options::preconditioner_name(param_info.param);
    });

TEST(FrameFieldSmootherFast, IterationCapTooSmallLeavesTheFrames) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    const auto before = frames_of(field);
    auto options = fast_options();
    options.max_iterations = 1;
    FrameFieldSmoother smoother{field, options};
    test::expect_error_start(
        [&] { smoother.smooth_frame_field(); },
        "[FrameFieldSmoother::smooth_frame_field] The preconditioned "
        "conjugate gradient did not reach the tolerance");
    EXPECT_FALSE(smoother.summary().field_is_smoothed);
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        ASSERT_EQ(field.frame(v).direction(0), before[v].direction(0)) << v;
    }
}

struct BadOptionsCase {
    std::string name;
    Options options;
    std::string message;
};

void PrintTo(const BadOptionsCase& c, std::ostream* os) { *os << c.name; }

class FrameFieldSmootherBadOptionsTest
    : public ::testing::TestWithParam<BadOptionsCase> {};

TEST_P(FrameFieldSmootherBadOptionsTest, IsRefusedWithItsField) {
    const auto& c = GetParam();
    test::expect_error_start([&] { c.options.validate(); }, c.message);
    auto sample = test::sample_field("unit_cube.msh");
    test::expect_error_start(
        [&] { FrameFieldSmoother smoother(*sample.field, c.options); },
        c.message);
}

Options with(const std::function<void(Options&)>& change) {
    Options options;
    change(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    ,
    FrameFieldSmootherBadOptionsTest,
    ::testing::Values(
        BadOptionsCase{"zero_tolerance",
                       with([](Options& o) { o.tolerance = 0.; }),
                       "[FrameFieldSmoother] The tolerance must lie in (0, 1)"},
        BadOptionsCase{"tolerance_one",
                       with([](Options& o) { o.tolerance = 1.; }),
                       "[FrameFieldSmoother] The tolerance must lie in (0, 1)"},
        BadOptionsCase{"nan_tolerance",
                       with([](Options& o) { o.tolerance = std::nan(""); }),
                       "[FrameFieldSmoother] The tolerance must lie in (0, 1)"},
        BadOptionsCase{
            "huge_iteration_cap", with([](Options& o) {
                o.max_iterations = Options::MAX_ITERATION_CAP + 1;
            }),
            "[FrameFieldSmoother] The iteration cap must be at most"},
        BadOptionsCase{
            "huge_thread_count",
            with([](Options& o) { o.nb_threads = Options::MAX_THREADS + 1; }),
            "[FrameFieldSmoother] The number of threads must be at most"},
        BadOptionsCase{"unknown_method", with([](Options& o) {
                           o.method = static_cast<Options::Method>(7);
                       }),
                       "[FrameFieldSmoother] Unknown solve method 7"},
        BadOptionsCase{"unknown_preconditioner", with([](Options& o) {
                           o.preconditioner =
                               static_cast<Options::Preconditioner>(7);
                       }),
                       "[FrameFieldSmoother] Unknown preconditioner 7"},
        BadOptionsCase{"unknown_projection", with([](Options& o) {
                           o.projection = static_cast<Options::Projection>(7);
                       }),
                       "[FrameFieldSmoother] Unknown projection method 7"}),
    [](const ::testing::TestParamInfo<BadOptionsCase>& param_info) {
        return param_info.param.name;
    });

// Rotated reference harmonics, slightly perturbed as solved coefficients
// are: the Newton projection lands where the fixed-step ascent does, in a
// few steps.
TEST(FrameFieldSmootherFast, NewtonProjectionMatchesTheAscent) {
    std::mt19937 random{12345};
    std::uniform_real_distribution<double> angle{-3.2, 3.2};
    std::normal_distribution<double> noise{0., 0.05};
    index_t most_steps{0};
    double worst{0.};
    for (int i = 0; i < 300; ++i) {
        auto harmonic =
            internal::rotate({angle(random), angle(random), angle(random)},
                             internal::reference_harmonic());
        for (auto& value : harmonic) {
            value += noise(random);
        }
        const auto ascent = internal::project_harmonic(harmonic);
        const auto newton = internal::project_harmonic_newton(harmonic);
        ASSERT_TRUE(ascent.is_converged);
        ASSERT_TRUE(newton.is_converged);
        EXPECT_EQ(newton.candidate, ascent.candidate);
        most_steps = std::max(most_steps, newton.nb_steps);
        worst = std::max(worst, frame_angle(newton.frame, ascent.frame));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_LE(most_steps, 20u);
}

TEST(FrameFieldSmootherFast, NewtonProjectionOfTheReferenceIsTheAxes) {
    const auto projection =
        internal::project_harmonic_newton(internal::reference_harmonic());
    EXPECT_TRUE(projection.is_converged);
    EXPECT_EQ(projection.nb_steps, 0u);
    EXPECT_EQ(frame_angle(projection.frame, Frame<3>{}), 0.);
}

}  // namespace
}  // namespace quarn
