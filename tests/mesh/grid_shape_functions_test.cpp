// SPDX-License-Identifier: MIT
// Tests of the multilinear cell shape functions: partition of unity, exact
// interpolation of multilinear functions and their gradients.
#include "quarn/mesh/grid_shape_functions.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// A multilinear function of grid coordinates: the sum over the subsets m of
// the axes of coefficients[m] times the product of the coordinates in m
// (bit a of m set = coordinate a in the product).
struct MultilinearCase {
    std::string name;
    std::vector<double> coefficients;
};
void PrintTo(const MultilinearCase& c, std::ostream* os) { *os << c.name; }

template <index_t D>
double evaluate(const std::vector<double>& coefficients, const Point<D>& p) {
    double value{0.};
    for (index_t m = 0; m < coefficients.size(); ++m) {
        double term = coefficients[m];
        for (local_index_t a = 0; a < D; ++a) {
            term *= ((m >> a) & 1u) ? p.value(a) : 1.;
        }
        value += term;
    }
    return value;
}

template <index_t D>
double derivative(const std::vector<double>& coefficients,
                  const Point<D>& p,
                  local_index_t axis) {
    double value{0.};
    for (index_t m = 0; m < coefficients.size(); ++m) {
        if (((m >> axis) & 1u) == 0) {
            continue;
        }
        double term = coefficients[m];
        for (local_index_t a = 0; a < D; ++a) {
            term *= (a != axis && ((m >> a) & 1u)) ? p.value(a) : 1.;
        }
        value += term;
    }
    return value;
}

class GridShapeFunctionsInterpolation
    : public ::testing::TestWithParam<MultilinearCase> {
protected:
    // Interpolates the function from the corners of a cell away from the
    // origin, at points inside it, on its faces and outside it (where the
    // shape functions extrapolate, still exactly).
    template <index_t D>
    void check_interpolation() {
        const auto& coefficients = GetParam().coefficients;
        ASSERT_EQ(coefficients.size(), 1u << D);
        typename CellArray<D>::CellIndices cell;
        for (local_index_t a = 0; a < D; ++a) {
            cell[a] = 2 + a;
        }
        const std::vector<std::array<double, 3>> offsets{{0.5, 0.5, 0.5},
                                                         {0.1, 0.7, 0.3},
                                                         {0., 1., 0.25},
                                                         {1., 1., 1.},
                                                         {-0.5, 1.25, 2.}};
        for (const auto& offset : offsets) {
            Point<D> p;
            for (local_index_t a = 0; a < D; ++a) {
                p.set_value(a, cell[a] + offset[a]);
            }
            double value{0.};
            double weights{0.};
            std::array<double, D> gradient{};
            for (local_index_t q = 0; q < (1u << D); ++q) {
                Point<D> corner;
                for (local_index_t a = 0; a < D; ++a) {
                    corner.set_value(a, cell[a] + ((q >> a) & 1u));
                }
                const auto f = evaluate<D>(coefficients, corner);
                const auto weight = shape_function_value<D>(cell, q, p);
                weights += weight;
                value += weight * f;
                for (local_index_t a = 0; a < D; ++a) {
                    gradient[a] +=
                        gradient_shape_function_value<D>(cell, q, p, a) * f;
                }
            }
            EXPECT_NEAR(weights, 1., 1e-14) << p.string();
            EXPECT_NEAR(value, evaluate<D>(coefficients, p), 1e-11)
                << p.string();
            for (local_index_t a = 0; a < D; ++a) {
                EXPECT_NEAR(gradient[a], derivative<D>(coefficients, p, a),
                            1e-11)
                    << p.string() << " axis " << int{a};
            }
        }
    }
};

TEST_P(GridShapeFunctionsInterpolation,
       InterpolateMultilinearFunctionsExactly) {
    if (GetParam().coefficients.size() == 4) {
        check_interpolation<2>();
    } else {
        check_interpolation<3>();
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, GridShapeFunctionsInterpolation, ::testing::Values(
    MultilinearCase{"constant_2d", {3., 0., 0., 0.}},
    MultilinearCase{"linear_2d", {1., 2., -0.5, 0.}},
    MultilinearCase{"bilinear_2d", {0.3, -1., 2., 1.5}},
    MultilinearCase{"constant_3d", {-2., 0., 0., 0., 0., 0., 0., 0.}},
    MultilinearCase{"linear_3d", {1., 2., -3., 0., 0.5, 0., 0., 0.}},
    MultilinearCase{"trilinear_3d", {0.5, -1., 2., 0.25, 3., -0.75, 1.5, 2.}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(GridShapeFunctions, EachCornerWeighsOneAtItselfAndZeroAtTheOthers) {
    const CellArray<3>::CellIndices cell{1, 0, 4};
    for (local_index_t at = 0; at < 8; ++at) {
        Point3D p;
        for (local_index_t a = 0; a < 3; ++a) {
            p.set_value(a, cell[a] + ((at >> a) & 1u));
        }
        for (local_index_t q = 0; q < 8; ++q) {
            EXPECT_EQ(shape_function_value<3>(cell, q, p), q == at ? 1. : 0.);
        }
    }
    // The centre of a 2D cell weighs every corner a quarter; the gradient
    // of corner 0 there points down both axes.
    const CellArray<2>::CellIndices square{3, 5};
    const Point2D centre{{3.5, 5.5}};
    for (local_index_t q = 0; q < 4; ++q) {
        EXPECT_EQ(shape_function_value<2>(square, q, centre), 0.25);
    }
    EXPECT_EQ(gradient_shape_function_value<2>(square, 0, centre, 0), -0.5);
    EXPECT_EQ(gradient_shape_function_value<2>(square, 0, centre, 1), -0.5);
    EXPECT_EQ(gradient_shape_function_value<2>(square, 3, centre, 1), 0.5);
}

TEST(GridShapeFunctions, CornerOnAxisOriginReadsTheCornerBits) {
    for (local_index_t corner = 0; corner < 8; ++corner) {
        for (local_index_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(local_cell_node_is_on_axis_origin(corner, axis),
                      ((corner >> axis) & 1u) == 0)
                << int{corner} << " " << int{axis};
        }
    }
    static_assert(local_cell_node_is_on_axis_origin(5, 1));
    static_assert(!local_cell_node_is_on_axis_origin(5, 2));
}

}  // namespace
}  // namespace quarn
