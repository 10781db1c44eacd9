// SPDX-License-Identifier: MIT
// Tests of the refinement of a smoothed frame field: alignment kept, a
// smoother field, the same frames on any number of threads, bad options.
#include "quarn/numerics/frame_field/frame_field_refinement.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/parallel.hpp>
#include <quarn/numerics/frame_field/frame_field_quality.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>
#include <quarn/numerics/frame_field/internal/harmonics.hpp>

#include "error_expectations.hpp"
#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

// Sum over the solid's edges of the squared differences of the frames'
// harmonics: the energy the smoothing minimizes, for projected frames.
double smoothness_energy(const FrameField& field) {
    // Each frame's harmonic is computed once per vertex before the edge loop, so an edge only
    // reads two stored 9-coefficient vectors and a vertex shared by many edges is converted once.
    const auto& solid = field.solid();
    std::vector<internal::Harmonic> harmonics(field.nb_vertices());
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        harmonics[v] = internal::frame_harmonic(field.frame(v));
    }
    double energy{0.};
    // Each edge index is visited once, so every edge adds its squared difference a single time; an
    // empty edge set gives an energy of zero.
    for (index_t e = 0; e < solid.nb_edges(); ++e) {
        const auto vertices = solid.edge_vertices(e);
        // The harmonic has nine coefficients. For example, if the differences between an edge's
        // two vertices are 0.1 and 0.2 on two coefficients and zero elsewhere, the edge adds 0.01
        // + 0.04 = 0.05.
        for (local_index_t k = 0; k < 9; ++k) {
            const auto d =
                harmonics[vertices[0]][k] - harmonics[vertices[1]][k];
            energy += d * d;
        }
    }
    return energy;
}

// Copies every frame in vertex order into a new vector. Because it is a snapshot, a later
// smoothing or refinement of the field can be compared with it bit for bit through ASSERT_EQ.
std::vector<Frame<3>> frames_of(const FrameField& field) {
    std::vector<Frame<3>> frames;
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        frames.push_back(field.frame(v));
    }
    return frames;
}

// The smoothing runs first because refinement starts from a smoothed field. The quality and energy
// are recorded between the two stages so the refinement's effect is measured on its own.
TEST(FrameFieldRefinement, KeepsAlignmentAndSmoothsBoxWithHole) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    const auto before = frame_field_quality(field);
    const auto energy_before = smoothness_energy(field);

    smoother.refine_frame_field();
    const auto& summary = smoother.refinement_summary();
    EXPECT_TRUE(summary.field_is_refined);
    EXPECT_GT(summary.nb_rounds, 0u);
    // Every vertex must fall into exactly one of the three classes: free, aligned or fixed.
    EXPECT_EQ(summary.nb_free_vertices + summary.nb_aligned_vertices +
                  summary.nb_fixed_vertices,
              field.nb_vertices());
    // The aligned count must equal the smoother's number of alignments, so one aligned vertex
    // matches each alignment the smoothing recorded.
    EXPECT_EQ(summary.nb_aligned_vertices, smoother.summary().nb_alignments);
    // The model's corners (the box's and those of the hole's circles) keep
    // their frames.
    index_t nb_corners{0};
    // The expected number of fixed vertices is the sum of the vertex counts of every corner's
    // mesh.
    for (const auto& corner : field.brep().corners()) {
        nb_corners += corner.mesh().nb_vertices();
    }
    EXPECT_EQ(summary.nb_fixed_vertices, nb_corners);
    EXPECT_EQ(summary.nb_failed_projections, 0u);

    const auto after = frame_field_quality(field);
    // The alignment maxima from the quality report must stay below 1 after refinement, on the
    // surfaces and on the lines alike.
    EXPECT_LT(after.surface_alignment.max, 1.);
    EXPECT_LT(after.line_alignment.max, 1.);
    // The refinement must lower both the raw edge energy computed above and the mean smoothness
    // from the quality report.
    EXPECT_LT(smoothness_energy(field), energy_before);
    EXPECT_LT(after.smoothness.mean, before.smoothness.mean);
    // Frames stay orthonormal.
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        const auto& f = field.frame(v);
        for (local_index_t d = 0; d < 3; ++d) {
            // Pairing d with (d + 1) % 3 visits the pairs (0,1), (1,2) and (2,0), so all three
            // orthogonality conditions are checked with a tolerance of 1e-9.
            EXPECT_NEAR(f.direction(d).length(), 1., 1e-9) << v;
            EXPECT_NEAR(f.direction(d).dot(f.direction((d + 1) % 3)), 0., 1e-9)
                << v;
        }
    }
}

// A parameter case couples options with a name. The instantiation's name generator uses that name
// as the test suffix.
struct MethodCase {
    std::string name;
    FrameFieldRefinementOptions options;
};
// Prints only the case name, so a failing parameter is reported by name rather than as the raw
// bytes of the options.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldRefinementMethodTest
    : public ::testing::TestWithParam<MethodCase> {};

// Whatever the method: aligned vertices stay on their direction, the
// energy falls, and the summary's energy is that of the written frames
// (so the frames match the harmonics that were optimized).
TEST_P(FrameFieldRefinementMethodTest, LowersTheEnergyOfTheWrittenFrames) {
    const auto& c = GetParam();
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    const auto before = frame_field_quality(field);
    const auto energy_before = smoothness_energy(field);

    smoother.refine_frame_field(c.options);
    const auto& summary = smoother.refinement_summary();
    EXPECT_TRUE(summary.field_is_refined);
    EXPECT_EQ(summary.nb_failed_projections, 0u);
    const auto energy_after = smoothness_energy(field);
    // The energy must fall by more than 2%. For example, an energy_before of 100 must give an
    // energy below 98.
    EXPECT_LT(energy_after, 0.98 * energy_before);
    // The tolerance is scaled by energy_before, so the check is relative. The summary's value must
    // equal the energy recomputed from the frames actually written to the field.
    EXPECT_NEAR(summary.energy_after, energy_after, 1e-9 * energy_before);
    EXPECT_LE(summary.energy_after, summary.energy_before);

    const auto after = frame_field_quality(field);
    EXPECT_LT(after.surface_alignment.max, 1.);
    EXPECT_LT(after.line_alignment.max, 1.);
    EXPECT_LT(after.smoothness.mean, before.smoothness.mean);
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        const auto& f = field.frame(v);
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_NEAR(f.direction(d).length(), 1., 1e-9) << v;
            ASSERT_NEAR(f.direction(d).dot(f.direction((d + 1) % 3)), 0., 1e-9)
                << v;
        }
        // The positive triple product requires a right-handed frame, so no method may return a
        // mirrored set of directions.
        ASSERT_GT(f.direction(0).cross(f.direction(1)).dot(f.direction(2)), 0.)
            << v;
    }
}

// Keeps the default method and sets only_descent.
FrameFieldRefinementOptions descent_rounds() {
    FrameFieldRefinementOptions options;
    options.only_descent = true;
    return options;
}

// For the rotations method, nb_rounds carries the requested number of iterations.
FrameFieldRefinementOptions rotations(index_t iterations) {
    FrameFieldRefinementOptions options;
    options.method = FrameFieldRefinementMethod::rotations;
    options.nb_rounds = iterations;
    return options;
}
// Takes the options by value, so the method and any other fields set by the caller are kept. It
// raises the round cap to 1000 and sets a stall window of 10 with a stall decrease of 1e-2.
FrameFieldRefinementOptions until_stall(FrameFieldRefinementOptions options) {
    options.nb_rounds = 1000;
    options.stall_window = 10;
    options.stall_decrease = 1e-2;
    return options;
}

// Sets the diffusion method with its number of implicit rounds and its iteration count in
// nb_rounds.
FrameFieldRefinementOptions diffusion(index_t implicit_rounds,
                                      index_t iterations) {
    FrameFieldRefinementOptions options;
    options.method = FrameFieldRefinementMethod::diffusion;
    options.nb_implicit_rounds = implicit_rounds;
    options.nb_rounds = iterations;
    return options;
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldRefinementMethodTest, ::testing::Values(
    MethodCase{"averaging",             FrameFieldRefinementOptions{}},
    MethodCase{"descent_rounds",        descent_rounds()},
    MethodCase{"rotations",             rotations(300)},
    MethodCase{"rotations_until_stall", until_stall(rotations(1))},
    MethodCase{"diffusion",             diffusion(4, 40)},
    MethodCase{"diffusion_until_stall", until_stall(diffusion(6, 1))},
    MethodCase{"implicit_rounds_only",  diffusion(6, 1)}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// The implicit rounds alone (one L-BFGS iteration after them) already
// lower the energy below the smoothed field's, and the summary keeps the
// energy between the two stages.
TEST(FrameFieldRefinement, ImplicitRoundsLowerTheEnergyBeforeTheIterations) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    const auto energy_before = smoothness_energy(field);
    // Six implicit rounds followed by one iteration. The summary must report these counts exactly.
    smoother.refine_frame_field(diffusion(6, 1));
    const auto& summary = smoother.refinement_summary();
    EXPECT_EQ(summary.nb_implicit_rounds, 6u);
    EXPECT_EQ(summary.nb_rounds, 1u);
    // The summary's starting energy must agree with this file's edge energy to 1e-9 relative.
    EXPECT_NEAR(summary.energy_before, energy_before, 1e-9 * energy_before);
    EXPECT_LT(summary.energy_after_implicit_rounds, energy_before);
    // The check is less-or-equal because a single iteration after the implicit rounds need not
    // lower the energy further.
    EXPECT_LE(summary.energy_after, summary.energy_after_implicit_rounds);
}

struct ThreadsCase {
    std::string name;
    FrameFieldRefinementOptions options;
};
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldRefinementThreadsTest
    : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(FrameFieldRefinementThreadsTest, OnSeveralThreadsLikeOnOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    const auto n = field.nb_vertices();
    // Requires more than four chunks of the parallel grain size. Otherwise two threads could leave
    // all the work to one chunk, and the comparison would prove nothing.
    ASSERT_GT(n, 4 * parallel_for_grain(n));
    FrameFieldSmoother smoother{field};
    const auto& options = GetParam().options;
    // Both the smoothing and the refinement run inside each thread setting, so the whole pipeline
    // is compared and not just the refinement.
    run_with_threads(1, [&] {
        smoother.smooth_frame_field();
        smoother.refine_frame_field(options);
    });
    const auto frames = frames_of(field);
    // The energy is read before the second run, because the second run overwrites the summary.
    const auto energy = smoother.refinement_summary().energy_after;
    run_with_threads(2, [&] {
        smoother.smooth_frame_field();
        smoother.refine_frame_field(options);
    });
    // Exact equality of doubles is required here, not a tolerance: the result must not depend on
    // the thread count.
    EXPECT_EQ(smoother.refinement_summary().energy_after, energy);
    for (index_t v = 0; v < n; ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), frames[v].direction(d)) << v;
        }
    }
}
// rotations_120 makes more iterations than the angles are folded into the
// bases after.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldRefinementThreadsTest, ::testing::Values(
    ThreadsCase{"rotations_120",         rotations(120)},
    ThreadsCase{"diffusion",             diffusion(4, 30)},
    ThreadsCase{"diffusion_until_stall", until_stall(diffusion(4, 1))}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldRefinement, SecondRefinementContinuesFromTheRefinedFrames) {
    // A second refinement starts from the field's frames, those of the
    // first one, not from the solve.
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    FrameFieldRefinementOptions options;
    // Two rounds leave room for the second call to lower the energy further.
    options.nb_rounds = 2;
    smoother.refine_frame_field(options);
    const auto energy_two = smoothness_energy(field);
    smoother.refine_frame_field(options);
    // nb_rounds reports only the latest call's rounds; it does not add up across calls.
    EXPECT_EQ(smoother.refinement_summary().nb_rounds, 2u);
    // The energy must fall below the first call's result, which shows the second call started from
    // the refined frames.
    EXPECT_LT(smoothness_energy(field), energy_two);
    EXPECT_LT(frame_field_quality(field).surface_alignment.max, 1.);
}

// Uses the default method with five rounds, two diffusion steps and a relaxation of 0.8, and
// compares one thread with two bit for bit.
TEST(FrameFieldRefinement, RefinesOnSeveralThreadsLikeOnOne) {
    auto sample = test::sample_field("box_with_hole.msh");
    auto& field = *sample.field;
    const auto n = field.nb_vertices();
    ASSERT_GT(n, 4 * parallel_for_grain(n));
    FrameFieldSmoother smoother{field};
    FrameFieldRefinementOptions options;
    options.nb_rounds = 5;
    options.nb_diffusion_steps = 2;
    options.relaxation = 0.8;
    run_with_threads(1, [&] {
        smoother.smooth_frame_field();
        smoother.refine_frame_field(options);
    });
    const auto frames = frames_of(field);
    run_with_threads(2, [&] {
        smoother.smooth_frame_field();
        smoother.refine_frame_field(options);
    });
    for (index_t v = 0; v < n; ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), frames[v].direction(d)) << v;
        }
    }
}

// Refining without a prior smoothing must throw. The summary must then still report no refined
// field.
TEST(FrameFieldRefinement, NeedsASmoothedField) {
    auto sample = test::sample_field("box_with_hole.msh");
    FrameFieldSmoother smoother{*sample.field};
    test::expect_error_start([&] { smoother.refine_frame_field(); },
                             "[FrameFieldSmoother::refine_frame_field] The "
                             "field has not been smoothed");
    EXPECT_FALSE(smoother.refinement_summary().field_is_refined);
}

// The message is the text expected right after the refine_frame_field prefix of the error.
struct BadOptionsCase {
    std::string name;
    FrameFieldRefinementOptions options;
    std::string message;
};
void PrintTo(const BadOptionsCase& c, std::ostream* os) { *os << c.name; }
class FrameFieldRefinementOptionsTest
    : public ::testing::TestWithParam<BadOptionsCase> {};

// Sets the four fields checked by the default method's validation.
FrameFieldRefinementOptions with(index_t rounds,
                                 index_t steps,
                                 double relaxation,
                                 double tolerance) {
    FrameFieldRefinementOptions options;
    options.nb_rounds = rounds;
    options.nb_diffusion_steps = steps;
    options.relaxation = relaxation;
    options.tolerance = tolerance;
    return options;
}

// nb_rounds defaults to 10 so that only the method or the history length is invalid, unless the
// caller passes 0.
FrameFieldRefinementOptions with_method(FrameFieldRefinementMethod method,
                                        index_t history,
                                        index_t rounds = 10) {
    FrameFieldRefinementOptions options;
    options.method = method;
    options.nb_history = history;
    options.nb_rounds = rounds;
    return options;
}

// Each bad case is checked twice: through validate() directly and through refine_frame_field. The
// frames must then be unchanged bit for bit, so the rejection happens before any frame is written.
TEST_P(FrameFieldRefinementOptionsTest, AreRejectedAndLeaveTheFieldAlone) {
    const auto& c = GetParam();
    const auto start = "[FrameFieldSmoother::refine_frame_field] " + c.message;
    test::expect_error_start([&] { c.options.validate(); }, start);

    auto sample = test::sample_field("unit_cube.msh");
    auto& field = *sample.field;
    FrameFieldSmoother smoother{field};
    smoother.smooth_frame_field();
    const auto frames = frames_of(field);
    test::expect_error_start([&] { smoother.refine_frame_field(c.options); },
                             start);
    for (index_t v = 0; v < field.nb_vertices(); ++v) {
        for (local_index_t d = 0; d < 3; ++d) {
            ASSERT_EQ(field.frame(v).direction(d), frames[v].direction(d));
        }
    }
}
// These constants let the cases check that NaN and infinite values are refused as well as
// out-of-range ones.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE_VALUE = std::numeric_limits<double>::infinity();

// Rotations with a history of 8 and a stall window of 10, so only the stall decrease varies.
FrameFieldRefinementOptions with_stall(double decrease) {
    auto options = with_method(FrameFieldRefinementMethod::rotations, 8);
    options.stall_window = 10;
    options.stall_decrease = decrease;
    return options;
}

// Diffusion with a history of 8, so only the implicit rounds, the solver iterations or the weight
// make a case invalid.
FrameFieldRefinementOptions with_diffusion(index_t implicit_rounds,
                                           index_t solver_iterations,
                                           double weight) {
    auto options = with_method(FrameFieldRefinementMethod::diffusion, 8);
    options.nb_implicit_rounds = implicit_rounds;
    options.nb_solver_iterations = solver_iterations;
    options.diffusion_weight = weight;
    return options;
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FrameFieldRefinementOptionsTest, ::testing::Values(
    BadOptionsCase{"no_round",           with(0, 1, 1.,  0.),   "nb_rounds"},
    BadOptionsCase{"no_diffusion_step",  with(1, 0, 1.,  0.),   "nb_diffusion_steps"},
    BadOptionsCase{"zero_relaxation",    with(1, 1, 0.,  0.),   "relaxation"},
    BadOptionsCase{"relaxation_above_1", with(1, 1, 1.5, 0.),   "relaxation"},
    BadOptionsCase{"relaxation_nan",     with(1, 1, NAN_VALUE, 0.), "relaxation"},
    BadOptionsCase{"negative_tolerance", with(1, 1, 1.,  -1.),  "tolerance"},
    BadOptionsCase{"tolerance_nan",      with(1, 1, 1.,  NAN_VALUE), "tolerance"},
    BadOptionsCase{"unknown_method",     with_method(static_cast<FrameFieldRefinementMethod>(7), 8), "method"},
    BadOptionsCase{"no_history",         with_method(FrameFieldRefinementMethod::rotations, 0), "nb_history"},
    BadOptionsCase{"no_iteration",       with_method(FrameFieldRefinementMethod::rotations, 8, 0), "nb_rounds"},
    BadOptionsCase{"diffusion_no_history", with_method(FrameFieldRefinementMethod::diffusion, 0), "nb_history"},
    BadOptionsCase{"negative_stall",     with_stall(-0.1),  "stall_decrease"},
    BadOptionsCase{"stall_of_1",         with_stall(1.),    "stall_decrease"},
    BadOptionsCase{"stall_nan",          with_stall(NAN_VALUE), "stall_decrease"},
    BadOptionsCase{"no_implicit_round",  with_diffusion(0, 10, 0.1), "nb_implicit_rounds"},
    BadOptionsCase{"no_solver_iteration", with_diffusion(4, 0, 0.1), "nb_solver_iterations"},
    BadOptionsCase{"zero_weight",        with_diffusion(4, 10, 0.), "diffusion_weight"},
    BadOptionsCase{"negative_weight",    with_diffusion(4, 10, -1.), "diffusion_weight"},
    BadOptionsCase{"infinite_weight",    with_diffusion(4, 10, INFINITE_VALUE), "diffusion_weight"},
    BadOptionsCase{"weight_nan",         with_diffusion(4, 10, NAN_VALUE), "diffusion_weight"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(FrameFieldRefinementOptions, DefaultsAreValid) {
    // Default-constructed options must pass validation without throwing.
    EXPECT_NO_THROW(FrameFieldRefinementOptions{}.validate());
}

TEST(FrameFieldRefinementSummary, BriefReportNamesTheFigures) {
    FrameFieldRefinementSummary summary;
    // A default summary reports "no field refined".
    EXPECT_EQ(summary.brief_report(), "no field refined");
    summary.field_is_refined = true;
    summary.nb_rounds = 12;
    summary.is_converged = true;
    summary.nb_free_vertices = 30;
    summary.nb_aligned_vertices = 20;
    summary.nb_fixed_vertices = 8;
    summary.energy_before = 812.5;
    summary.energy_after = 640.25;
    const auto report = summary.brief_report();
    EXPECT_NE(report.find("energy 812.5 -> 640.25"), std::string::npos)
        << report;
    EXPECT_NE(report.find("12 rounds"), std::string::npos) << report;
    EXPECT_NE(report.find("converged"), std::string::npos) << report;
    EXPECT_NE(report.find("30 free, 20 aligned, 8 fixed"), std::string::npos)
        << report;
    // Without implicit rounds, the report must not mention them.
    EXPECT_EQ(report.find("implicit"), std::string::npos) << report;
    summary.nb_implicit_rounds = 6;
    summary.energy_after_implicit_rounds = 700.5;
    const auto diffusion_report = summary.brief_report();
    // rfind starting at position 0 can only match at the very beginning, so comparing the result
    // with 0 checks that the report starts with the implicit-round text.
    EXPECT_EQ(diffusion_report.rfind("6 implicit rounds (energy 700.5) then "
                                     "12 rounds",
                                     0),
              0u)
        << diffusion_report;
}

}  // namespace
}  // namespace quarn
