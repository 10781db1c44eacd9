// SPDX-License-Identifier: MIT
// The 3D horizons problem of the scalar-field benchmarks: three horizons
// z + 0.05 sin(2 pi x) cos(2 pi y) = 0.3, 0.5, 0.7 of the unit cube sampled
// at 300 random points each, the value being the level, and the field's RMS
// error against the level between the outer horizons.
#pragma once

#include <cmath>
#include <random>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

namespace quarn {
namespace bench {

inline double horizon_height(double level, double x, double y) {
    constexpr double PI = 3.14159265358979323846;
    return level - 0.05 * std::sin(2. * PI * x) * std::cos(2. * PI * y);
}

/// 300 points on each horizon, drawn with a fixed seed.
inline DataPointsManager3D horizon_points() {
    DataPointsManager3D data;
    std::mt19937 engine{2024};
    std::uniform_real_distribution<double> unit{0., 1.};
    for (const double level : {0.3, 0.5, 0.7}) {
        for (int p = 0; p < 300; ++p) {
            const double x = unit(engine);
            const double y = unit(engine);
            data.add_data_point(Point3D{{x, y, horizon_height(level, x, y)}},
                                level, 1.);
        }
    }
    return data;
}

/// RMS of field - truth at 2000 random points between the outer horizons.
inline double rms_error_between_horizons(const ComputationGrid3D& grid) {
    std::mt19937 engine{99};
    std::uniform_real_distribution<double> unit{0., 1.};
    std::uniform_real_distribution<double> between{0.3, 0.7};
    double sum{0.};
    index_t count{0};
    for (int p = 0; p < 2000; ++p) {
        const double x = unit(engine);
        const double y = unit(engine);
        const double level = between(engine);
        const auto sample = evaluate_scalar_function(
            grid, Point3D{{x, y, horizon_height(level, x, y)}});
        if (sample) {
            sum += (sample->value - level) * (sample->value - level);
            ++count;
        }
    }
    return std::sqrt(sum / count);
}

}  // namespace bench
}  // namespace quarn
