// SPDX-License-Identifier: MIT
// Data points on a point set: the two attributes are bound by find-or-create
// on the point set's vertex attribute manager. A load refills that same point
// set, so references to it and to its attributes stay valid.
#include "quarn/numerics/scalar_function/data_points_manager.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/mesh/builder/point_set_builder.hpp>
#include <quarn/mesh/io/point_set_input.hpp>

namespace quarn {
namespace {
constexpr const char* VALUE_ATTRIBUTE = "quarn_implicit_value";
constexpr const char* WEIGHT_ATTRIBUTE = "quarn_implicit_weight";

template <index_t dimension>
std::shared_ptr<VariableAttribute<double>> bind(PointSet<dimension>& points,
                                                absl::string_view name) {
    return points.vertex_attribute_manager()
        .template find_or_create_attribute<VariableAttribute, double>(
            name, 0., AttributeProperties{false, false, true});
}
}  // namespace

template <index_t dimension>
class DataPointsManager<dimension>::Impl {
public:
    Impl() : points_{PointSet<dimension>::create()} { bind_attributes(); }

    void load(absl::string_view filename) {
        auto loaded = load_point_set<dimension>(filename);
        // Checked before anything changes, so a failed load leaves the
        // manager as it was.
        for (const auto* name : {VALUE_ATTRIBUTE, WEIGHT_ATTRIBUTE}) {
            if (!loaded->vertex_attribute_manager().attribute_exists(name)) {
                throw OpenQuarnException{
                    "[DataPointsManager] Cannot load PointsValueManager: "
                    "PointSet has no attribute ",
                    name};
            }
        }
        // Throws if the file stores them with another type, still before
        // anything changes.
        const auto loaded_values = bind(*loaded, VALUE_ATTRIBUTE);
        const auto loaded_weights = bind(*loaded, WEIGHT_ATTRIBUTE);
        take_content(*loaded, *loaded_values, *loaded_weights);
    }

    index_t add(const Point<dimension>& point, double value, double weight) {
        const auto id =
            PointSetBuilder<dimension>::create(*points_)->create_point(point);
        values_->set_value(id, value);
        weights_->set_value(id, weight);
        return id;
    }

    // One resize of the attributes for all the points; should a later step
    // throw, the new points go again, so that a failed call adds nothing.
    index_t add(absl::Span<const Point<dimension>> points,
                absl::Span<const double> values,
                absl::Span<const double> weights) {
        const auto nb_points = static_cast<index_t>(points.size());
        auto builder = PointSetBuilder<dimension>::create(*points_);
        const auto first = builder->create_vertices(nb_points);
        try {
            for (index_t p = 0; p < nb_points; ++p) {
                builder->set_point(first + p, points[p]);
                values_->set_value(first + p, values[p]);
                weights_->set_value(first + p, weights[p]);
            }
        } catch (...) {
            std::vector<bool> added(points_->nb_vertices(), false);
            std::fill(added.begin() + first, added.end(), true);
            builder->delete_vertices(added);
            throw;
        }
        return first;
    }

    void remove(index_t id) {
        std::vector<bool> to_delete(points_->nb_vertices(), false);
        to_delete[id] = true;
        PointSetBuilder<dimension>::create(*points_)->delete_vertices(
            to_delete);
    }

    PointSet<dimension>& points() const { return *points_; }
    VariableAttribute<double>& values() const { return *values_; }
    VariableAttribute<double>& weights() const { return *weights_; }

private:
    void bind_attributes() {
        values_ = bind(*points_, VALUE_ATTRIBUTE);
        weights_ = bind(*points_, WEIGHT_ATTRIBUTE);
    }

    // Gives the manager's point set the content of the loaded one, instead
    // of replacing the object: callers hold references to the point set
    // (data_points()), to its attribute manager and to its attributes. The
    // positions and the values and weights are copied into the existing
    // attributes; every other attribute of the file moves over, since the
    // loaded point set is dropped afterwards, and the point set's other
    // attributes go, as they would with a new point set. Nothing here
    // throws but an allocation failure.
    void take_content(const PointSet<dimension>& loaded,
                      const VariableAttribute<double>& loaded_values,
                      const VariableAttribute<double>& loaded_weights) {
        auto& manager = points_->vertex_attribute_manager();
        const auto& loaded_manager = loaded.vertex_attribute_manager();
        // The attributes that every point set holds (its positions) belong
        // to the point set and are refilled through its builder.
        const auto own_names = PointSet<dimension>::create()
                                   ->vertex_attribute_manager()
                                   .attribute_names();
        const auto is_refilled = [&own_names](const std::string& name) {
            return name == VALUE_ATTRIBUTE || name == WEIGHT_ATTRIBUTE ||
                   std::find(own_names.begin(), own_names.end(), name) !=
                       own_names.end();
        };
        for (const auto& name : manager.attribute_names()) {
            if (!is_refilled(name) && !loaded_manager.attribute_exists(name)) {
                manager.delete_attribute(name);
            }
        }
        const auto nb_points = loaded.nb_vertices();
        auto builder = PointSetBuilder<dimension>::create(*points_);
        builder->delete_vertices(
            std::vector<bool>(points_->nb_vertices(), true));
        builder->create_vertices(nb_points);
        for (index_t v = 0; v < nb_points; ++v) {
            builder->set_point(v, loaded.point(v));
            values_->set_value(v, loaded_values.value(v));
            weights_->set_value(v, loaded_weights.value(v));
        }
        for (const auto& name : loaded_manager.attribute_names()) {
            if (!is_refilled(name)) {
                manager.register_attribute(
                    loaded_manager.find_attribute_base(name), name);
            }
        }
    }

    std::unique_ptr<PointSet<dimension>> points_;
    std::shared_ptr<VariableAttribute<double>> values_;
    std::shared_ptr<VariableAttribute<double>> weights_;
};

template <index_t dimension>
DataPointsManager<dimension>::DataPointsManager()
    : impl_{std::make_unique<Impl>()} {}
template <index_t dimension>
DataPointsManager<dimension>::DataPointsManager(
    DataPointsManager&& other) noexcept
    : DataConstraintsManager<dimension>{other}, impl_{std::move(other.impl_)} {}
template <index_t dimension>
DataPointsManager<dimension>::~DataPointsManager() = default;

template <index_t dimension>
void DataPointsManager<dimension>::load_data_points(
    absl::string_view filename) {
    impl_->load(filename);
}

template <index_t dimension>
index_t DataPointsManager<dimension>::add_data_point(Point<dimension> point,
                                                     double value,
                                                     double weight) {
    return impl_->add(point, value, weight);
}

template <index_t dimension>
index_t DataPointsManager<dimension>::add_data_points(
    absl::Span<const Point<dimension>> points,
    absl::Span<const double> values,
    absl::Span<const double> weights) {
    if (values.size() != points.size() || weights.size() != points.size()) {
        throw OpenQuarnException{
            "[DataPointsManager::add_data_points] Got ",
            points.size(),
            " points, ",
            values.size(),
            " values and ",
            weights.size(),
            " weights: one value and one weight per point are needed."};
    }
    const auto nb_points = nb_data_points();
    if (points.size() > static_cast<std::size_t>(NO_ID - nb_points)) {
        throw OpenQuarnException{"[DataPointsManager::add_data_points] ",
                                 points.size(),
                                 " more points would overflow the point ids."};
    }
    return impl_->add(points, values, weights);
}

template <index_t dimension>
void DataPointsManager<dimension>::remove_data_point(index_t id) {
    impl_->remove(id);
}

template <index_t dimension>
void DataPointsManager<dimension>::change_data_point_value(index_t id,
                                                           double value) {
    impl_->values().set_value(id, value);
}

template <index_t dimension>
void DataPointsManager<dimension>::change_data_point_weight(index_t id,
                                                            double weight) {
    impl_->weights().set_value(id, weight);
}

template <index_t dimension>
index_t DataPointsManager<dimension>::nb_data_points() const {
    return impl_->points().nb_vertices();
}

template <index_t dimension>
double DataPointsManager<dimension>::data_points_mean_value() const {
    const auto nb_points = nb_data_points();
    if (nb_points == 0) {
        throw OpenQuarnException{
            "Cannot compute mean value of the value points: no value points "
            "are present."};
    }
    double sum{0.};
    for (index_t p = 0; p < nb_points; ++p) {
        sum += impl_->values().value(p);
    }
    return sum / static_cast<double>(nb_points);
}

template <index_t dimension>
const Point<dimension>& DataPointsManager<dimension>::data_point_position(
    index_t id) const {
    return impl_->points().point(id);
}

template <index_t dimension>
double DataPointsManager<dimension>::data_point_value(index_t id) const {
    return impl_->values().value(id);
}

template <index_t dimension>
double DataPointsManager<dimension>::data_point_weight(index_t id) const {
    return impl_->weights().value(id);
}

template <index_t dimension>
BoundingBox<dimension> DataPointsManager<dimension>::data_bounding_box() const {
    return impl_->points().bounding_box();
}

template <index_t dimension>
const PointSet<dimension>& DataPointsManager<dimension>::data_points() const {
    return impl_->points();
}

template class QUARN_NUMERICS_SCALAR_FUNCTION_API DataPointsManager<2>;
template class QUARN_NUMERICS_SCALAR_FUNCTION_API DataPointsManager<3>;

}  // namespace quarn
