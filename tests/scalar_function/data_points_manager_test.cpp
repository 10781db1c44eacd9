#include "quarn/numerics/scalar_function/data_points_manager.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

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
    EXPECT_TRUE(
        std::isnan(manager.DataConstraintsManager2D::data_points_mean_value()));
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
    EXPECT_TRUE(
        manager.data_points().vertex_attribute_manager().attribute_exists(
            "quarn_implicit_weight"));
}

TEST(DataPointsManager, MaxWeightIgnoresNegativeAndNaNWeights) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 0.}}, 1., -2.);
    manager.add_data_point(Point2D{{0., 1.}}, 1., std::nan(""));
    EXPECT_EQ(manager.data_points_max_weight(), 0.);
}

// A CSV file in the test's working folder, removed at the end of the test.
class CsvFile {
public:
    CsvFile(std::string name, const std::string& content)
        : name_{std::move(name)} {
        std::ofstream{name_} << content;
    }
    ~CsvFile() { std::remove(name_.c_str()); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

TEST(DataPointsManager, LoadsValuesAndWeightsFromAPointFile) {
    const CsvFile file{"data_points_manager_test.csv",
                       "x,y,quarn_implicit_weight,quarn_implicit_value\n"
                       "0,1,2,10\n3,4,0.5,20\n"};
    DataPointsManager2D manager;
    manager.load_data_points(file.name());
    ASSERT_EQ(manager.nb_data_points(), 2u);
    EXPECT_EQ(manager.data_point_position(1), Point2D({3., 4.}));
    EXPECT_EQ(manager.data_point_value(1), 20.);
    EXPECT_EQ(manager.data_point_weight(0), 2.);
    EXPECT_EQ(manager.data_points_mean_value(), 15.);
    // Points added later get values and weights too.
    manager.add_data_point(Point2D{{1., 1.}}, 30., 1.);
    EXPECT_EQ(manager.data_point_value(2), 30.);
}

TEST(DataPointsManager, LoadRefillsThePointSetThatCallersHold) {
    const CsvFile file{"data_points_manager_refill.csv",
                       "x,y,quarn_implicit_value,quarn_implicit_weight,facies\n"
                       "0,1,10,2,7\n3,4,20,0.5,8\n"};
    DataPointsManager2D manager;
    for (const double x : {5., 6., 7.}) {
        manager.add_data_point(Point2D{{x, 0.}}, 1., 1.);
    }
    const auto& points = manager.data_points();
    auto& attributes = points.vertex_attribute_manager();
    const auto values =
        attributes.find_attribute<double>("quarn_implicit_value");
    attributes.find_or_create_attribute<VariableAttribute, double>("stale", 1.);
    attributes.find_or_create_attribute<VariableAttribute, double>("facies",
                                                                   0.);

    manager.load_data_points(file.name());
    // Taken before the load, the references see the loaded points.
    EXPECT_EQ(&manager.data_points(), &points);
    ASSERT_EQ(points.nb_vertices(), 2u);
    EXPECT_EQ(points.point(1), Point2D({3., 4.}));
    EXPECT_EQ(values->value(0), 10.);
    EXPECT_EQ(values->value(1), 20.);
    EXPECT_EQ(manager.data_point_weight(1), 0.5);
    // The file's other attributes come along; the point set's own go.
    EXPECT_FALSE(attributes.attribute_exists("stale"));
    const auto facies = attributes.find_attribute<double>("facies");
    EXPECT_EQ(facies->value(0), 7.);
    EXPECT_EQ(facies->value(1), 8.);
    // Later points follow in every attribute.
    EXPECT_EQ(manager.add_data_point(Point2D{{1., 1.}}, 30., 1.), 2u);
    EXPECT_EQ(values->value(2), 30.);
    EXPECT_EQ(facies->nb_elements(), 3u);
    EXPECT_EQ(points.bounding_box().max(), Point2D({3., 4.}));
}

TEST(DataPointsManager, FailedLoadLeavesTheManagerUnchanged) {
    const CsvFile no_weight{"data_points_manager_no_weight.csv",
                            "x,y,quarn_implicit_value\n5,5,1\n"};
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 1.}}, 4., 2.);
    try {
        manager.load_data_points(no_weight.name());
        FAIL();
    } catch (const OpenQuarnException& error) {
        EXPECT_STREQ(error.what(),
                     "[DataPointsManager] Cannot load PointsValueManager: "
                     "PointSet has no attribute quarn_implicit_weight");
    }
    EXPECT_THROW(manager.load_data_points("missing_file.csv"),
                 OpenQuarnException);
    ASSERT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.data_point_value(0), 4.);
    manager.change_data_point_weight(0, 3.);
    EXPECT_EQ(manager.data_point_weight(0), 3.);
}

TEST(DataPointsManager, MovedManagerKeepsItsPoints) {
    DataPointsManager2D manager;
    manager.add_data_point(Point2D{{0., 1.}}, 4., 1.);
    const DataPointsManager2D moved{std::move(manager)};
    EXPECT_EQ(moved.data_point_value(0), 4.);
}

}  // namespace
}  // namespace quarn
