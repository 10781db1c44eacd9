// SPDX-License-Identifier: MIT
#include "quarn/geometry/metric.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// A size field that doubles lengths along z and grows with x.
class GradedMetric : public Metric3D {
public:
    double direction_length(const Point3D& point,
                            const Vector3D& direction) const override {
        return (1. + point.value(0)) * (1. + std::fabs(direction.value(2)));
    }
};

TEST(Metric, CallersImplementTheDirectionLength) {
    const std::unique_ptr<Metric3D> metric = std::make_unique<GradedMetric>();
    EXPECT_DOUBLE_EQ(
        metric->direction_length(Point3D{{1., 0., 0.}}, Vector3D{{0., 0., 1.}}),
        4.);
    EXPECT_DOUBLE_EQ(
        metric->direction_length(Point3D{}, Vector3D{{1., 0., 0.}}), 1.);
}

}  // namespace
}  // namespace quarn
