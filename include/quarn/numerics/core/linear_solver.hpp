// SPDX-License-Identifier: MIT
// Sparse linear least-squares solver with locked variables: the one solver
// every numerical algorithm of the libraries builds its system through.
#pragma once

#include <memory>
#include <vector>

#include <quarn/basic/common.hpp>
#include <quarn/numerics/core/numerics_core_export.hpp>

namespace quarn {

/// Minimizes |A_f x_f - (b - A_l x_l)|^2 over the free variables x_f, the
/// locked ones x_l held at their values, starting from the free variables'
/// current values (least-squares conjugate gradient, diagonal
/// preconditioner, tolerance 1e-6, at most 10 x nb_variables iterations).
///
/// Protocol, in three states: set-up (construct; set_variable,
/// lock_variable), system created (create_system once; add_coefficient,
/// add_rhs, resize_nb_rows), solved (solve; read variable()). A call made in
/// the wrong state throws OpenQuarnException "[LinearSolver::<call>] Called
/// in state '<state>': ..." and changes nothing. The getters work in every
/// state. Index arguments are not checked (debug builds assert them).
class QUARN_NUMERICS_CORE_API LinearSolver {
public:
    struct Coefficient {
        index_t row;
        /// Variable index in the caller's numbering.
        index_t variable;
        double value;
    };

    explicit LinearSolver(index_t nb_variables);
    ~LinearSolver();
    LinearSolver(const LinearSolver&) = delete;
    LinearSolver& operator=(const LinearSolver&) = delete;

    index_t nb_variables() const;

    /// Before create_system: the variable's stored value. Afterwards: its
    /// locked value, or its free value (after solve, the solution).
    double variable(index_t index) const;

    /// Stores the value of the variable: its initial guess, or its value if
    /// it is locked. After create_system only when no variable is locked
    /// (then it is the guess of the next solve); throws otherwise.
    void set_variable(index_t index, double value);

    /// Marks the variable as locked; there is no unlock. Before
    /// create_system only; throws otherwise.
    void lock_variable(index_t index);
    bool is_variable_locked(index_t index) const;

    /// Freezes the variable set-up and creates a system of nb_rows rows with
    /// zero right-hand sides. Once per solver; throws if called again.
    void create_system(index_t nb_rows);

    /// Appends a coefficient; coefficients with the same row and variable
    /// add up. Between create_system and solve only; throws otherwise.
    void add_coefficient(const Coefficient& coefficient);

    /// Sets (despite the name) the right-hand side of the row. Between
    /// create_system and solve only; throws otherwise.
    void add_rhs(index_t row, double value);

    /// Changes the number of rows, keeping the right-hand sides of the rows
    /// that remain (new rows start at 0) and every coefficient. Between
    /// create_system and solve only; throws otherwise.
    void resize_nb_rows(index_t nb_rows);

    /// Solves and stores the solution in the free variables. Throws
    /// OpenQuarnException "[LinearSolver::solve] Solving failed after N
    /// iterations, because of non convergence" when the tolerance is not
    /// reached within the iteration limit, and before create_system or when
    /// a coefficient lies beyond the rows. The system is frozen by the first
    /// solve: a second solve solves the same system again from the current
    /// free values (its solution, unless set_variable changed them) and gives
    /// the same answer, the locked columns being taken off the right-hand
    /// sides only once.
    void solve();

    /// Number of rows of the system (0 before create_system).
    index_t nb_rows() const;
    /// Right-hand side of the row; after solve it holds b - A_l x_l.
    double rhs(index_t row) const;
    /// The coefficients added so far, with variables in the caller's
    /// numbering and duplicates not merged: those of free variables, then
    /// those of locked ones, each in the order added. For inspection.
    std::vector<Coefficient> coefficients() const;

    /// Iterations of the last solve, and its estimated relative error.
    index_t nb_iterations() const;
    double estimated_error() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
