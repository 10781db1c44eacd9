// SPDX-License-Identifier: MIT
// Shared helpers of the geometry tests: seeded random points and boxes.
#pragma once

#include <random>
#include <vector>

#include <quarn/geometry/bounding_box.hpp>

namespace quarn {
namespace test {

// Draws each coordinate uniformly in [low, high) from the caller's engine. Successive calls
// advance that shared engine, so the values depend on the order of calls.
template <index_t dimension>
Point<dimension> random_point(std::mt19937& engine, double low, double high) {
    std::uniform_real_distribution<double> distribution{low, high};
    Point<dimension> point;
    for (local_index_t d = 0; d < dimension; ++d) {
        point.set_value(d, distribution(engine));
    }
    return point;
}

// Seeds its own engine with seed, so the same seed, count and range always give the same points.
// It reserves count entries before filling them.
template <index_t dimension>
std::vector<Point<dimension>> random_points(unsigned seed,
                                            index_t count,
                                            double low = 0.,
                                            double high = 1.) {
    std::mt19937 engine{seed};
    std::vector<Point<dimension>> points;
    points.reserve(count);
    for (index_t i = 0; i < count; ++i) {
        points.push_back(random_point<dimension>(engine, low, high));
    }
    return points;
}

}  // namespace test
}  // namespace quarn
