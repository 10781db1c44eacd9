// SPDX-License-Identifier: MIT
#include "quarn/geometry/ellipse.hpp"

#include <gtest/gtest.h>

#include "geometry/helpers.hpp"

namespace quarn {
namespace {

TEST(Ellipse, BoundingBoxIsTightAndHoldsEveryPointInside) {
    const Point3D center{{1., 2., 3.}};
    const Frame3D axes{{Vector3D{{2., 1., 0.}}, Vector3D{{-0.5, 1., 0.}},
                        Vector3D{{0., 0.3, 0.2}}}};
    const Ellipse3D ellipse{center, axes};
    const auto box = ellipse.bounding_box();
    // Along each coordinate, the half-extent is the norm of that coordinate taken across the three
    // axes. For x this is sqrt(2^2 + 0.5^2 + 0^2), and for z it is sqrt(0.2^2) = 0.2.
    EXPECT_NEAR(box.max().value(0), 1. + std::sqrt(4. + 0.25), 1e-12);
    EXPECT_NEAR(box.min().value(2), 3. - 0.2, 1e-12);
    std::mt19937 engine{3};
    index_t nb_inside{0};
    double reached_x{0.};
    for (index_t i = 0; i < 20000; ++i) {
        // A point of the unit ball mapped by the axes.
        const auto a = test::random_point<3>(engine, -1., 1.);
        // Rejection sampling: cube points outside the unit ball are skipped. About pi/6 of them,
        // near 52%, are kept, so roughly 10000 of 20000 remain, well above the 5000 checked below.
        if (Vector3D{a}.length2() > 1.) {
            continue;
        }
        Point3D point{center};
        for (local_index_t d = 0; d < 3; ++d) {
            point += axes.direction(d) * a.value(d);
        }
        ++nb_inside;
        EXPECT_TRUE(box.contains(point));
        EXPECT_TRUE(ellipse.contains(point));
        reached_x = std::max(reached_x, point.value(0));
    }
    EXPECT_GT(nb_inside, 5000u);
    // The box is tight: samples come close to its side.
    EXPECT_GT(reached_x, box.max().value(0) - 0.2);
    // The boundary lies at exactly one axis length from the center, so 1.01 of an axis is outside
    // and 0.99 is inside.
    EXPECT_FALSE(ellipse.contains(center + axes.direction(2) * 1.01));
    EXPECT_TRUE(ellipse.contains(center + axes.direction(2) * 0.99));
}

}  // namespace
}  // namespace quarn
