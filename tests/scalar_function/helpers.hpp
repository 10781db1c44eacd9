// SPDX-License-Identifier: MIT
// Shared fixtures of the scalar-function tests.
#pragma once

#include <vector>

#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>

namespace quarn {
namespace test {

/// Data points held in plain vectors, through the abstract interface.
template <index_t dimension>
class VectorConstraints : public DataConstraintsManager<dimension> {
public:
    void add(const Point<dimension>& point, double value, double weight) {
        points_.push_back(point);
        values_.push_back(value);
        weights_.push_back(weight);
    }
    index_t nb_data_points() const override {
        return static_cast<index_t>(points_.size());
    }
    const Point<dimension>& data_point_position(index_t id) const override {
        return points_[id];
    }
    double data_point_value(index_t id) const override { return values_[id]; }
    double data_point_weight(index_t id) const override { return weights_[id]; }

private:
    std::vector<Point<dimension>> points_;
    std::vector<double> values_;
    std::vector<double> weights_;
};

}  // namespace test
}  // namespace quarn
