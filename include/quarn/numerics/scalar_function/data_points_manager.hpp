// SPDX-License-Identifier: MIT
// Data points stored as the vertices of a point set, with their values and
// weights in the vertex attributes "quarn_implicit_value" and
// "quarn_implicit_weight", so that a data set loads from a point-set file.
#pragma once

#include <memory>

#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <quarn/geometry/bounding_box.hpp>
#include <quarn/mesh/point_set.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>

namespace quarn {

template <index_t dimension>
class QUARN_NUMERICS_SCALAR_FUNCTION_API DataPointsManager
    : public DataConstraintsManager<dimension> {
public:
    DataPointsManager();
    DataPointsManager(DataPointsManager&& other) noexcept;
    ~DataPointsManager() override;

    /// Replaces the points by those of a point-set file whose vertices carry
    /// double attributes "quarn_implicit_value" and "quarn_implicit_weight";
    /// the file's other vertex attributes come along. data_points() stays the
    /// same object, refilled. Throws OpenQuarnException if the file cannot be
    /// read or an attribute is missing; the manager is then left unchanged.
    void load_data_points(absl::string_view filename);

    /// Appends a point and returns its id.
    index_t add_data_point(Point<dimension> point, double value, double weight);
    /// Appends the points, in order, with their values and weights, and
    /// returns the id of the first. Throws OpenQuarnException, adding
    /// nothing, if the three spans differ in length.
    index_t add_data_points(absl::Span<const Point<dimension>> points,
                            absl::Span<const double> values,
                            absl::Span<const double> weights);
    /// Deletes the point; later ids shift down by one.
    void remove_data_point(index_t id);
    void change_data_point_value(index_t id, double value);
    void change_data_point_weight(index_t id, double weight);

    index_t nb_data_points() const override;
    /// Throws OpenQuarnException without points.
    double data_points_mean_value() const override;
    const Point<dimension>& data_point_position(index_t id) const override;
    double data_point_value(index_t id) const override;
    double data_point_weight(index_t id) const override;

    BoundingBox<dimension> data_bounding_box() const;
    /// The point set that holds the data points; the same object for the
    /// manager's whole life, also across load_data_points.
    const PointSet<dimension>& data_points() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

using DataPointsManager2D = DataPointsManager<2>;
using DataPointsManager3D = DataPointsManager<3>;

}  // namespace quarn
