// SPDX-License-Identifier: MIT
// LinearSolver on Eigen: coefficients are collected as triplets, split by
// whether their variable is locked, and turned into compressed columns at
// solve; the locked columns move to the right-hand side (once, at the first
// solve) before the least-squares conjugate gradient runs on the free columns.
#include "quarn/numerics/core/linear_solver.hpp"

#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <absl/strings/str_format.h>

#include <quarn/basic/logger.hpp>
#include <quarn/basic/openquarn_exception.hpp>
#include <quarn/basic/timer.hpp>

namespace quarn {
namespace {
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Triplet = Eigen::Triplet<double, int>;
using Solver = Eigen::LeastSquaresConjugateGradient<
    SparseMatrix,
    Eigen::LeastSquareDiagonalPreconditioner<double>>;

// Relative tolerance handed to the least-squares conjugate gradient as its stopping test.
constexpr double TOLERANCE = 1e-6;
// Multiplied by the full variable count to cap the iterations: 1000 variables, 100 of them locked,
// give at most 10 * 1000 = 10000 iterations.
constexpr index_t MAX_ITERATIONS_PER_VARIABLE = 10;
// Expected number of coefficients per row of the callers' systems.
constexpr size_t RESERVED_COEFFICIENTS_PER_ROW = 3;

// States only move forward: create_system takes set_up to system_created, and the first solve
// takes it to solved. Later solves stay in solved, and nothing returns to set_up.
enum struct State : index_t { set_up = 0, system_created = 1, solved = 2 };

// Used only to name the current state in exception messages. The return after the switch covers
// values outside the three enumerators.
const char* state_name(State state) {
    switch (state) {
        case State::set_up:
            return "set-up";
        case State::system_created:
            return "system created";
        case State::solved:
            return "solved";
    }
    return "unknown";
}
}  // namespace

// All solver state lives here. Until create_system, values_ and locked_ are indexed by variable.
// From then on, slots_ maps each variable to its position in either values_ (free) or
// locked_values_ (locked).
class LinearSolver::Impl {
public:
    // Every variable starts free with value 0.
    explicit Impl(index_t nb_variables)
        : nb_variables_{nb_variables},
          values_(nb_variables, 0.),
          locked_(nb_variables, false) {}

    index_t nb_variables() const { return nb_variables_; }

    // Before create_system the index is used directly. After it, the index goes through its slot.
    // With variables 0..3 and 1, 3 locked, slots_ is {0, 0, 1, 1}, so variable(3) reads
    // locked_values_[1] and variable(2) reads values_[1].
    double variable(index_t index) const {
        QUARN_ASSERT(index < nb_variables_);
        if (state_ == State::set_up) {
            return values_[index];
        }
        const auto slot = slots_[index];
        return locked_[index] ? locked_values_[slot] : values_[slot];
    }

    void set_variable(index_t index, double value) {
        // From create_system on, values are stored by free slot: only
        // without locked variables is the slot the variable itself.
        if (state_ != State::set_up && !locked_values_.empty()) {
            throw OpenQuarnException{
                "[LinearSolver::set_variable] Called in state '",
                state_name(state_),
                "' with locked variables: set the values before "
                "create_system"};
        }
        // Without locks this also runs after solve, and the value becomes part of the starting
        // guess of the next solve.
        QUARN_ASSERT(index < values_.size());
        values_[index] = value;
    }

    // Locking an already locked variable changes nothing.
    void lock_variable(index_t index) {
        check_state("lock_variable", State::set_up,
                    "variables are locked before create_system");
        QUARN_ASSERT(index < nb_variables_);
        locked_[index] = true;
    }

    bool is_variable_locked(index_t index) const {
        QUARN_ASSERT(index < nb_variables_);
        return locked_[index];
    }

    // Runs at most once per solver, since it requires set_up and leaves it. It fixes the
    // free/locked split that all later numbering relies on.
    void create_system(index_t nb_rows) {
        check_state("create_system", State::set_up,
                    "a solver serves one system");
        state_ = State::system_created;
        index_t nb_locked{0};
        for (index_t v = 0; v < nb_variables_; ++v) {
            nb_locked += locked_[v] ? 1 : 0;
        }
        const auto nb_free = nb_variables_ - nb_locked;
        // Without locks every slot is the variable itself, so values_ keeps its size and order.
        if (nb_locked == 0) {
            slots_.resize(nb_variables_);
            for (index_t v = 0; v < nb_variables_; ++v) {
                slots_[v] = v;
            }
        } else {
            slots_.resize(nb_variables_);
            std::vector<double> free_values;
            free_values.reserve(nb_free);
            locked_values_.reserve(nb_locked);
            // Slots are assigned in variable order within each group. In the example above, 0 and
            // 2 become free slots 0 and 1, while 1 and 3 become locked slots 0 and 1.
            for (index_t v = 0; v < nb_variables_; ++v) {
                if (locked_[v]) {
                    slots_[v] = static_cast<index_t>(locked_values_.size());
                    locked_values_.push_back(values_[v]);
                } else {
                    slots_[v] = static_cast<index_t>(free_values.size());
                    free_values.push_back(values_[v]);
                }
            }
            // values_ now holds only the nb_free values. The locked values live on in
            // locked_values_.
            values_ = std::move(free_values);
        }
        nb_rows_ = nb_rows;
        nb_free_ = nb_free;
        // A guess only: 500 rows reserve 1500 triplets, and the vectors still grow past that.
        free_triplets_.reserve(RESERVED_COEFFICIENTS_PER_ROW * nb_rows);
        // The locked list stays empty, and takes no room, without locks.
        if (nb_locked > 0) {
            locked_triplets_.reserve(RESERVED_COEFFICIENTS_PER_ROW * nb_rows);
        }
        // Rows never given a value by add_rhs keep a right-hand side of 0.
        rhs_.assign(nb_rows, 0.);
    }

    // The column stored in the triplet is the slot, not the variable. Coefficients repeated for
    // the same row and variable are summed when setFromTriplets builds the matrix.
    void add_coefficient(const Coefficient& coefficient) {
        check_state("add_coefficient", State::system_created,
                    SYSTEM_STAGE_RULE);
        QUARN_ASSERT(coefficient.variable < nb_variables_);
        QUARN_ASSERT(coefficient.row < nb_rows_);
        const auto slot = static_cast<int>(slots_[coefficient.variable]);
        const auto row = static_cast<int>(coefficient.row);
        if (locked_[coefficient.variable]) {
            locked_triplets_.emplace_back(row, slot, coefficient.value);
        } else {
            free_triplets_.emplace_back(row, slot, coefficient.value);
        }
    }

    // Overwrites rather than accumulates, so the last value given for a row wins.
    void add_rhs(index_t row, double value) {
        check_state("add_rhs", State::system_created, SYSTEM_STAGE_RULE);
        QUARN_ASSERT(row < rhs_.size());
        rhs_[row] = value;
    }

    // Growing pads the right-hand side with zeros. Shrinking leaves coefficients already added for
    // the dropped rows in place, and the first solve rejects them.
    void resize_nb_rows(index_t nb_rows) {
        check_state("resize_nb_rows", State::system_created, SYSTEM_STAGE_RULE);
        nb_rows_ = nb_rows;
        rhs_.resize(nb_rows, 0.);
    }

    // May be called again after solving. Each call reruns the conjugate gradient from the current
    // values.
    void solve() {
        if (state_ == State::set_up) {
            throw OpenQuarnException{
                "[LinearSolver::solve] Called in state '", state_name(state_),
                "': call create_system and fill the system first"};
        }
        Logger::log_trace("[LinearSolver] Solving");
        const Timer timer;
        // A second solve finds the locked columns already on the right-hand
        // side, which no call can change after the first one.
        const bool is_first_solve = state_ == State::system_created;
        if (is_first_solve) {
            check_coefficient_rows();
        }
        // Set before the right-hand side is modified. If the conjugate gradient throws, a retry
        // still sees the locked columns as already moved and does not subtract them twice.
        state_ = State::solved;
        // The map writes into rhs_ itself, so rhs(row) afterwards returns the reduced value. For
        // 2*x0 + 3*x1 = 10 with x1 locked at 2, row 0 becomes 10 - 6 = 4.
        Eigen::Map<Eigen::VectorXd> rhs{rhs_.data(),
                                        static_cast<Eigen::Index>(rhs_.size())};
        const auto nb_locked = static_cast<Eigen::Index>(locked_values_.size());
        if (nb_locked > 0 && is_first_solve) {
            SparseMatrix locked_matrix{static_cast<Eigen::Index>(nb_rows_),
                                       nb_locked};
            locked_matrix.setFromTriplets(locked_triplets_.begin(),
                                          locked_triplets_.end());
            const Eigen::Map<const Eigen::VectorXd> locked_values{
                locked_values_.data(), nb_locked};
            rhs -= locked_matrix * locked_values;
        }
        // With every variable locked there is nothing to solve. The counters are reset, and the
        // locked values are the whole result.
        if (nb_free_ > 0) {
            run_conjugate_gradient(rhs);
        } else {
            nb_iterations_ = 0;
            estimated_error_ = 0.;
        }
        Logger::log_debug(
            "[LinearSolver] Solving succeeded in ", timer.duration(),
            ", estimated error: ", absl::StrFormat("%g", estimated_error_));
    }

    index_t nb_iterations() const { return nb_iterations_; }
    double estimated_error() const { return estimated_error_; }
    index_t nb_rows() const { return nb_rows_; }
    double rhs(index_t row) const {
        QUARN_ASSERT(row < rhs_.size());
        return rhs_[row];
    }

    // Converts slots back to variable numbers. Within each list, coefficients come out in the
    // order they were added. Duplicates are not merged.
    std::vector<Coefficient> coefficients() const {
        std::vector<Coefficient> result;
        if (state_ == State::set_up) {
            return result;
        }
        // Slots back to variables, for the free and the locked numbering.
        std::vector<index_t> free_variable(nb_free_);
        std::vector<index_t> locked_variable(locked_values_.size());
        for (index_t v = 0; v < nb_variables_; ++v) {
            (locked_[v] ? locked_variable : free_variable)[slots_[v]] = v;
        }
        // Added order is kept within each list; the free list comes first.
        result.reserve(free_triplets_.size() + locked_triplets_.size());
        for (const auto& triplet : free_triplets_) {
            result.push_back({static_cast<index_t>(triplet.row()),
                              free_variable[triplet.col()], triplet.value()});
        }
        for (const auto& triplet : locked_triplets_) {
            result.push_back({static_cast<index_t>(triplet.row()),
                              locked_variable[triplet.col()], triplet.value()});
        }
        return result;
    }

private:
    static constexpr const char* SYSTEM_STAGE_RULE =
        "the system is filled between create_system and solve";

    // Every staged call passes through here, so calling out of order throws instead of touching
    // vectors that are not sized yet.
    void check_state(const char* call, State expected, const char* rule) const {
        if (state_ != expected) {
            throw OpenQuarnException{
                "[LinearSolver::",  call,  "] Called in state '",
                state_name(state_), "': ", rule};
        }
    }

    /// Rows beyond the system (after resize_nb_rows shrank it) would be
    /// written out of the matrix.
    void check_coefficient_rows() const {
        // Locked coefficients are checked too, because setFromTriplets places both lists into
        // matrices with nb_rows_ rows.
        for (const auto* triplets : {&free_triplets_, &locked_triplets_}) {
            for (const auto& triplet : *triplets) {
                if (static_cast<index_t>(triplet.row()) >= nb_rows_) {
                    throw OpenQuarnException{
                        "[LinearSolver::solve] A coefficient of row ",
                        static_cast<index_t>(triplet.row()),
                        " lies beyond the ", nb_rows_, " rows of the system"};
                }
            }
        }
    }

    // Builds the free matrix anew on each call. Locked columns never enter it; they were moved to
    // the right-hand side beforehand.
    void run_conjugate_gradient(const Eigen::Map<Eigen::VectorXd>& rhs) {
        SparseMatrix free_matrix{static_cast<Eigen::Index>(nb_rows_),
                                 static_cast<Eigen::Index>(nb_free_)};
        free_matrix.setFromTriplets(free_triplets_.begin(),
                                    free_triplets_.end());
        Solver solver;
        solver.setTolerance(TOLERANCE);
        // Counted over every variable, locked ones included, in 32 bits.
        const index_t max_iterations =
            MAX_ITERATIONS_PER_VARIABLE * nb_variables_;
        solver.setMaxIterations(static_cast<Eigen::Index>(max_iterations));
        solver.compute(free_matrix);
        if (solver.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[LinearSolver::solve] Decomposition failed"};
        }
        // values_ has exactly nb_free_ entries in both numberings, so the map covers the whole
        // vector.
        Eigen::Map<Eigen::VectorXd> values{values_.data(),
                                           static_cast<Eigen::Index>(nb_free_)};
        // Copied because values is also the output, so the current values serve as the starting
        // guess.
        const Eigen::VectorXd guess = values;
        // The result is written even when the solver fails, leaving the last iterate in values_.
        values = solver.solveWithGuess(rhs, guess);
        nb_iterations_ = static_cast<index_t>(solver.iterations());
        estimated_error_ = solver.error();
        // By this point state_ is already solved, and the iteration count and error are stored for
        // the caller to inspect.
        if (solver.info() != Eigen::Success) {
            throw OpenQuarnException{
                "[LinearSolver::solve] Solving failed after ", nb_iterations_,
                " iterations, because of ",
                solver.info() == Eigen::NumericalIssue ? "numerical issue"
                                                       : "non convergence"};
        }
    }

    State state_{State::set_up};
    // Fixed at construction: no call adds or removes variables.
    index_t nb_variables_;
    index_t nb_rows_{0};
    // Columns of the free matrix, set by create_system.
    index_t nb_free_{0};
    std::vector<double> values_;
    std::vector<double> locked_values_;
    // Stays indexed by variable in every state, unlike values_.
    std::vector<bool> locked_;
    // Empty until create_system fills it.
    std::vector<index_t> slots_;
    std::vector<double> rhs_;
    // Column indices are free slots, and in locked_triplets_ they are locked slots.
    std::vector<Triplet> free_triplets_;
    std::vector<Triplet> locked_triplets_;
    index_t nb_iterations_{0};
    double estimated_error_{0.};
};

// Every public call forwards to the single Impl owned here.
LinearSolver::LinearSolver(index_t nb_variables)
    : impl_{std::make_unique<Impl>(nb_variables)} {}
// Not defaulted inline because Impl is incomplete in the header.
LinearSolver::~LinearSolver() = default;

index_t LinearSolver::nb_variables() const { return impl_->nb_variables(); }
double LinearSolver::variable(index_t index) const {
    return impl_->variable(index);
}
void LinearSolver::set_variable(index_t index, double value) {
    impl_->set_variable(index, value);
}
void LinearSolver::lock_variable(index_t index) { impl_->lock_variable(index); }
bool LinearSolver::is_variable_locked(index_t index) const {
    return impl_->is_variable_locked(index);
}
void LinearSolver::create_system(index_t nb_rows) {
    impl_->create_system(nb_rows);
}
void LinearSolver::add_coefficient(const Coefficient& coefficient) {
    impl_->add_coefficient(coefficient);
}
void LinearSolver::add_rhs(index_t row, double value) {
    impl_->add_rhs(row, value);
}
void LinearSolver::resize_nb_rows(index_t nb_rows) {
    impl_->resize_nb_rows(nb_rows);
}
void LinearSolver::solve() { impl_->solve(); }
index_t LinearSolver::nb_rows() const { return impl_->nb_rows(); }
double LinearSolver::rhs(index_t row) const { return impl_->rhs(row); }
std::vector<LinearSolver::Coefficient> LinearSolver::coefficients() const {
    return impl_->coefficients();
}
index_t LinearSolver::nb_iterations() const { return impl_->nb_iterations(); }
double LinearSolver::estimated_error() const {
    return impl_->estimated_error();
}

}  // namespace quarn
