// Data points of the examples held in plain vectors, read by the
// scalar-function library through its DataConstraintsManager interface.
#pragma once

#include <vector>

#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>

namespace quarn {
namespace examples {

template <index_t dimension>
class VectorDataPoints : public DataConstraintsManager<dimension> {
public:
    void add_data_point(const Point<dimension>& point,
                        double value,
                        double weight) {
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
    double data_point_weight(index_t id) const override {
        return weights_[id];
    }

private:
    std::vector<Point<dimension>> points_;
    std::vector<double> values_;
    std::vector<double> weights_;
};

}  // namespace examples
}  // namespace quarn
