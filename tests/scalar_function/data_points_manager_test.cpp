#include <quarn/numerics/scalar_function/data_points_manager.hpp>

#include <cmath>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(DataPointsManager, StartsEmpty) {
    const DataPointsManager2D manager;
    EXPECT_EQ(manager.nb_data_points(), 0u);
    EXPECT_EQ(manager.data_points_max_weight(), 0.);
    try {
        manager.data_points_mean_value();
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot compute mean value of the value points: no value "
                     "points are present.");
    }
    // The interface's own mean has no check: 0 / 0.
    EXPECT_TRUE(std::isnan(
        manager.DataConstraintsManager2D::data_points_mean_value()));
}

TEST(DataPointsManager, AddsChangesAndRemovesPoints) {
    DataPointsManager3D manager;
    EXPECT_EQ(manager.add_data_point(Point3D{{0., 0., 0.}}, 1., 2.), 0u);
    EXPECT_EQ(manager.add_data_point(Point3D{{1., 2., 3.}}, 3., 0.5), 1u);
    EXPECT_EQ(manager.data_points_mean_value(), 2.);
    EXPECT_EQ(manager.data_points_max_weight(), 2.);
    EXPECT_EQ(manager.data_bounding_box().max(), Point3D({1., 2., 3.}));

    manager.change_data_point_value(1, 5.);
    manager.change_data_point_weight(1, 7.);
    manager.remove_data_point(0);
    ASSERT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.data_point_position(0), Point3D({1., 2., 3.}));
    EXPECT_EQ(manager.data_point_value(0), 5.);
    EXPECT_EQ(manager.data_point_weight(0), 7.);
    EXPECT_TRUE(manager.data_points().vertex_attribute_manager().attribute_exists(
        "quarn_implicit_weight"));
}

TEST(DataPointsManager, MaxWeightIgnoresNegativeAndNaNWeights) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 0.}}, 1., -2.);
    manager.add_data_point(Point2D{{0., 1.}}, 1., std::nan(""));
    EXPECT_EQ(manager.data_points_max_weight(), 0.);
}

TEST(DataPointsManager, MovedManagerKeepsItsPoints) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 1.}}, 4., 1.);
    const DataPointsManager2D moved{std::move(manager)};
    EXPECT_EQ(moved.data_point_value(0), 4.);
}

}  // namespace
}  // namespace quarn
