// SPDX-License-Identifier: MIT
// The exact least-squares solution of a solved LinearSolver system, for the
// tests that check an iterative solve against it.
#pragma once

#include <vector>

#include <Eigen/Sparse>

#include <quarn/numerics/core/linear_solver.hpp>

namespace quarn {
namespace test {

/// After solve(): the least-squares solution of the assembled rows, by
/// sparse Cholesky of the normal equations of the free variables; locked
/// variables keep their values (the solve left b - A_l x_l in the
/// right-hand sides, so their columns are dropped).
inline std::vector<double> exact_least_squares_solution(
    const LinearSolver& system) {
    const auto nb_variables = system.nb_variables();
    std::vector<Eigen::Index> column(nb_variables, -1);
    Eigen::Index nb_free{0};
    for (index_t v = 0; v < nb_variables; ++v) {
        if (!system.is_variable_locked(v)) {
            column[v] = nb_free++;
        }
    }
    Eigen::VectorXd rhs(system.nb_rows());
    for (index_t r = 0; r < system.nb_rows(); ++r) {
        rhs[r] = system.rhs(r);
    }
    std::vector<Eigen::Triplet<double>> triplets;
    for (const auto& c : system.coefficients()) {
        if (column[c.variable] >= 0) {
            triplets.emplace_back(static_cast<Eigen::Index>(c.row),
                                  column[c.variable], c.value);
        }
    }
    Eigen::SparseMatrix<double> matrix(system.nb_rows(), nb_free);
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    const Eigen::SparseMatrix<double> normal = matrix.transpose() * matrix;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> cholesky{normal};
    const Eigen::VectorXd x = cholesky.solve(matrix.transpose() * rhs);
    std::vector<double> values(nb_variables);
    for (index_t v = 0; v < nb_variables; ++v) {
        values[v] = column[v] < 0 ? system.variable(v) : x[column[v]];
    }
    return values;
}

}  // namespace test
}  // namespace quarn
