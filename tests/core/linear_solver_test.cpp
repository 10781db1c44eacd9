#include "quarn/numerics/core/linear_solver.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>

namespace quarn {
namespace {

using Coefficient = LinearSolver::Coefficient;

// Fits y = a + b t through (0, 1), (1, 3), (2, 4) in the least-squares
// sense: a = 7/6, b = 3/2.
void add_line_fit(LinearSolver& solver) {
    const double ts[] = {0., 1., 2.};
    const double ys[] = {1., 3., 4.};
    for (index_t r = 0; r < 3; ++r) {
        solver.add_coefficient({r, 0, 1.});
        solver.add_coefficient({r, 1, ts[r]});
        solver.add_rhs(r, ys[r]);
    }
}

TEST(LinearSolver, SolvesOverdeterminedSystemInLeastSquares) {
    LinearSolver solver{2};
    solver.create_system(3);
    add_line_fit(solver);
    const LogCapture capture;
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 7. / 6., 1e-6);
    EXPECT_NEAR(solver.variable(1), 1.5, 1e-6);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Logger::Level::trace);
    EXPECT_EQ(lines[0].message, "[LinearSolver] Solving");
    EXPECT_EQ(lines[1].level, Logger::Level::debug);
    EXPECT_EQ(lines[1].message.rfind("[LinearSolver] Solving succeeded in ", 0),
              0u);
    EXPECT_NE(lines[1].message.find(", estimated error: "), std::string::npos);
}

TEST(LinearSolver, LockedVariablesKeepTheirValuesAndMoveToTheRightHandSide) {
    // x0 locked at 2; rows: x0 + x1 = 5, x1 - x2 = 1, x2 = 2 -> x1 = 3, x2 = 2.
    LinearSolver solver{3};
    solver.set_variable(0, 2.);
    solver.lock_variable(0);
    EXPECT_TRUE(solver.is_variable_locked(0));
    EXPECT_FALSE(solver.is_variable_locked(1));
    solver.create_system(3);
    solver.add_coefficient({0, 0, 1.});
    solver.add_coefficient({0, 1, 1.});
    solver.add_rhs(0, 5.);
    solver.add_coefficient({1, 1, 1.});
    solver.add_coefficient({1, 2, -1.});
    solver.add_rhs(1, 1.);
    solver.add_coefficient({2, 2, 1.});
    solver.add_rhs(2, 2.);
    solver.solve();
    EXPECT_EQ(solver.variable(0), 2.);
    EXPECT_NEAR(solver.variable(1), 3., 1e-6);
    EXPECT_NEAR(solver.variable(2), 2., 1e-6);
}

TEST(LinearSolver, DuplicateCoefficientsAddUpAndRightHandSidesAreReplaced) {
    LinearSolver solver{1};
    solver.create_system(1);
    solver.add_coefficient({0, 0, 1.});
    solver.add_coefficient({0, 0, 3.});  // 4 x = 8
    solver.add_rhs(0, 100.);
    solver.add_rhs(0, 8.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 2., 1e-9);
}

TEST(LinearSolver, UnmentionedVariableKeepsItsInitialGuess) {
    LinearSolver solver{2};
    solver.set_variable(1, 7.);
    solver.create_system(1);
    solver.add_coefficient({0, 0, 2.});
    solver.add_rhs(0, 4.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 2., 1e-9);
    EXPECT_EQ(solver.variable(1), 7.);
}

TEST(LinearSolver, ZeroRightHandSideZeroesFreeVariablesWithoutIterating) {
    // The locked contribution cancels the right-hand side exactly.
    LinearSolver solver{3};
    solver.set_variable(0, 1.);
    solver.lock_variable(0);
    solver.set_variable(1, 5.);
    solver.set_variable(2, -3.);
    solver.create_system(2);
    solver.add_coefficient({0, 0, 2.});
    solver.add_coefficient({0, 1, 1.});
    solver.add_rhs(0, 2.);
    solver.add_coefficient({1, 2, 1.});
    const LogCapture capture;
    solver.solve();
    EXPECT_EQ(solver.variable(1), 0.);
    EXPECT_EQ(solver.variable(2), 0.);
    EXPECT_EQ(solver.variable(0), 1.);
    EXPECT_EQ(solver.nb_iterations(), 0u);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    const auto& message = lines[1].message;
    EXPECT_EQ(message.substr(message.size() - 20), ", estimated error: 0");
}

TEST(LinearSolver, EveryVariableLockedSolvesWithoutChange) {
    LinearSolver solver{2};
    solver.set_variable(0, 3.);
    solver.set_variable(1, 4.);
    solver.lock_variable(0);
    solver.lock_variable(1);
    solver.create_system(1);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 10.);
    EXPECT_NO_THROW(solver.solve());
    EXPECT_EQ(solver.variable(0), 3.);
    EXPECT_EQ(solver.variable(1), 4.);
}

TEST(LinearSolver, InitialGuessThatMeetsTheRuleIsKept) {
    LinearSolver solver{1};
    solver.set_variable(0, 2.);
    solver.create_system(1);
    solver.add_coefficient({0, 0, 3.});
    solver.add_rhs(0, 6.);
    solver.solve();
    EXPECT_EQ(solver.variable(0), 2.);
    EXPECT_EQ(solver.nb_iterations(), 0u);
}

TEST(LinearSolver, SetVariableAfterCreateSystemWritesFreeSlotsWithoutLocks) {
    LinearSolver solver{2};
    solver.create_system(2);
    solver.set_variable(1, 5.);
    EXPECT_EQ(solver.variable(1), 5.);
    solver.add_coefficient({0, 0, 1.});
    solver.add_coefficient({1, 1, 1.});
    solver.add_rhs(0, 1.);
    solver.add_rhs(1, 5.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 1., 1e-9);
    EXPECT_EQ(solver.variable(1), 5.);
}

TEST(LinearSolver, ResizedRowsKeepRightHandSidesAndCoefficients) {
    LinearSolver solver{2};
    solver.create_system(1);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 3.);
    solver.resize_nb_rows(2);
    solver.add_coefficient({1, 1, 2.});
    solver.add_rhs(1, 8.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 3., 1e-9);
    EXPECT_NEAR(solver.variable(1), 4., 1e-9);
}

TEST(LinearSolver, NonConvergenceThrowsWithTheIterationCount) {
    // A right-hand side that is not a number never meets the stopping rule:
    // the solver runs its 10 x 3 iterations and reports non-convergence.
    LinearSolver solver{3};
    solver.create_system(3);
    for (index_t r = 0; r < 3; ++r) {
        solver.add_coefficient({r, r, 1.});
        solver.add_rhs(r, 1.);
    }
    solver.add_rhs(1, std::nan(""));
    try {
        solver.solve();
        FAIL() << "converged in " << solver.nb_iterations();
    } catch (const OpenQuarnException& error) {
        EXPECT_EQ(std::string{error.what()},
                  "[LinearSolver::solve] Solving failed after 30 iterations, "
                  "because of non convergence");
    }
}

}  // namespace
}  // namespace quarn
