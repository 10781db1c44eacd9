// SPDX-License-Identifier: MIT
#include "quarn/numerics/scalar_function/fdm_curvature_minimization.hpp"

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <quarn/basic/logger.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_front_end.hpp>

#include "error_expectations.hpp"
#include "scalar_function/helpers.hpp"

namespace quarn {
namespace {

using test::VectorConstraints;

struct RegularizationCase {
    std::string name;
    double ratio;
    double weight;
};
// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const RegularizationCase& c, std::ostream* os) { *os << c.name; }
class RegularizationWeightTest
    : public ::testing::TestWithParam<RegularizationCase> {};

// The value at 16 follows 1 / (1 - 12 + 12 log10 r). This gives 1 at r = 10 and 1 / 25 = 0.04 at r
// = 1000, so the ends held constant outside that range join it continuously.
TEST_P(RegularizationWeightTest, FallsFromOneToFourHundredths) {
    EXPECT_NEAR(internal::regularization_weight(GetParam().ratio),
                GetParam().weight, 1e-12);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, RegularizationWeightTest, ::testing::Values(
    RegularizationCase{"below_ten",   9,    1.0},
    RegularizationCase{"at_ten",      10,   1.0},
    RegularizationCase{"sixteen",     16,   1. / (1. - 12. + 12. * std::log10(16.))},
    RegularizationCase{"at_thousand", 1000, 0.04},
    RegularizationCase{"above",       1001, 0.04}),
    [](const auto& param) { return param.param.name; });
// clang-format on

// The plain front end's implementation, with the system open to inspection.
class InspectedMinimization : public FDMCurvatureMinimization2D::Impl {
public:
    using Base = internal::FDMCurvatureMinimizationImpl<2>;
    // This derived class only forwards to Impl. The using-declarations lift its protected members
    // so the tests can read the assembled system.
    InspectedMinimization(ComputationGrid2D& grid,
                          const DataConstraintsManager2D& constraints)
        : FDMCurvatureMinimization2D::Impl{grid, constraints} {}
    using Base::derivative_contribution;
    using Base::node_weight;
    using Base::solver;

    /// Coefficients of one row, by variable, duplicates summed.
    std::map<index_t, double> row(index_t r) const {
        // A row can name the same variable more than once, so values are summed per variable. The
        // scan over every coefficient suits only small test systems.
        std::map<index_t, double> result;
        for (const auto& c : solver().coefficients()) {
            if (c.row == r) {
                result[c.variable] += c.value;
            }
        }
        return result;
    }
};

// Square grids of n x n cells from the origin; the cell lengths default to 1.
ComputationGrid2D make_grid(index_t n, double dx = 1., double dy = 1.) {
    return ComputationGrid2D{Point2D{{0., 0.}}, {n, n}, {dx, dy}};
}

TEST(FDMCurvatureMinimization, NodeWeightAndDirectionContributions) {
    auto grid = ComputationGrid2D{Point2D{{0., 0.}}, {3, 3}, {1., 2.}};
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 3.}}, 1., 1.);
    const InspectedMinimization minimization{grid, data};
    // 4 directions x 4 computation nodes / 1 point = 16; cell area 2.
    EXPECT_NEAR(minimization.node_weight(),
                std::sqrt(2.) / (1. - 12. + 12. * std::log10(16.)), 1e-12);
    // These are 1 / |d|^2 with d scaled by the cell lengths 1 and 2. Along x it is 1, along y 1 /
    // 4 = 0.25, and on both diagonals 1 / (1 + 4) = 0.2.
    const double expected[4] = {1., 0.25, 0.2, 0.2};
    for (local_index_t d = 0; d < 4; ++d) {
        EXPECT_DOUBLE_EQ(minimization.derivative_contribution(d), expected[d]);
    }
}

// With no data point, the regularization weight cannot be formed, so construction itself throws.
TEST(FDMCurvatureMinimization, RejectsSystemsWithoutEnoughEquations) {
    auto grid = make_grid(3);
    const VectorConstraints<2> none;
    try {
        FDMCurvatureMinimization2D minimization{grid, none};
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "[regularization_weight] Should have at least one data "
                     "point to be able to compute regularization weight.");
    }
    // A single cell has 2 x 2 = 4 value nodes and no computation node. Construction throws even
    // though three data points are given.
    auto single_cell = make_grid(1);
    VectorConstraints<2> three;
    for (int p = 0; p < 3; ++p) {
        three.add(Point2D{{0.5, 0.5}}, 1., 1.);
    }
    try {
        FDMCurvatureMinimization2D minimization{single_cell, three};
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(
            error.what(),
            "[FDMCurvatureMinimization::Initialization] There are not enough "
            "data and computation points, the scalar function computation "
            "cannot be achieved ( There are 0 equations from computation "
            "nodes, and 4 node on which a value is computed).");
    }
}

TEST(FDMCurvatureMinimization, DataPointOnAnInteriorVertexSpreadsOverItsCells) {
    auto grid = make_grid(4);
    VectorConstraints<2> data;
    data.add(Point2D{{2., 2.}}, 3., 0.9);
    InspectedMinimization minimization{grid, data};
    minimization.compute_scalar_function("f");

    // 9 computation nodes x 4 directions, then border rows, then the data.
    const index_t first_data_row = 36 + grid.nb_border_derivatives();
    const auto& solver = minimization.solver();
    // A point on an interior vertex gives two rows, a data row and an enlarged row.
    ASSERT_EQ(solver.nb_rows(), first_data_row + 2);
    EXPECT_EQ(minimization.summary().nb_rows, first_data_row + 2);
    // The summary copies its iteration count and error from the solver.
    EXPECT_EQ(minimization.summary().nb_iterations, solver.nb_iterations());
    EXPECT_EQ(minimization.summary().estimated_error, solver.estimated_error());

    // Data row: the four cells around (2, 2) each give weight 0.9 / 4 to
    // their corner at (2, 2) and 0 to the others.
    const auto data_row = minimization.row(first_data_row);
    const auto centre = grid.vertex_index({2, 2});
    EXPECT_NEAR(data_row.at(centre), 0.9, 1e-12);
    double sum{0.};
    for (const auto& entry : data_row) {
        sum += entry.second;
        if (entry.first != centre) {
            EXPECT_NEAR(entry.second, 0., 1e-12);
        }
    }
    EXPECT_NEAR(sum, 0.9, 1e-12);
    // The right-hand side is weight times value: 0.9 x 3 = 2.7.
    EXPECT_DOUBLE_EQ(solver.rhs(first_data_row), 0.9 * 3.);

    // Enlarged row: local coordinates 0.5, each block corner (1|3, 1|3)
    // weighted 0.9 / 3 x 0.25.
    const auto enlarged = minimization.row(first_data_row + 1);
    // With the point at local coordinate 0.5 on both axes of the two-cell block from (1, 1) to (3,
    // 3), each corner gets 0.25. All four are scaled by 0.9 / 3.
    ASSERT_EQ(enlarged.size(), 4u);
    for (const auto& corner :
         {std::array<index_t, 2>{1, 1}, std::array<index_t, 2>{3, 1},
          std::array<index_t, 2>{1, 3}, std::array<index_t, 2>{3, 3}}) {
        EXPECT_NEAR(enlarged.at(grid.vertex_index(corner)), 0.9 / 3. * 0.25,
                    1e-15);
    }
    // The row sums to 4 x 0.075 = 0.3 = 0.9 / 3, and the right-hand side is value times that sum.
    // A constant field equal to the value therefore satisfies the row.
    EXPECT_DOUBLE_EQ(solver.rhs(first_data_row + 1), 3. * (0.9 / 3.));
}

TEST(FDMCurvatureMinimization, CurvatureRowIsTheWeightedSecondDifference) {
    auto grid = make_grid(4, 1., 2.);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 3.}}, 1., 1.);
    InspectedMinimization minimization{grid, data};
    minimization.compute_scalar_function("f");
    // Row 3: computation node 0 = vertex (1, 1), direction 3 = (1, -1).
    const auto row = minimization.row(3);
    // Direction (1, -1) with cell lengths 1 and 2 has |d|^2 = 1 + 4 = 5. The row is the node
    // weight times 1 / 5 on the second-difference pattern.
    const double c = minimization.node_weight() / (1. + 4.);
    // The neighbours of vertex (1, 1) along (1, -1) and (-1, 1) are (2, 0) and (0, 2). Both get c,
    // while the centre gets -2c.
    EXPECT_DOUBLE_EQ(row.at(grid.vertex_index({0, 2})), c);
    EXPECT_DOUBLE_EQ(row.at(grid.vertex_index({1, 1})), -2. * c);
    EXPECT_DOUBLE_EQ(row.at(grid.vertex_index({2, 0})), c);
}

TEST(FDMCurvatureMinimization,
     BorderPointsGetNoEnlargedRowAndOutsidePointsNone) {
    auto grid = make_grid(4);
    VectorConstraints<2> data;
    data.add(Point2D{{0.2, 0.3}}, 1., 1.);  // nearest vertex (0, 0)
    data.add(Point2D{{7., 7.}}, 1., 1.);    // outside
    data.add(Point2D{{2.5, 2.5}}, 2., 1.);  // interior
    InspectedMinimization minimization{grid, data};
    // The capture must exist before the computation to record the warning logged there.
    const LogCapture capture;
    minimization.compute_scalar_function("f");
    // 36 is the 9 computation nodes of the 4 x 4 cell grid times 4 directions.
    const index_t first_data_row = 36 + grid.nb_border_derivatives();
    // Border point: data row only; outside point: nothing; interior: two.
    EXPECT_EQ(minimization.solver().nb_rows(), first_data_row + 3);
    // A point outside the grid is logged at warn level, while a point in an inactive cell is
    // logged only at trace level.
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::warn,
        "[FDMCurvatureMinimization::Constraints] Constraint data point 7 7 is "
        "outside of the grid."));
}

TEST(FDMCurvatureMinimization, PointsInInactiveCellsAreSkipped) {
    auto grid = make_grid(4);
    grid.set_inactive_cells({{0, 0}});
    VectorConstraints<2> data;
    data.add(Point2D{{0.5, 0.5}}, 1., 1.);
    data.add(Point2D{{2.5, 2.5}}, 1., 1.);
    const LogCapture capture;
    FDMCurvatureMinimization2D minimization{grid, data};
    minimization.compute_scalar_function("f");
    EXPECT_TRUE(capture.has_line_starting_with(
        Logger::Level::trace,
        "[FDMCurvatureMinimization::Constraints] Constraint data point 0.5 "
        "0.5 is not in an active cell of the grid."));
    // Vertex 0 is the low corner of inactive cell (0, 0). It has no value node, so the written
    // attribute holds NaN there.
    EXPECT_TRUE(std::isnan(
        grid.grid_vertex_attribute_manager().find_attribute<double>("f")->value(
            0)));
}

TEST(FDMCurvatureMinimization, ReproducesALinearFieldAndReplacesResults) {
    // A linear field has no curvature: the data determine it exactly.
    auto grid = make_grid(8, 0.5, 0.5);
    VectorConstraints<2> data;
    const auto field = [](double x, double y) { return 1. + 2. * x - y; };
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            const double x = 0.3 + 0.5 * i;
            // The points span x in [0.3, 3.3] and y in [0.2, 3.38], all inside the 4 x 4 extent of
            // the grid.
            const double y = 0.2 + 0.5 * j + 0.03 * i;
            data.add(Point2D{{x, y}}, field(x, y), 1.);
        }
    }
    // The 42 defaults show that a pre-existing attribute of the name is overwritten.
    grid.grid_vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, double>("f", 42.);
    {
        // The scope ends the minimization's life before the checks, so the results must persist in
        // the grid alone.
        FDMCurvatureMinimization2D minimization{grid, data};
        minimization.compute_scalar_function("f");
    }
    EXPECT_EQ(grid.node_values_attribute_name(), "f");
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        const auto point = grid.grid_point(grid.vertex_indices(v));
        EXPECT_NEAR(grid.get_node_value(v),
                    field(point.value(0), point.value(1)), 1e-4);
    }

    // A second computation, starting from the first, replaces the values.
    VectorConstraints<2> shifted;
    for (index_t p = 0; p < data.nb_data_points(); ++p) {
        shifted.add(data.data_point_position(p), data.data_point_value(p) + 1.,
                    1.);
    }
    FDMCurvatureMinimization2D second{grid, shifted};
    // Naming a missing attribute as the start throws, and the object stays usable afterwards.
    test::expect_error_start(
        [&] { second.use_scalar_function_preconditioning("missing"); },
        "[AttributeManager::find_attribute] Could not find attribute "
        "'missing'");
    second.use_scalar_function_preconditioning("f");
    second.compute_scalar_function("f");
    // Vertex 0 sits at (0, 0), so the shifted field gives 1 + 1 = 2.
    EXPECT_NEAR(grid.get_node_value(0), field(0., 0.) + 1., 1e-4);
}

TEST(FDMCurvatureMinimization, ReplacesAnExistingAttributeOfTheName) {
    // The old attribute is deleted and a fresh one made: whoever held the old
    // one keeps its values, and the vertex without a value node (the corner
    // of the inactive cell) is NaN in the new one.
    auto grid = make_grid(4);
    grid.set_inactive_cells({{0, 0}});
    auto& manager = grid.grid_vertex_attribute_manager();
    const auto held =
        manager.find_or_create_attribute<VariableAttribute, double>("f", 42.);
    manager.find_or_create_attribute<VariableAttribute, index_t>("g", 7u);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    data.add(Point2D{{2.5, 3.5}}, 2., 1.);
    FDMCurvatureMinimization2D{grid, data}.compute_scalar_function("f");
    EXPECT_NE(manager.find_attribute_base("f"), held);
    // The old attribute object keeps its 42 after being detached from the manager.
    EXPECT_EQ(held->value(5), 42.);
    const auto fresh = manager.find_attribute<double>("f");
    EXPECT_TRUE(std::isnan(fresh->value(0)));
    // An attribute of another type is replaced by a double one.
    FDMCurvatureMinimization2D{grid, data}.compute_scalar_function("g");
    EXPECT_EQ(manager.attribute_type("g"), "double");
    EXPECT_EQ(grid.node_values_attribute_name(), "g");
}

TEST(FDMCurvatureMinimization, ComputesOncePerObject) {
    // The solver's system is built once: a second computation, or a start
    // given after the first, would silently reuse it.
    auto grid = make_grid(4);
    VectorConstraints<2> data;
    data.add(Point2D{{1.5, 1.5}}, 1., 1.);
    data.add(Point2D{{2.5, 0.5}}, 2., 1.);
    FDMCurvatureMinimization2D minimization{grid, data};
    minimization.compute_scalar_function("f");
    const auto value = grid.get_node_value(0);
    test::expect_error_start(
        [&] { minimization.compute_scalar_function("g"); },
        "[FDMCurvatureMinimization::compute_scalar_function] The scalar "
        "function has already been computed by this object");
    test::expect_error_start(
        [&] { minimization.use_scalar_function_preconditioning("f"); },
        "[FDMCurvatureMinimization::use_scalar_function_preconditioning] The "
        "scalar function has already been computed by this object");
    // The refused call writes nothing: no "g" appears and the first results are unchanged.
    EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists("g"));
    EXPECT_EQ(grid.get_node_value(0), value);
}

TEST(FDMCurvatureMinimization, ReproducesALinearFieldInThreeDimensions) {
    // As in 2D: no curvature, so the data determine the field exactly.
    ComputationGrid3D grid{Point3D{{0., 0., 0.}}, {5, 5, 5}, {0.5, 0.5, 0.5}};
    VectorConstraints<3> data;
    const auto field = [](double x, double y, double z) {
        return 0.5 + x - 0.5 * y + 2. * z;
    };
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            for (int k = 0; k < 5; ++k) {
                // The small cross offsets keep each coordinate below 2.4, inside the 2.5-wide
                // grid.
                const double x = 0.2 + 0.5 * i + 0.02 * k;
                const double y = 0.1 + 0.5 * j + 0.03 * i;
                const double z = 0.3 + 0.5 * k + 0.01 * j;
                data.add(Point3D{{x, y, z}}, field(x, y, z), 1.);
            }
        }
    }
    FDMCurvatureMinimization3D minimization{grid, data};
    minimization.compute_scalar_function("height");
    EXPECT_EQ(grid.node_values_attribute_name(), "height");
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        const auto point = grid.grid_point(grid.vertex_indices(v));
        EXPECT_NEAR(grid.get_node_value(v),
                    field(point.value(0), point.value(1), point.value(2)), 1e-4)
            << point.string();
    }
}

TEST(FDMCurvatureMinimization, ComputingAfterEveryDataPointIsRemovedThrows) {
    auto grid = make_grid(3);
    DataPointsManager2D data;
    data.add_data_point(Point2D{{1.5, 1.5}}, 1., 1.);
    FDMCurvatureMinimization2D minimization{grid, data};
    // The point is removed after construction, so computing finds no data and throws the same
    // error as construction would.
    data.remove_data_point(0);
    test::expect_error_start(
        [&] { minimization.compute_scalar_function("f"); },
        "[regularization_weight] Should have at least one data point to be "
        "able to compute regularization weight.");
    // The failure happens before anything is written, so no attribute appears.
    EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists("f"));
}

TEST(DerivativeDirection, RejectsIdsBeyondTheTable) {
    // Id 12 is the last of the 13 valid 3D ids, 0 to 12. In 2D the valid ids run from 0 to 3.
    EXPECT_EQ(internal::derivative_direction<3>(12),
              (std::array<signed_index_t, 3>{1, -1, -1}));
    try {
        internal::derivative_direction<2>(4);
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "Only four directional derivatives have been implemented "
                     "for the 2D case.");
    }
    try {
        internal::derivative_direction<3>(13);
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "Only thirteen directional derivatives have been "
                     "implemented for the 3D case.");
    }
}

}  // namespace
}  // namespace quarn
