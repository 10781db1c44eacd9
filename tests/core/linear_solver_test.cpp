// SPDX-License-Identifier: MIT
#include "quarn/numerics/core/linear_solver.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

using Coefficient = LinearSolver::Coefficient;

/// An expected value of a variable after solve; a tolerance of 0 asks for
/// the exact value.
struct Expected {
    double value;
    double tolerance;
};

/// A whole system, set up in the order of the protocol: values, locks,
/// create_system, coefficients, right-hand sides (add_rhs in the order
/// given), solve.
struct SystemCase {
    std::string name;
    // Passed to the LinearSolver constructor; solution must hold one entry per variable.
    index_t nb_variables;
    // Pairs of (variable, value), sent to set_variable before any lock.
    std::vector<std::pair<index_t, double>> values;
    // Variables passed to lock_variable; every other variable is expected to read as unlocked.
    std::vector<index_t> locked;
    index_t nb_rows;
    // Each is {row, variable, value}, added in order; repeats at one position add up.
    std::vector<Coefficient> coefficients;
    // Pairs of (row, value); a later add_rhs for the same row replaces the earlier one.
    std::vector<std::pair<index_t, double>> rhs;
    // Indexed by variable.
    std::vector<Expected> solution;
    /// Checked when given.
    std::optional<index_t> nb_iterations;
    /// The end of the debug line, when given.
    std::string logged_error;
};
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }
class LinearSolverSystemTest : public ::testing::TestWithParam<SystemCase> {};

// Runs the case's protocol, then checks each variable, the iteration count when given, and the two
// log lines that solve writes.
TEST_P(LinearSolverSystemTest, SolvesAndLogsTheEstimatedError) {
    const auto& c = GetParam();
    LinearSolver solver{c.nb_variables};
    for (const auto& value : c.values) {
        solver.set_variable(value.first, value.second);
    }
    for (const auto variable : c.locked) {
        solver.lock_variable(variable);
    }
    for (index_t v = 0; v < c.nb_variables; ++v) {
        EXPECT_EQ(
            solver.is_variable_locked(v),
            std::find(c.locked.begin(), c.locked.end(), v) != c.locked.end());
    }
    solver.create_system(c.nb_rows);
    for (const auto& coefficient : c.coefficients) {
        solver.add_coefficient(coefficient);
    }
    for (const auto& rhs : c.rhs) {
        solver.add_rhs(rhs.first, rhs.second);
    }
    // Capturing starts here, so only solve's own lines are counted: a trace line on starting and a
    // debug line on success.
    const LogCapture capture;
    solver.solve();

    // Fatal, because the loop below indexes solution by variable.
    ASSERT_EQ(c.solution.size(), c.nb_variables);
    // In the least-squares case the normal equations are 3a + 3b = 8 and 3a + 5b = 11, so 2b = 3,
    // b = 3/2 and a = (8 - 4.5) / 3 = 7/6.
    for (index_t v = 0; v < c.nb_variables; ++v) {
        EXPECT_NEAR(solver.variable(v), c.solution[v].value,
                    c.solution[v].tolerance)
            << "variable " << v;
    }
    // In the zero-rhs case, locked x0 = 1 times coefficient 2 cancels the rhs of 2, so both rows
    // read zero. The free guesses 5 and -3 become exactly 0 with no iteration.
    if (c.nb_iterations) {
        EXPECT_EQ(solver.nb_iterations(), *c.nb_iterations);
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Logger::Level::trace);
    EXPECT_EQ(lines[0].message, "[LinearSolver] Solving");
    EXPECT_EQ(lines[1].level, Logger::Level::debug);
    const auto& message = lines[1].message;
    // rfind from position 0 can only match the text as a prefix.
    EXPECT_EQ(message.rfind("[LinearSolver] Solving succeeded in ", 0), 0u);
    EXPECT_NE(message.find(", estimated error: "), std::string::npos);
    // An empty logged_error skips the check of the message's end.
    if (!c.logged_error.empty()) {
        ASSERT_GE(message.size(), c.logged_error.size());
        EXPECT_EQ(message.substr(message.size() - c.logged_error.size()),
                  c.logged_error);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, LinearSolverSystemTest, ::testing::Values(
    // y = a + b t through (0, 1), (1, 3), (2, 4): a = 7/6, b = 3/2.
    SystemCase{"overdetermined_in_least_squares", 2, {}, {}, 3,
        {{0, 0, 1.}, {0, 1, 0.}, {1, 0, 1.}, {1, 1, 1.}, {2, 0, 1.}, {2, 1, 2.}},
        {{0, 1.}, {1, 3.}, {2, 4.}},
        {{7. / 6., 1e-6}, {1.5, 1e-6}}, {}, ""},
    // x0 locked at 2; x0 + x1 = 5, x1 - x2 = 1, x2 = 2.
    SystemCase{"locked_variable_moves_to_the_right_hand_side", 3, {{0, 2.}},
        {0}, 3,
        {{0, 0, 1.}, {0, 1, 1.}, {1, 1, 1.}, {1, 2, -1.}, {2, 2, 1.}},
        {{0, 5.}, {1, 1.}, {2, 2.}},
        {{2., 0.}, {3., 1e-6}, {2., 1e-6}}, {}, ""},
    // 1 x + 3 x = 8; the second add_rhs replaces the first.
    SystemCase{"duplicates_add_up_and_rhs_is_replaced", 1, {}, {}, 1,
        {{0, 0, 1.}, {0, 0, 3.}}, {{0, 100.}, {0, 8.}},
        {{2., 1e-9}}, {}, ""},
    SystemCase{"unmentioned_variable_keeps_its_guess", 2, {{1, 7.}}, {}, 1,
        {{0, 0, 2.}}, {{0, 4.}},
        {{2., 1e-9}, {7., 0.}}, {}, ""},
    // The locked contribution cancels the right-hand side exactly.
    SystemCase{"zero_rhs_zeroes_free_variables_without_iterating", 3,
        {{0, 1.}, {1, 5.}, {2, -3.}}, {0}, 2,
        {{0, 0, 2.}, {0, 1, 1.}, {1, 2, 1.}}, {{0, 2.}},
        {{1., 0.}, {0., 0.}, {0., 0.}}, 0u, ", estimated error: 0"},
    SystemCase{"every_variable_locked_changes_nothing", 2, {{0, 3.}, {1, 4.}},
        {0, 1}, 1, {{0, 0, 1.}}, {{0, 10.}},
        {{3., 0.}, {4., 0.}}, 0u, ", estimated error: 0"},
    SystemCase{"initial_guess_that_meets_the_rule_is_kept", 1, {{0, 2.}}, {},
        1, {{0, 0, 3.}}, {{0, 6.}},
        {{2., 0.}}, 0u, ""}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(LinearSolver, SetVariableAfterCreateSystemWritesFreeSlotsWithoutLocks) {
    // Without locks, set_variable is accepted after create_system and writes at once. x1 = 5
    // already fits row 1, and the exact check below expects solve to leave it there.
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

// Growing from 1 to 2 rows keeps row 0's coefficient and rhs: x0 = 3, and 2 x1 = 8 gives x1 = 4.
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
    // Replaces the rhs of 1 that row 1 was given in the loop.
    solver.add_rhs(1, std::nan(""));
    try {
        solver.solve();
        // Reached only when solve returns; the message shows the iteration count it reports.
        FAIL() << "converged in " << solver.nb_iterations();
    } catch (const OpenQuarnException& error) {
        EXPECT_EQ(std::string{error.what()},
                  "[LinearSolver::solve] Solving failed after 30 iterations, "
                  "because of non convergence");
    }
}

// x0 locked at 2, one row x0 + x1 = 5: x1 = 3.
enum struct Stage { set_up, system_created, solved };

// Row 0 is x0 + x1 = 5, built in the order the solver requires: create_system, then coefficients
// and rhs.
void add_locked_system(LinearSolver& solver) {
    solver.create_system(1);
    solver.add_coefficient({0, 0, 1.});
    solver.add_coefficient({0, 1, 1.});
    solver.add_rhs(0, 5.);
}

/// Brings a new solver of 2 variables to the stage.
void set_up_locked_solver(LinearSolver& solver, Stage stage) {
    // The value is set before the lock. Once a system exists with a lock in place, set_variable is
    // refused.
    solver.set_variable(0, 2.);
    solver.lock_variable(0);
    if (stage != Stage::set_up) {
        add_locked_system(solver);
    }
    if (stage == Stage::solved) {
        solver.solve();
    }
}

TEST(LinearSolver, SecondSolveGivesTheSameAnswer) {
    LinearSolver solver{2};
    set_up_locked_solver(solver, Stage::solved);
    EXPECT_NEAR(solver.variable(1), 3., 1e-9);
    // After solve, rhs(0) holds 5 - 1 * 2 = 3, because the locked x0's column has been moved over
    // to the right-hand side.
    EXPECT_NEAR(solver.rhs(0), 3., 1e-12);
    solver.solve();
    EXPECT_EQ(solver.variable(0), 2.);
    EXPECT_NEAR(solver.variable(1), 3., 1e-9);
    // The locked column left the right-hand side once, not twice.
    EXPECT_NEAR(solver.rhs(0), 3., 1e-12);
    // x1 already meets the stopping rule, so no iteration runs.
    EXPECT_EQ(solver.nb_iterations(), 0u);
}

TEST(LinearSolver, SecondSolveFromAnotherGuessGivesTheSameAnswer) {
    // x = 1 and x = 3: x = 2 in the least-squares sense. Without locked
    // variables, set_variable after solve gives the next solve its guess.
    LinearSolver solver{1};
    solver.create_system(2);
    solver.add_coefficient({0, 0, 1.});
    solver.add_rhs(0, 1.);
    solver.add_coefficient({1, 0, 1.});
    solver.add_rhs(1, 3.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 2., 1e-9);
    // Restarting from 10 must come back to 2, the least-squares solution of x = 1 and x = 3 (2x =
    // 4).
    solver.set_variable(0, 10.);
    solver.solve();
    EXPECT_NEAR(solver.variable(0), 2., 1e-9);
}

/// A call made in the wrong state of the protocol.
struct MisuseCase {
    std::string name;
    // How far set_up_locked_solver takes the solver before the call.
    Stage stage;
    std::function<void(LinearSolver&)> call;
    // The exception message must start with this text.
    std::string message_start;
};
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }
class LinearSolverMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

// Each refused call must throw and then leave the solver as an undisturbed run would: x0 locked at
// 2, one row (so resize_nb_rows(3) and create_system(4) changed nothing) and x1 = 3.
TEST_P(LinearSolverMisuseTest,
       ThrowsNamingTheCallAndTheStateAndChangesNothing) {
    const auto& c = GetParam();
    LinearSolver solver{2};
    set_up_locked_solver(solver, c.stage);
    test::expect_error_start([&] { c.call(solver); }, c.message_start);
    // The refused call left the solver as it was: the protocol goes on.
    if (c.stage == Stage::set_up) {
        add_locked_system(solver);
    }
    // In the solved stage, the checks below read the results of the first solve.
    if (c.stage != Stage::solved) {
        solver.solve();
    }
    EXPECT_TRUE(solver.is_variable_locked(0));
    EXPECT_FALSE(solver.is_variable_locked(1));
    EXPECT_EQ(solver.nb_rows(), 1u);
    EXPECT_EQ(solver.variable(0), 2.);
    EXPECT_NEAR(solver.variable(1), 3., 1e-9);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, LinearSolverMisuseTest, ::testing::Values(
    MisuseCase{"lock_after_create_system", Stage::system_created,
        [](LinearSolver& s) { s.lock_variable(1); },
        "[LinearSolver::lock_variable] Called in state 'system created'"},
    MisuseCase{"lock_after_solve", Stage::solved,
        [](LinearSolver& s) { s.lock_variable(1); },
        "[LinearSolver::lock_variable] Called in state 'solved'"},
    MisuseCase{"set_after_create_system_with_locks", Stage::system_created,
        [](LinearSolver& s) { s.set_variable(0, 7.); },
        "[LinearSolver::set_variable] Called in state 'system created' with "
        "locked variables"},
    MisuseCase{"set_after_solve_with_locks", Stage::solved,
        [](LinearSolver& s) { s.set_variable(0, 7.); },
        "[LinearSolver::set_variable] Called in state 'solved' with locked "
        "variables"},
    MisuseCase{"create_system_twice", Stage::system_created,
        [](LinearSolver& s) { s.create_system(4); },
        "[LinearSolver::create_system] Called in state 'system created'"},
    MisuseCase{"create_system_after_solve", Stage::solved,
        [](LinearSolver& s) { s.create_system(4); },
        "[LinearSolver::create_system] Called in state 'solved'"},
    MisuseCase{"add_coefficient_before_create_system", Stage::set_up,
        [](LinearSolver& s) { s.add_coefficient({0, 1, 1.}); },
        "[LinearSolver::add_coefficient] Called in state 'set-up'"},
    MisuseCase{"add_rhs_before_create_system", Stage::set_up,
        [](LinearSolver& s) { s.add_rhs(0, 1.); },
        "[LinearSolver::add_rhs] Called in state 'set-up'"},
    MisuseCase{"resize_before_create_system", Stage::set_up,
        [](LinearSolver& s) { s.resize_nb_rows(3); },
        "[LinearSolver::resize_nb_rows] Called in state 'set-up'"},
    MisuseCase{"solve_before_create_system", Stage::set_up,
        [](LinearSolver& s) { s.solve(); },
        "[LinearSolver::solve] Called in state 'set-up'"},
    MisuseCase{"add_coefficient_after_solve", Stage::solved,
        [](LinearSolver& s) { s.add_coefficient({0, 1, 1.}); },
        "[LinearSolver::add_coefficient] Called in state 'solved'"},
    MisuseCase{"add_rhs_after_solve", Stage::solved,
        [](LinearSolver& s) { s.add_rhs(0, 1.); },
        "[LinearSolver::add_rhs] Called in state 'solved'"},
    MisuseCase{"resize_after_solve", Stage::solved,
        [](LinearSolver& s) { s.resize_nb_rows(3); },
        "[LinearSolver::resize_nb_rows] Called in state 'solved'"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(LinearSolver, CoefficientBeyondTheRowsIsRefusedBySolve) {
    // The second coefficient goes into row 1 while there are 2 rows. Shrinking to 1 row is itself
    // accepted, and solve then refuses the coefficient left in row 1.
    LinearSolver solver{2};
    solver.create_system(2);
    solver.add_coefficient({0, 0, 1.});
    solver.add_coefficient({1, 1, 1.});
    solver.resize_nb_rows(1);
    test::expect_error_start(
        [&] { solver.solve(); },
        "[LinearSolver::solve] A coefficient of row 1 lies beyond the 1 "
        "rows of the system");
}

// The getters are not bound to the protocol: the same values read back in set-up, system created
// and solved.
TEST(LinearSolver, VariablesAndLocksCanBeReadInEveryState) {
    for (const auto stage :
         {Stage::set_up, Stage::system_created, Stage::solved}) {
        LinearSolver solver{2};
        set_up_locked_solver(solver, stage);
        EXPECT_EQ(solver.variable(0), 2.);
        EXPECT_TRUE(solver.is_variable_locked(0));
        EXPECT_FALSE(solver.is_variable_locked(1));
        EXPECT_EQ(solver.nb_variables(), 2u);
    }
}

}  // namespace
}  // namespace quarn
