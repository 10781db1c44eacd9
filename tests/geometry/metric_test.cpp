// SPDX-License-Identifier: MIT
#include "quarn/geometry/metric.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// A size field that doubles lengths along z and grows with x.
class GradedMetric : public Metric3D {
public:
    // Scales by (1 + x) at the point and by (1 + |dz|) for the direction, so a unit z direction
    // doubles the length and any x-y direction leaves it unchanged.
    double direction_length(const Point3D& point,
                            const Vector3D& direction) const override {
        return (1. + point.value(0)) * (1. + std::fabs(direction.value(2)));
    }
};

TEST(Metric, CallersImplementTheDirectionLength) {
    // Held through the base pointer so the call below goes through the virtual override.
    const std::unique_ptr<Metric3D> metric = std::make_unique<GradedMetric>();
    // At x = 1 along unit z: (1 + 1) * (1 + 1) = 4.
    EXPECT_DOUBLE_EQ(
        metric->direction_length(Point3D{{1., 0., 0.}}, Vector3D{{0., 0., 1.}}),
        4.);
    // At the origin along x: (1 + 0) * (1 + 0) = 1.
    EXPECT_DOUBLE_EQ(
        metric->direction_length(Point3D{}, Vector3D{{1., 0., 0.}}), 1.);
}

TEST(ConstantMetric, GivesItsLengthEverywhereAndInEveryDirection) {
    const ConstantMetric3D metric{0.25};
    EXPECT_EQ(metric.length(), 0.25);
    // Neither the point nor the direction is used, so a far point and a tilted direction give the
    // same 0.25.
    EXPECT_EQ(metric.direction_length(Point3D{}, Vector3D{{1., 0., 0.}}), 0.25);
    EXPECT_EQ(metric.direction_length(Point3D{{-3., 7., 1e6}},
                                      Vector3D{{0.6, 0., -0.8}}),
              0.25);
    const ConstantMetric2D flat{3.};
    // Calling through a Metric2D reference checks that the 2D constant metric overrides the base
    // method as well.
    const Metric2D& base = flat;
    EXPECT_EQ(base.direction_length(Point2D{{1., 2.}}, Vector2D{{0., 1.}}), 3.);
}

// Each bad length carries a name that becomes the suffix of the generated test name.
struct BadLengthCase {
    std::string name;
    double length;
};
// Makes googletest print the case name instead of the raw bytes of the struct when a case fails.
void PrintTo(const BadLengthCase& c, std::ostream* os) { *os << c.name; }
class ConstantMetricBadLengthTest
    : public ::testing::TestWithParam<BadLengthCase> {};

TEST_P(ConstantMetricBadLengthTest, IsRefused) {
    const auto length = GetParam().length;
    // Only the start of the message is compared, because the text goes on with the refused value.
    test::expect_error_start(
        [length] { const ConstantMetric3D metric{length}; },
        "[ConstantMetric] The length must be positive and finite, not ");
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ConstantMetricBadLengthTest, ::testing::Values(
    BadLengthCase{"zero",     0.},
    BadLengthCase{"negative", -0.5},
    BadLengthCase{"nan",      std::numeric_limits<double>::quiet_NaN()},
    BadLengthCase{"infinite", std::numeric_limits<double>::infinity()}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace quarn
