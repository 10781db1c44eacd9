// SPDX-License-Identifier: MIT
// The pieces of the multilevel solve one by one (transfers, Galerkin coarse
// operators, the matrix-free finest operator, the smoother, the two-grid
// cycle, the levels that follow a cut), then MultilevelNormalSolver itself:
// a small solve and its errors.
#include "quarn/numerics/scalar_function/multilevel/multilevel_normal_solver.hpp"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>

#include "error_expectations.hpp"
#include "quarn/numerics/scalar_function/multilevel/chebyshev_smoother.hpp"
#include "quarn/numerics/scalar_function/multilevel/coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/cut_coarsening.hpp"
#include "quarn/numerics/scalar_function/multilevel/multigrid_cycle.hpp"
#include "quarn/numerics/scalar_function/multilevel/transfer.hpp"
#include "scalar_function/multilevel_helpers.hpp"

namespace quarn {
namespace {

using internal::FinestOperator;
using internal::Level;
using internal::RowEntry;
using Row = std::vector<RowEntry>;

// Copies the first `dimension` entries of a three-entry array into a level's Indices; later
// entries are ignored, so the 2D cases can carry a placeholder third count of 1.
template <index_t dimension>
typename Level<dimension>::Indices indices_of(const std::array<index_t, 3>& a) {
    typename Level<dimension>::Indices result;
    for (index_t axis = 0; axis < dimension; ++axis) {
        result[axis] = a[axis];
    }
    return result;
}

// Same as indices_of, for the cell lengths along each axis; in 2D the third length is never read.
template <index_t dimension>
typename Level<dimension>::Lengths lengths_of(const std::array<double, 3>& a) {
    typename Level<dimension>::Lengths result;
    for (index_t axis = 0; axis < dimension; ++axis) {
        result[axis] = a[axis];
    }
    return result;
}

// ---------------------------------------------------------------- transfers

struct TransferCase {
    // Shown by PrintTo and used as the gtest suffix by the name generator of the instantiation
    // below.
    std::string name;
    index_t dimension;
    // Vertices per axis of the fine level; the third count matters only when dimension is 3.
    std::array<index_t, 3> nb_vertices;
    // Cell lengths passed to build_coarse_levels; by the table comment below, an axis whose cells
    // are more than twice as long as the shortest is not halved.
    std::array<double, 3> lengths;
    /// The factors the first coarsening must choose.
    std::array<index_t, 3> factor;
};
// Lets gtest print a failing parameter as its name instead of as raw bytes.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }
class TransferTest : public ::testing::TestWithParam<TransferCase> {};

/// A fine level whose operator is the identity, and its first coarse level.
template <index_t dimension>
std::vector<Level<dimension>> identity_and_coarse(const TransferCase& c) {
    // The fine level gets a 1 in stencil position 0 at every vertex and all vertices active, which
    // gives the identity described above; only then is its diagonal inverted and the coarse level
    // built, because build_coarse_levels reads the finished fine operator.
    std::vector<Level<dimension>> levels;
    levels.emplace_back(indices_of<dimension>(c.nb_vertices));
    auto& fine = levels.front();
    std::vector<char> is_active(fine.nb_slots, 0);
    test::walk_vertices(fine, [&](std::size_t s, const auto&) {
        // Padding slots are not visited by walk_vertices, so they keep a zero entry and stay
        // inactive.
        fine.at(s, 0) = 1.;
        is_active[s] = 1;
    });
    internal::invert_diagonal(fine, is_active);
    // The callers then require exactly two levels, one fine and one coarse.
    internal::build_coarse_levels(levels, lengths_of<dimension>(c.lengths), 2);
    return levels;
}

// Checks <P u, v> = <u, R v> for a random coarse u and a random fine v, which holds exactly when R
// is the transpose of P.
template <index_t dimension>
void check_transpose(const TransferCase& c) {
    auto levels = identity_and_coarse<dimension>(c);
    ASSERT_EQ(levels.size(), 2u);
    const auto& fine = levels[0];
    auto& coarse = levels[1];
    // The factors chosen for the first coarsening must match the table; a stretched axis shows
    // factor 1.
    for (index_t axis = 0; axis < dimension; ++axis) {
        EXPECT_EQ(fine.factor[axis], c.factor[axis]) << "axis " << axis;
    }
    // A fixed seed makes the random vectors, and therefore any failure, reproducible.
    std::mt19937 engine{11};
    coarse.x = test::random_values(coarse, engine);
    const auto v = test::random_values(fine, engine);
    // prolongate_add adds into its output, so the output has to start at zero.
    std::vector<double> p_u(fine.nb_slots, 0.);
    internal::prolongate_add(coarse, fine, p_u.data());
    const std::vector<double> zero(fine.nb_slots, 0.);
    // With a zero iterate the residual is v itself, so coarse.b receives R v, which is read below.
    internal::restrict_residual(fine, v.data(), zero.data(), coarse);

    // The dot products are taken on dense vectors over the vertices, so padding slots take no part
    // in them.
    const auto dense_p_u = test::to_dense(fine, p_u);
    const auto dense_v = test::to_dense(fine, v);
    const double left = dense_p_u.dot(dense_v);
    const double right =
        test::to_dense(coarse, coarse.x).dot(test::to_dense(coarse, coarse.b));
    // The tolerance scales with the product of the norms, since both sides are sums of many random
    // products and their rounding grows with them.
    EXPECT_NEAR(left, right, 1e-13 * dense_p_u.norm() * dense_v.norm());
}

template <index_t dimension>
void check_linear_interpolation(const TransferCase& c) {
    auto levels = identity_and_coarse<dimension>(c);
    ASSERT_EQ(levels.size(), 2u);
    const auto& fine = levels[0];
    auto& coarse = levels[1];
    // A linear field of the fine indices, set on the coarse vertices at
    // their fine positions.
    const auto field = [](const std::array<double, dimension>& position) {
        double value{0.5};
        for (index_t axis = 0; axis < dimension; ++axis) {
            value += (1. + axis) * position[axis];
        }
        return value;
    };
    coarse.x.assign(coarse.nb_slots, 0.);
    // A coarse vertex sits at its index times the factor in fine indices; with factors (2, 1),
    // coarse (2, 3) lies at fine (4, 3).
    test::walk_vertices(coarse, [&](std::size_t s, const auto& vertex) {
        std::array<double, dimension> position;
        for (index_t axis = 0; axis < dimension; ++axis) {
            position[axis] =
                static_cast<double>(fine.factor[axis] * vertex[axis]);
        }
        coarse.x[s] = field(position);
    });
    std::vector<double> p_u(fine.nb_slots, 0.);
    internal::prolongate_add(coarse, fine, p_u.data());
    test::walk_vertices(fine, [&](std::size_t s, const auto& vertex) {
        std::array<double, dimension> position;
        for (index_t axis = 0; axis < dimension; ++axis) {
            position[axis] = static_cast<double>(vertex[axis]);
        }
        // This also covers an even count, where the last odd fine vertex averages a coarse vertex
        // inside the box and one beyond it; the midpoint of a linear field is still exact.
        EXPECT_NEAR(p_u[s], field(position), 1e-12);
    });
}

// The dimension is known only at run time, so each test dispatches to the matching template; any
// value other than 2 runs the 3D check.
TEST_P(TransferTest, RestrictionIsTheTransposeOfProlongation) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_transpose<2>(c);
    } else {
        check_transpose<3>(c);
    }
}

TEST_P(TransferTest, ProlongationInterpolatesLinearFields) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_linear_interpolation<2>(c);
    } else {
        check_linear_interpolation<3>(c);
    }
}
// Odd and even vertex counts (an even count puts the last coarse vertex
// beyond the fine box); cells more than twice as long along an axis leave
// it out (semi-coarsening).
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TransferTest, ::testing::Values(
    TransferCase{"plain_2d",            2, {13, 10, 1}, {1., 1., 1.},   {2, 2, 1}},
    TransferCase{"stretched_2d",        2, {13, 10, 1}, {1., 3., 1.},   {2, 1, 1}},
    TransferCase{"plain_3d",            3, {9, 8, 11},  {1., 1.5, 1.},  {2, 2, 2}},
    TransferCase{"stretched_3d",        3, {9, 8, 11},  {1., 1., 5.},   {2, 2, 1}},
    TransferCase{"two_stretched_3d",    3, {9, 8, 11},  {4., 1., 2.5},  {1, 2, 1}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------- operators

struct OperatorCase {
    // Names the case for PrintTo and for the generated test name.
    std::string name;
    index_t dimension;
    std::array<index_t, 3> nb_vertices;
    std::array<double, 3> lengths;
    // Passed to test::active_vertices to decide whether some vertices are left inactive.
    bool has_inactive_block;
    /// Second differences from masks (and the constant rows of the
    /// matrix-free path) rather than row by row.
    bool uses_masks;
};
// Prints the case by its name in gtest messages.
void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.name; }

/// The curvature rows of a plain grid and random data rows in the finest
/// level, with its inverse diagonal, the way the solver writes them.
template <index_t dimension>
struct FinestProblem {
    // Holds only the finest level when the constructor returns; the checks add any coarse levels
    // themselves.
    std::vector<Level<dimension>> levels;
    // Takes the second differences and data rows only on the mask path; on the row path it stays
    // empty.
    FinestOperator<dimension> finest;

    // Both paths add every curvature and data row before invert_diagonal, because each row adds to
    // the diagonal; on the mask path mark_constant_rows then runs once the inverse diagonal
    // exists.
    FinestProblem(const OperatorCase& c, index_t nb_data_rows) {
        levels.emplace_back(indices_of<dimension>(c.nb_vertices));
        auto& fine = levels.front();
        const auto is_active =
            test::active_vertices(fine, c.has_inactive_block);
        const auto masks = test::curvature_masks(fine, is_active);
        const auto weights = test::curvature_weights<dimension>(
            lengths_of<dimension>(c.lengths));
        // A fixed seed gives the same data rows on every run.
        std::mt19937 engine{5};
        if (c.uses_masks) {
            finest.add_second_differences(
                fine, masks, test::curvature_directions<dimension>(), weights);
            test::add_data_rows(
                fine, is_active, nb_data_rows, engine,
                [&](const Row& row) { finest.add_row(fine, row); });
        } else {
            test::add_curvature_rows(fine, masks, weights);
            test::add_data_rows(
                fine, is_active, nb_data_rows, engine,
                [&](const Row& row) { internal::add_row_products(fine, row); });
        }
        internal::invert_diagonal(fine, is_active);
        if (c.uses_masks) {
            finest.mark_constant_rows(fine);
        }
    }
};

/// P from its definition: along a halved axis, fine j takes coarse j / 2
/// when even, half of (j - 1) / 2 and (j + 1) / 2 when odd.
template <index_t dimension>
Eigen::MatrixXd dense_prolongation(const Level<dimension>& fine,
                                   const Level<dimension>& coarse) {
    // Maps a coarse slot to the dense column of its vertex.
    const auto coarse_index = test::dense_indices(coarse);
    Eigen::MatrixXd p = Eigen::MatrixXd::Zero(test::nb_vertices(fine),
                                              test::nb_vertices(coarse));
    // Rows count fine vertices in walk order; this numbering has to agree with dense_operator's
    // for P^T N P to compare entry by entry.
    Eigen::Index row{0};
    test::walk_vertices(fine, [&](std::size_t, const auto& vertex) {
        test::walk_vertices(coarse, [&](std::size_t s, const auto& parent) {
            double weight{1.};
            for (index_t axis = 0; axis < dimension; ++axis) {
                const auto j = vertex[axis];
                const auto i = parent[axis];
                // The weight is a product over axes. Along a halved axis, fine j = 4 takes coarse
                // 2 with weight 1, and fine j = 5 takes coarse 2 and 3 with 0.5 each, so a vertex
                // odd along two halved axes gets 0.25 from each of four parents.
                if (fine.factor[axis] == 1) {
                    weight *= j == i ? 1. : 0.;
                } else if (j % 2 == 0) {
                    weight *= j == 2 * i ? 1. : 0.;
                } else {
                    weight *= (j == 2 * i - 1 || j == 2 * i + 1) ? 0.5 : 0.;
                }
            }
            p(row, coarse_index[s]) = weight;
        });
        ++row;
    });
    return p;
}

// Builds the dense P^T N P from the fine operator and compares it, and its inverse diagonal, with
// what build_coarse_levels stored for the coarse level.
template <index_t dimension>
void check_galerkin(const OperatorCase& c) {
    // Few data rows in 3D, so that some coarse vertices have only constant
    // rows below them.
    FinestProblem<dimension> problem{c, dimension == 2 ? 30u : 10u};
    auto& levels = problem.levels;
    // The fine level must be complete, with its inverse diagonal and any constant-row marks,
    // before the coarse level is derived from it.
    internal::build_coarse_levels(levels, lengths_of<dimension>(c.lengths), 2);
    ASSERT_EQ(levels.size(), 2u);
    const auto& fine = levels[0];
    const auto& coarse = levels[1];
    // Only the mask path marks constant rows, so the count is checked only there.
    if (c.uses_masks) {
        // The shortcut for coarse rows above constant fine rows is taken.
        std::size_t nb_constant{0};
        for (const auto is_constant : coarse.is_constant) {
            nb_constant += is_constant != 0 ? 1 : 0;
        }
        EXPECT_GT(nb_constant, 0u);
    }
    const auto p = dense_prolongation(fine, coarse);
    const Eigen::MatrixXd expected =
        p.transpose() * test::dense_operator(fine) * p;
    // Read from the coarse stencil: an entry of P^T N P outside it would
    // show as a difference.
    const auto actual = test::dense_operator(coarse);
    // Compared with the largest entry, so the test does not depend on how the rows are scaled.
    EXPECT_LE((expected - actual).cwiseAbs().maxCoeff(),
              1e-12 * expected.cwiseAbs().maxCoeff());
    const auto coarse_index = test::dense_indices(coarse);
    // The stored inverse diagonal must be 1 over the Galerkin diagonal, or 0 where that diagonal
    // is not positive; the tolerance 1e-12 divided by the diagonal, floored at 1e-3, follows the
    // way errors in 1/d grow as d shrinks.
    test::walk_vertices(coarse, [&](std::size_t s, const auto&) {
        const double diagonal = expected(coarse_index[s], coarse_index[s]);
        EXPECT_NEAR(coarse.inverse_diagonal[s],
                    diagonal > 0. ? 1. / diagonal : 0.,
                    1e-12 / std::max(diagonal, 1e-3));
    });
}

// The product is taken first from the assembled stencil; the stencil is then dropped, so
// finest.apply has to produce the same product from the masks and rows it recorded.
template <index_t dimension>
void check_matrix_free_products(const OperatorCase& c) {
    FinestProblem<dimension> problem{c, 30};
    auto& fine = problem.levels.front();
    std::mt19937 engine{9};
    const auto x = test::random_values(fine, engine);
    std::vector<double> from_stencil(fine.nb_slots, 0.);
    internal::apply_stencil(fine, x.data(), from_stencil.data());
    problem.finest.drop_stencil(fine);
    // After drop_stencil an empty stencil guarantees that the second product cannot read the
    // assembled entries.
    EXPECT_TRUE(fine.stencil.empty());
    std::vector<double> from_masks(fine.nb_slots, 0.);
    // Every case of this suite sets uses_masks, because only then does finest hold the rows that
    // apply needs.
    problem.finest.apply(fine, x.data(), from_masks.data());
    const auto expected = test::to_dense(fine, from_stencil);
    EXPECT_LE(
        (expected - test::to_dense(fine, from_masks)).cwiseAbs().maxCoeff(),
        1e-12 * expected.cwiseAbs().maxCoeff());
}

class GalerkinOperatorTest : public ::testing::TestWithParam<OperatorCase> {};

// Runs the 2D or 3D Galerkin check according to the case's dimension.
TEST_P(GalerkinOperatorTest, IsPTransposeNP) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_galerkin<2>(c);
    } else {
        check_galerkin<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, GalerkinOperatorTest, ::testing::Values(
    OperatorCase{"rows_2d",               2, {13, 11, 1}, {1., 1., 1.},  false, false},
    OperatorCase{"inactive_rows_2d",      2, {13, 11, 1}, {1., 1.5, 1.}, true,  false},
    OperatorCase{"stretched_rows_2d",     2, {13, 11, 1}, {1., 3., 1.},  false, false},
    OperatorCase{"masks_2d",              2, {13, 11, 1}, {1., 1., 1.},  false, true},
    OperatorCase{"inactive_masks_2d",     2, {14, 12, 1}, {1., 1., 1.},  true,  true},
    OperatorCase{"rows_3d",               3, {9, 8, 7},   {1., 1., 1.},  true,  false},
    OperatorCase{"masks_3d",              3, {9, 10, 9},  {1., 1., 1.},  false, true},
    OperatorCase{"stretched_masks_3d",    3, {9, 10, 9},  {1., 1., 4.},  true,  true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

class FinestOperatorTest : public ::testing::TestWithParam<OperatorCase> {};

// Runs the 2D or 3D matrix-free check according to the case's dimension.
TEST_P(FinestOperatorTest, ProductsWithoutTheStencilMatchIt) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_matrix_free_products<2>(c);
    } else {
        check_matrix_free_products<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FinestOperatorTest, ::testing::Values(
    OperatorCase{"plain_2d",          2, {17, 12, 1}, {1., 1., 1.},  false, true},
    OperatorCase{"inactive_2d",       2, {17, 12, 1}, {1., 2., 1.},  true,  true},
    OperatorCase{"plain_3d",          3, {10, 9, 8},  {1., 1., 1.},  false, true},
    OperatorCase{"inactive_3d",       3, {10, 9, 8},  {1., 1., 3.},  true,  true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ----------------------------------------------------------------- smoother

TEST(ChebyshevSmoother, PromisesTheBoundOfItsPolynomial) {
    // 1 / T_2(11 / 9) = 81 / 161 in 2D (two steps over [upper / 10, upper]),
    // 1 / T_1(2) = 1 / 2 in 3D (one step over [upper / 3, upper]).
    EXPECT_NEAR(internal::chebyshev_error_bound<2>(), 81. / 161., 1e-15);
    EXPECT_NEAR(internal::chebyshev_error_bound<3>(), 0.5, 1e-15);
}

// Name of the case, also reused as the name of the operator case it builds.
struct SmootherCase {
    std::string name;
    index_t dimension;
    // Vertices per axis; the third count is read only in 3D.
    std::array<index_t, 3> nb_vertices;
    /// From zero with b = N e (the error left is then e's image) rather
    /// than from e with b = 0.
    bool starts_from_zero;
};
// Prints the case by its name in gtest messages.
void PrintTo(const SmootherCase& c, std::ostream* os) { *os << c.name; }
class ChebyshevSmootherTest : public ::testing::TestWithParam<SmootherCase> {};

/// One smoothing on an error made of the eigenvectors of D^-1 N that it
/// targets (eigenvalues in [lower, upper]): the error shrinks in the D and
/// N norms by at least chebyshev_error_bound.
template <index_t dimension>
void check_smoothing(const SmootherCase& c) {
    // Unit lengths, every vertex active, and the row path, so that the operator lives in the
    // stencil that apply_stencil reads.
    const OperatorCase operator_case{c.name,       dimension, c.nb_vertices,
                                     {1., 1., 1.}, false,     false};
    FinestProblem<dimension> problem{operator_case, 40};
    auto& level = problem.levels.front();
    level.allocate_work(false);
    // Wraps apply_stencil in the (x, y) form that estimate_spectrum and smooth take for the
    // operator.
    const auto product = [&](const double* x, double* y) {
        internal::apply_stencil(level, x, y);
    };
    // Sets level.lower and level.upper, the interval the smoother targets and that the loop below
    // reads.
    internal::estimate_spectrum(level, product);

    // Solving N v = lambda D v with D the diagonal of N gives the eigenvalues of D^-1 N, with
    // eigenvectors that are D-orthogonal.
    const auto n_matrix = test::dense_operator(level);
    const Eigen::MatrixXd d_matrix = n_matrix.diagonal().asDiagonal();
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> eigen{
        n_matrix, d_matrix};
    ASSERT_EQ(eigen.info(), Eigen::Success);
    const auto& lambda = eigen.eigenvalues();
    // The power iteration with its margin bounds the whole spectrum.
    EXPECT_GE(level.upper, lambda.maxCoeff());

    std::mt19937 engine{3};
    std::uniform_real_distribution<double> unit{-1., 1.};
    // The error is a random mix of only those eigenvectors whose eigenvalues lie in [lower,
    // upper], the range on which the bound is promised.
    Eigen::VectorXd error = Eigen::VectorXd::Zero(lambda.size());
    Eigen::Index nb_targeted{0};
    for (Eigen::Index i = 0; i < lambda.size(); ++i) {
        if (lambda[i] >= level.lower && lambda[i] <= level.upper) {
            error += unit(engine) * eigen.eigenvectors().col(i);
            ++nb_targeted;
        }
    }
    // Requires more than a quarter of the spectrum to be targeted, so the check cannot pass on an
    // almost empty error.
    ASSERT_GT(nb_targeted, lambda.size() / 4);

    Eigen::VectorXd after;
    // From zero, b = N e and the error left is e minus the smoothed x; from the error, b = 0 and
    // the smoothed x is itself the error left.
    if (c.starts_from_zero) {
        const auto b = test::from_dense(level, n_matrix * error);
        std::vector<double> x(level.nb_slots, 0.);
        internal::smooth(level, product, b.data(), x.data(), true);
        after = error - test::to_dense(level, x);
    } else {
        const std::vector<double> b(level.nb_slots, 0.);
        auto x = test::from_dense(level, error);
        internal::smooth(level, product, b.data(), x.data(), false);
        after = test::to_dense(level, x);
    }
    // The energy norm sqrt(v^T M v) for the given matrix M.
    const auto norm = [](const Eigen::MatrixXd& m, const Eigen::VectorXd& v) {
        return std::sqrt(v.dot(m * v));
    };
    const double bound = internal::chebyshev_error_bound<dimension>();
    // Both norms must shrink: the error is built from D-orthogonal eigenvectors, and the smoothing
    // polynomial scales each component by at most the bound; the factor 1 + 1e-9 absorbs rounding.
    EXPECT_LE(norm(d_matrix, after),
              bound * norm(d_matrix, error) * (1. + 1e-9));
    EXPECT_LE(norm(n_matrix, after),
              bound * norm(n_matrix, error) * (1. + 1e-9));
}

// Runs the 2D or 3D smoothing check according to the case's dimension.
TEST_P(ChebyshevSmootherTest, ShrinksTargetedErrorsByItsBound) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_smoothing<2>(c);
    } else {
        check_smoothing<3>(c);
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ChebyshevSmootherTest, ::testing::Values(
    SmootherCase{"from_error_2d", 2, {15, 13, 1}, false},
    SmootherCase{"from_zero_2d",  2, {15, 13, 1}, true},
    SmootherCase{"from_error_3d", 3, {8, 7, 9},   false},
    SmootherCase{"from_zero_3d",  3, {8, 7, 9},   true}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ---------------------------------------------------------------- two grids

struct TwoGridCase {
    // Name of the case, also reused for the operator case it builds.
    std::string name;
    index_t dimension;
    // Vertices per axis; the third count is read only in 3D.
    std::array<index_t, 3> nb_vertices;
    /// The measured factor, rounded up (see below).
    double bound;
};
// Prints the case by its name in gtest messages.
void PrintTo(const TwoGridCase& c, std::ostream* os) { *os << c.name; }
class TwoGridTest : public ::testing::TestWithParam<TwoGridCase> {};

/// The spectral radius of I - M N, M the cycle on the finest level and the
/// exact solve on the coarse one, with the matrix-free finest operator.
/// M is symmetric, so with N = L L^T the radius is that of I - L^T M L.
template <index_t dimension>
double two_grid_factor(const TwoGridCase& c) {
    // Unit lengths, every vertex active, and the mask path, so the matrix-free finest operator can
    // replace the stencil.
    const OperatorCase operator_case{c.name,       dimension, c.nb_vertices,
                                     {1., 1., 1.}, false,     true};
    // A quarter as many data rows as vertices: 625 / 4 = 156 rows in 2D and 1000 / 4 = 250 in 3D.
    index_t nb_vertices{1};
    for (index_t axis = 0; axis < dimension; ++axis) {
        nb_vertices *= c.nb_vertices[axis];
    }
    FinestProblem<dimension> problem{operator_case, nb_vertices / 4};
    auto& levels = problem.levels;
    // The dense N is read while the fine stencil still exists; after drop_stencil it could not be.
    const auto n_matrix = test::dense_operator(levels.front());
    internal::build_coarse_levels(levels, lengths_of<dimension>({1., 1., 1.}),
                                  2);
    EXPECT_EQ(levels.size(), 2u);
    // Dropping the stencil forces the cycle to use problem.finest on the fine level.
    problem.finest.drop_stencil(levels.front());
    // set_up must run before any call to cycle.
    internal::MultigridCycle<dimension> cycle{levels, &problem.finest};
    cycle.set_up();

    const auto& fine = levels.front();
    const auto n = test::nb_vertices(fine);
    // M is built column by column: the cycle, applied from a zero start to the j-th unit
    // right-hand side, gives column j.
    Eigen::MatrixXd m_matrix(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        const auto b = test::from_dense(fine, Eigen::VectorXd::Unit(n, j));
        std::vector<double> x(fine.nb_slots, 0.);
        cycle.cycle(b.data(), x.data());
        m_matrix.col(j) = test::to_dense(fine, x);
    }
    // Symmetry of M is checked first, because the reduction to L^T M L depends on it.
    EXPECT_LE((m_matrix - m_matrix.transpose()).cwiseAbs().maxCoeff(),
              1e-10 * m_matrix.cwiseAbs().maxCoeff());
    // N has to be positive definite for the Cholesky factor to exist.
    const Eigen::LLT<Eigen::MatrixXd> cholesky{n_matrix};
    EXPECT_EQ(cholesky.info(), Eigen::Success);
    const Eigen::MatrixXd l = cholesky.matrixL();
    Eigen::MatrixXd s = l.transpose() * m_matrix * l;
    // Averaging with the transpose removes rounding asymmetry; the self-adjoint eigensolver reads
    // only one triangle of the matrix.
    s = 0.5 * (s + s.transpose()).eval();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen{
        s, Eigen::EigenvaluesOnly};
    const auto& mu = eigen.eigenvalues();
    // The eigenvalues of I - L^T M L are 1 - mu, so the radius is the larger of |1 - min mu| and
    // |1 - max mu|; mu in [0.47, 1.2] gives max(0.53, 0.2) = 0.53.
    return std::max(std::fabs(1. - mu.minCoeff()),
                    std::fabs(1. - mu.maxCoeff()));
}

TEST_P(TwoGridTest, ConvergenceFactorStaysBelowItsBound) {
    const auto& c = GetParam();
    const double factor =
        c.dimension == 2 ? two_grid_factor<2>(c) : two_grid_factor<3>(c);
    // Writes the measured factor into the test report, so it can be compared with the bound over
    // time.
    RecordProperty("two_grid_factor", std::to_string(factor));
    EXPECT_LT(factor, c.bound);
}
// Curvature rows in every direction that fits and interpolation rows at
// random points, a quarter as many as vertices. Measured factors: 0.529 in
// 2D (two Chebyshev steps before and after), 0.597 in 3D (one); the bounds
// leave about 5 %.
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TwoGridTest, ::testing::Values(
    TwoGridCase{"plain_2d", 2, {25, 25, 1},  0.56},
    TwoGridCase{"plain_3d", 3, {10, 10, 10}, 0.63}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// ------------------------------------------------------------------ solver

// Levels that follow a fault: the finest operator is the normal matrix of
// random rows over the corner nodes of each cell duplicate (grid and ghost
// nodes), so that every node is an unknown. The prolongation must keep the
// two sides apart, and the coarse operators must be P^T N P of it.
struct CutLevelsCase {
    // Name of the case, used by PrintTo and the generated test name.
    std::string name;
    index_t dimension;
    // Cells per axis; a third count of 0 is never read in 2D.
    std::array<index_t, 3> cells;
    // Shift of the fault's reference point along axis 0.
    double offset;
    // Normal of the fault plane; only its first `dimension` components are read.
    std::array<double, 3> normal;
};
// Prints the case by its name in gtest messages.
void PrintTo(const CutLevelsCase& c, std::ostream* os) { *os << c.name; }
class CutLevelsTest : public ::testing::TestWithParam<CutLevelsCase> {};

template <index_t dimension>
struct CutHierarchy {
    // The cut grid from which both the fine level and, through coarsen, the coarse sides are
    // derived.
    FaultCutGrid<dimension> grid;
    // The fine level first, followed by the levels that build_cut_levels adds.
    std::vector<Level<dimension>> levels;
};

template <index_t dimension>
CutHierarchy<dimension> cut_hierarchy(const CutLevelsCase& c) {
    // The fault passes through the vertex at half the cell count on each axis (13 cells give
    // vertex 6), so a zero offset with a normal along axis 0 runs through a plane of vertices.
    std::array<index_t, dimension> cells;
    std::array<double, dimension> lengths;
    Point<dimension> through;
    Vector<dimension> normal;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        cells[axis] = c.cells[axis];
        lengths[axis] = 1.;
        through.set_value(axis, static_cast<double>(cells[axis] / 2));
        normal.set_value(axis, c.normal[axis]);
    }
    // Only the axis-0 coordinate is shifted, which moves the fault off the vertices in the oblique
    // cases.
    through.set_value(0, through.value(0) + c.offset);
    CutHierarchy<dimension> result{
        FaultCutGrid<dimension>{Point<dimension>{}, cells, lengths, through,
                                normal},
        {}};
    const auto& grid = result.grid;
    // The fine level is sized by the grid's vertex counts per axis.
    typename Level<dimension>::Indices nb;
    for (local_index_t axis = 0; axis < dimension; ++axis) {
        nb[axis] = grid.nb_vertices_in_direction(axis);
    }
    result.levels.emplace_back(nb);
    auto& fine = result.levels.front();
    // Nodes below this count are grid nodes; the rest are ghost nodes, numbered after them.
    const auto nb_grid_nodes =
        grid.ComputationGrid<dimension>::nb_value_nodes();
    // A grid node maps to its vertex slot and a ghost node to the slots that follow the box; with
    // 100 box slots and 90 grid nodes, node 93 maps to slot 103.
    const auto value_index = [&](index_t node) -> std::size_t {
        if (node < nb_grid_nodes) {
            return fine.slot(grid.grid_vertex_indices_from_value_node(node));
        }
        return fine.nb_slots + (node - nb_grid_nodes);
    };
    std::mt19937 engine{3};
    // Weights stay above 0.2, so every row has entries of a size comparable to its others.
    std::uniform_real_distribution<double> weight{0.2, 1.};
    // One row of the normal matrix for each ghost node.
    std::vector<std::vector<RowEntry>> extra_rows(grid.nb_ghost_nodes());
    // Each duplicate of each cell gets two random rows over its own corner nodes, so every node,
    // grid or ghost, is touched by some row.
    for (index_t c_index = 0; c_index < grid.nb_cells(); ++c_index) {
        const auto cell =
            grid.LightRegularGrid<dimension>::cell_indices(c_index);
        for (index_t d = 0; d < grid.nb_cell_duplicates(cell); ++d) {
            for (index_t r = 0; r < 2; ++r) {
                Row row;
                for (local_index_t k = 0; k < grid.nb_cell_vertices(); ++k) {
                    row.push_back(
                        {value_index(grid.cell_duplicate_value_node(cell, k, d)
                                         .value()),
                         weight(engine)});
                }
                // The box part goes into the stencil through add_row_products; each ghost entry p
                // instead adds p times every entry q of the row to p's own row, box columns
                // included, so the coupling between box and ghost unknowns is stored only in the
                // ghost rows.
                Row box;
                for (const auto& p : row) {
                    if (p.slot < fine.nb_slots) {
                        box.push_back(p);
                        continue;
                    }
                    for (const auto& q : row) {
                        extra_rows[p.slot - fine.nb_slots].push_back(
                            {q.slot, p.value * q.value});
                    }
                }
                internal::add_row_products(fine, box);
            }
        }
    }
    // Offsets in the usual compressed-row form: the entries of ghost k lie in [begin[k], begin[k +
    // 1]), and begin has one more element than there are ghost nodes.
    std::vector<std::size_t> begin{0};
    std::vector<RowEntry> entries;
    for (const auto& extra : extra_rows) {
        entries.insert(entries.end(), extra.begin(), extra.end());
        begin.push_back(entries.size());
    }
    // Every box slot is passed as active here, padding included.
    std::vector<char> is_active(fine.nb_slots, 1);
    internal::invert_diagonal(fine, is_active);
    internal::set_extras(fine, grid.nb_ghost_nodes(), std::move(begin),
                         std::move(entries));
    // build_cut_levels reports success with true; the checks below also need at least two levels.
    EXPECT_TRUE(internal::build_cut_levels(result.levels, grid));
    return result;
}

// Two properties of the levels after a cut: each side's indicator prolongates to that side's
// indicator, and the coarse operator applied to a vector equals R N P applied to it.
template <index_t dimension>
void check_cut_levels(const CutLevelsCase& c) {
    auto hierarchy = cut_hierarchy<dimension>(c);
    auto& levels = hierarchy.levels;
    ASSERT_GE(levels.size(), 2u);
    const auto& fine = levels[0];
    auto& coarse = levels[1];
    const auto& grid = hierarchy.grid;
    // The coarse grid is used only to find the side of each coarse unknown.
    const auto coarse_grid = grid.coarsen();
    // The side of each unknown: a grid node's vertex side, the other side
    // for a ghost node.
    const auto sides = [](const FaultCutGrid<dimension>& g,
                          const Level<dimension>& level) {
        // Unknowns without a node keep side -1, which matches neither 0 nor 1, so the loops below
        // never set or check them.
        std::vector<int> side(level.nb_values(), -1);
        const auto nb_grid_nodes =
            g.ComputationGrid<dimension>::nb_value_nodes();
        for (index_t node = 0; node < g.nb_value_nodes(); ++node) {
            if (node < nb_grid_nodes) {
                const auto& vertex =
                    g.grid_vertex_indices_from_value_node(node);
                side[level.slot(vertex)] =
                    static_cast<int>(g.vertex_side(vertex));
            } else {
                const auto vertex = g.ghost_node_grid_vertex(node, {});
                side[level.nb_slots + node - nb_grid_nodes] =
                    1 - static_cast<int>(g.vertex_side(vertex));
            }
        }
        return side;
    };
    const auto fine_sides = sides(grid, fine);
    // A reference dynamic_cast throws std::bad_cast if coarsen returns some other grid type.
    const auto coarse_sides = sides(
        dynamic_cast<const FaultCutGrid<dimension>&>(*coarse_grid), coarse);
    // No finest operator is passed; the cycle is used only for its per-level products apply(0,
    // ...) and apply(1, ...).
    internal::MultigridCycle<dimension> cycle{levels, nullptr};
    // Only coarse unknowns with a positive inverse diagonal, those that carry equations, are set;
    // on the fine level only unknowns that have a side and a positive inverse diagonal are
    // checked.
    for (const int side : {0, 1}) {
        // The indicator of one side prolongates to that side's indicator.
        coarse.x.assign(coarse.nb_values(), 0.);
        for (std::size_t i = 0; i < coarse.nb_values(); ++i) {
            if (coarse.inverse_diagonal[i] > 0. && coarse_sides[i] == side) {
                coarse.x[i] = 1.;
            }
        }
        std::vector<double> x(fine.nb_values(), 0.);
        internal::prolongate_add(coarse, fine, x.data());
        for (std::size_t i = 0; i < fine.nb_values(); ++i) {
            if (fine_sides[i] >= 0 && fine.inverse_diagonal[i] > 0.) {
                EXPECT_NEAR(x[i], fine_sides[i] == side ? 1. : 0., 1e-12)
                    << "side " << side << ", unknown " << i;
            }
        }
    }
    // N_c x = P^T N P x for a coarse vector x.
    std::vector<double> x(coarse.nb_values(), 0.);
    for (std::size_t i = 0; i < coarse.nb_values(); ++i) {
        if (coarse.inverse_diagonal[i] > 0.) {
            // The sine gives varied, reproducible values without a random engine.
            x[i] = std::sin(0.37 * static_cast<double>(i));
        }
    }
    std::vector<double> coarse_product(coarse.nb_values(), 0.);
    // N_c x is read on the coarse level, then compared with R N P x assembled on the fine level
    // below.
    cycle.apply(1, x.data(), coarse_product.data());
    coarse.x = x;
    std::vector<double> prolongated(fine.nb_values(), 0.);
    internal::prolongate_add(coarse, fine, prolongated.data());
    std::vector<double> fine_product(fine.nb_values(), 0.);
    cycle.apply(0, prolongated.data(), fine_product.data());
    const std::vector<double> zero(fine.nb_values(), 0.);
    // With a zero iterate the restricted residual is R N P x, which is left in coarse.b.
    internal::restrict_residual(fine, fine_product.data(), zero.data(), coarse);
    // The tolerance scales with the largest entry of N_c x.
    double largest{0.};
    for (const auto value : coarse_product) {
        largest = std::max(largest, std::fabs(value));
    }
    for (std::size_t i = 0; i < coarse.nb_values(); ++i) {
        if (coarse.inverse_diagonal[i] > 0.) {
            EXPECT_NEAR(coarse.b[i], coarse_product[i], 1e-12 * largest)
                << "unknown " << i;
        }
    }
}

TEST_P(CutLevelsTest, KeepTheSidesApartAndAreGalerkin) {
    const auto& c = GetParam();
    if (c.dimension == 2) {
        check_cut_levels<2>(c);
    } else {
        check_cut_levels<3>(c);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, CutLevelsTest, ::testing::Values(
    CutLevelsCase{"ThroughVertices2D", 2, {12, 10, 0}, 0.,  {1., 0., 0.}},
    CutLevelsCase{"Oblique2D",         2, {13, 12, 0}, 0.3, {1., -0.6, 0.}},
    CutLevelsCase{"ThroughVertices3D", 3, {8, 6, 7},   0.,  {1., 0., 0.}},
    CutLevelsCase{"Oblique3D",         3, {7, 8, 6},   0.2, {1., 0.5, -0.4}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(MultilevelNormalSolver, SolvesTheNormalEquationsOfItsRows) {
    using Solver = internal::MultilevelNormalSolver<2>;
    // A 14 x 12 vertex box; the extra unknowns are added after its slots.
    Solver solver{{14, 12}};
    solver.add_extra_unknowns(3);
    // Every row with its right-hand side, kept for the dense reference.
    std::vector<std::pair<Row, double>> rows;
    std::mt19937 engine{17};
    std::uniform_real_distribution<double> unit{-1., 1.};
    // Maps vertex (i, j) to its slot in the solver's box.
    const auto slot = [&](index_t i, index_t j) { return solver.slot({i, j}); };
    // Every vertex carries an unknown but the last corner, which no row
    // touches and which keeps its value.
    const auto is_corner = [](index_t i, index_t j) {
        return i == 13 && j == 11;
    };
    // Second differences along each axis at interior centres; the corner test on the last
    // neighbour drops the two rows that would reach (13, 11), which no other row can reach, since
    // i - 1 and j - 1 stay below 13 and 11.
    for (index_t j = 0; j < 12; ++j) {
        for (index_t i = 0; i < 14; ++i) {
            if (!is_corner(i, j)) {
                solver.activate(slot(i, j));
            }
            if (i > 0 && i + 1 < 14 && !is_corner(i + 1, j)) {
                rows.push_back({{{slot(i - 1, j), 1.},
                                 {slot(i, j), -2.},
                                 {slot(i + 1, j), 1.}},
                                0.});
            }
            if (j > 0 && j + 1 < 12 && !is_corner(i, j + 1)) {
                rows.push_back({{{slot(i, j - 1), 1.},
                                 {slot(i, j), -2.},
                                 {slot(i, j + 1), 1.}},
                                0.});
            }
        }
    }
    // Interpolation rows between (i, j) and (i + 1, j), j below 11.
    for (int r = 0; r < 40; ++r) {
        // i = floor(6.5 (u + 1)) lies in 0..12, so i + 1 is at most 13; j = floor(5.5 (u + 1))
        // lies in 0..10, so these rows never reach row j = 11 or the corner; t lies in [0, 1).
        const auto i = static_cast<index_t>(6.5 * (unit(engine) + 1.));
        const auto j = static_cast<index_t>(5.5 * (unit(engine) + 1.));
        const double t = 0.5 * (unit(engine) + 1.);
        rows.push_back(
            {{{slot(i, j), 1. - t}, {slot(i + 1, j), t}}, unit(engine)});
    }
    // Extra unknowns 0 and 1 tied to vertices and to each other; 2 is
    // touched by no row and keeps its value.
    const auto extra = [&](index_t e) { return solver.extra_slot(e); };
    rows.push_back(
        {{{extra(0), 1.}, {slot(4, 4), -1.}, {slot(5, 6), 0.5}}, 0.3});
    // This row alone fixes the size of extra 0, as 2 x = 1.
    rows.push_back({{{extra(0), 2.}}, 1.});
    rows.push_back({{{extra(1), 1.}, {extra(0), -1.}, {slot(9, 3), 1.}}, -0.2});
    // Likewise gives extra 1 a row of its own, so the extras' block is nonsingular.
    rows.push_back({{{extra(1), 1.}}, 0.5});
    for (const auto& row : rows) {
        solver.add_row(row.first, row.second);
    }
    // Values of unknowns that no row touches; the solve must return them unchanged.
    solver.set_value(slot(13, 11), 7.5);
    solver.set_value(extra(2), -2.5);

    typename Solver::Settings settings;
    // A tight tolerance, so the iterative result can meet the 1e-8 comparison below.
    settings.tolerance = 1e-13;
    const auto result = solver.solve(settings);
    EXPECT_TRUE(result.converged);
    // At least one coarse level must have been built, so the multilevel path is exercised.
    EXPECT_GE(result.nb_levels, 2u);

    // The dense normal equations of the touched unknowns.
    std::vector<Eigen::Index> column(solver.nb_slots() + 3, -1);
    Eigen::Index nb_columns{0};
    // Only slots touched by a row get columns, so the corner and extra 2 stay out of the reference
    // and A^T A has no empty rows.
    for (const auto& row : rows) {
        for (const auto& entry : row.first) {
            if (column[entry.slot] < 0) {
                column[entry.slot] = nb_columns++;
            }
        }
    }
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(
        static_cast<Eigen::Index>(rows.size()), nb_columns);
    Eigen::VectorXd rhs(static_cast<Eigen::Index>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& entry : rows[r].first) {
            a(static_cast<Eigen::Index>(r), column[entry.slot]) += entry.value;
        }
        rhs[static_cast<Eigen::Index>(r)] = rows[r].second;
    }
    // The dense reference solves A^T A x = A^T b by LDLT.
    const Eigen::VectorXd exact =
        (a.transpose() * a).ldlt().solve(a.transpose() * rhs);
    const double largest = exact.cwiseAbs().maxCoeff();
    // Compared relative to the largest exact value, since the random rows set the scale of the
    // solution.
    for (std::size_t s = 0; s < column.size(); ++s) {
        if (column[s] >= 0) {
            EXPECT_NEAR(solver.value(s), exact[column[s]], 1e-8 * largest)
                << "slot " << s;
        }
    }
    // Exact equality, since untouched values must be returned as they were set.
    EXPECT_EQ(solver.value(slot(13, 11)), 7.5);
    EXPECT_EQ(solver.value(extra(2)), -2.5);
}

struct SolverErrorCase {
    // Name of the case, used by PrintTo and the generated test name.
    std::string name;
    // Builds a solver and performs the call that must throw.
    std::function<void()> provoke;
    // The expected start of the exception's message.
    std::string message_start;
};
// Prints the case by its name in gtest messages.
void PrintTo(const SolverErrorCase& c, std::ostream* os) { *os << c.name; }
class SolverErrorTest : public ::testing::TestWithParam<SolverErrorCase> {};

// expect_error_start runs provoke and compares the start of the thrown message with message_start.
TEST_P(SolverErrorTest, ThrowsWithItsMessage) {
    const auto& c = GetParam();
    test::expect_error_start(c.provoke, c.message_start);
}

// Vertices 1 and 4 along axis 0 are three steps apart, one more than a row may span.
void row_three_steps_apart_2d() {
    internal::MultilevelNormalSolver<2> solver{{8, 8}};
    solver.activate(solver.slot({1, 2}));
    solver.activate(solver.slot({4, 2}));
    const Row row{{solver.slot({1, 2}), 1.}, {solver.slot({4, 2}), -1.}};
    solver.add_row(row, 0.);
}

// Along axis 2 the entries lie at 5 and 2, three steps apart, while axes 0 and 1 differ by only
// one; the message must name axis 2. Nothing is activated, yet add_row throws all the same.
void row_three_steps_apart_last_axis_3d() {
    internal::MultilevelNormalSolver<3> solver{{6, 6, 6}};
    const Row row{{solver.slot({2, 2, 5}), 1.}, {solver.slot({3, 3, 2}), 1.}};
    solver.add_row(row, 1.);
}

void box_part_three_steps_apart() {
    // Next to an extra unknown, the box part keeps the two-step limit.
    internal::MultilevelNormalSolver<2> solver{{8, 8}};
    solver.add_extra_unknowns(1);
    // The two box entries lie at 0 and 3 along axis 1, so the message names axis 1 even though the
    // row also holds an extra unknown.
    const Row row{{solver.extra_slot(0), 1.},
                  {solver.slot({0, 0}), 1.},
                  {solver.slot({0, 3}), 1.}};
    solver.add_row(row, 1.);
}

void slot_beyond_the_extra_unknowns() {
    // 12 x 12 padded slots, then extras 144 and 145.
    internal::MultilevelNormalSolver<2> solver{{8, 8}};
    solver.add_extra_unknowns(2);
    // extra_slot(2) yields 146 without complaint; it is add_row that rejects the slot.
    const Row row{{solver.slot({3, 3}), 1.}, {solver.extra_slot(2), 1.}};
    solver.add_row(row, 1.);
}

void singular_extra_block() {
    // Both extras appear only as their sum: positive diagonal, singular.
    internal::MultilevelNormalSolver<2> solver{{8, 8}};
    solver.add_extra_unknowns(2);
    const auto vertex = solver.slot({3, 3});
    solver.activate(vertex);
    // The vertex row alone makes the box part solvable, so only the extras can fail.
    solver.add_row(Row{{vertex, 1.}}, 1.);
    // This row adds 1 to each entry of the extras' 2 x 2 block, giving [[1, 1], [1, 1]] with a
    // zero determinant.
    solver.add_row(Row{{solver.extra_slot(0), 1.}, {solver.extra_slot(1), 1.}},
                   2.);
    // Default settings are enough; the singular extras block is reported by solve.
    solver.solve({});
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, SolverErrorTest, ::testing::Values(
    SolverErrorCase{"row_three_steps_apart_2d", row_three_steps_apart_2d,
        "[MultilevelNormalSolver::add_row] A row spans more than two grid "
        "steps along axis 0."},
    SolverErrorCase{"row_three_steps_apart_last_axis_3d",
        row_three_steps_apart_last_axis_3d,
        "[MultilevelNormalSolver::add_row] A row spans more than two grid "
        "steps along axis 2."},
    SolverErrorCase{"box_part_three_steps_apart", box_part_three_steps_apart,
        "[MultilevelNormalSolver::add_row] A row spans more than two grid "
        "steps along axis 1."},
    SolverErrorCase{"slot_beyond_the_extra_unknowns",
        slot_beyond_the_extra_unknowns,
        "[MultilevelNormalSolver::add_row] The slot 146 is beyond the box and "
        "the 2 extra unknowns."},
    SolverErrorCase{"singular_extra_block", singular_extra_block,
        "[MultilevelNormalSolver::solve] The equations of the 2 extra "
        "unknowns are singular."}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
