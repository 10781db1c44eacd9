// SPDX-License-Identifier: MIT
// The parameterization's sparse Cholesky solve gives the parameters and
// singular facets of its default solve.
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <quarn/geometry/metric.hpp>
#include <quarn/numerics/frame_field/frame_field.hpp>
#include <quarn/numerics/frame_field/frame_field_parameterization.hpp>
#include <quarn/numerics/frame_field/frame_field_smoother.hpp>

#include "frame_field/helpers.hpp"

namespace quarn {
namespace {

using Options = FrameFieldParameterizationOptions;
using CornerParameters = std::array<Point<3>, 4>;

class ConstantMetric final : public Metric<3> {
public:
    explicit ConstantMetric(double length) : length_{length} {}
    double direction_length(const Point<3>&, const Vector<3>&) const override {
        return length_;
    }

private:
    double length_;
};

/// The results of one parameterization, copied before the object (and its
/// attributes) goes.
struct Parameterized {
    std::vector<CornerParameters> corners;
    std::vector<bool> singular;
    FrameFieldParameterizationSummary summary;
};

Parameterized parameterize(const std::string& model, const Options& options) {
    auto sample = test::sample_field(model);
    FrameFieldSmoother smoother{*sample.field};
    smoother.smooth_frame_field();
    const ConstantMetric metric{0.2};
    FrameFieldParameterization parameterization{*sample.field, metric, options};
    parameterization.compute_parameterization();
    const auto& solid = sample.field->solid();
    const auto corners =
        solid.polyhedron_attribute_manager().find_attribute<CornerParameters>(
            "Frame Parameterization at corners");
    const auto singular = solid.facet_attribute_manager().find_attribute<bool>(
        "Frame Parameterization Singularities");
    Parameterized result;
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
        result.corners.push_back(corners->value(t));
    }
    for (index_t f = 0; f < solid.nb_facets(); ++f) {
        result.singular.push_back(singular->value(f));
    }
    result.summary = parameterization.summary();
    return result;
}

class FrameFieldParameterizationCholeskyTest
    : public ::testing::TestWithParam<std::string> {};

// The default solve stops at a relative normal residual of 1e-6; the
// phases it gives differ from the exact ones by a few 1e-6 parameter units
// on these models, so corner parameters agree to 1e-4 and no integer jump
// rounds differently: the same facets are singular. A phase of half a
// turn may come out as +0.5 in one solve and -0.5 in the other, which
// shifts a tetrahedron's chart by a whole unit: parameters are compared
// modulo 1.
TEST_P(FrameFieldParameterizationCholeskyTest, GivesTheDefaultParameters) {
    const auto expected = parameterize(GetParam(), Options{});
    Options options;
    options.method = Options::Method::cholesky;
    const auto result = parameterize(GetParam(), options);
    EXPECT_EQ(result.summary.solve_method, "cholesky");
    EXPECT_EQ(result.summary.nb_iterations, 0u);
    EXPECT_LT(result.summary.estimated_error, 1e-8);
    EXPECT_EQ(result.summary.nb_singular_facets,
              expected.summary.nb_singular_facets);
    ASSERT_EQ(result.singular.size(), expected.singular.size());
    for (std::size_t f = 0; f < result.singular.size(); ++f) {
        ASSERT_EQ(result.singular[f], expected.singular[f]) << f;
    }
    double worst{0.};
    for (std::size_t t = 0; t < result.corners.size(); ++t) {
        for (local_index_t j = 0; j < 4; ++j) {
            for (local_index_t k = 0; k < 3; ++k) {
                const auto difference = result.corners[t][j].value(k) -
                                        expected.corners[t][j].value(k);
                worst = std::max(
                    worst, std::fabs(difference - std::round(difference)));
            }
        }
    }
    EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(,
                         FrameFieldParameterizationCholeskyTest,
                         ::testing::Values("box_with_hole.msh",
                                           "two_boxes.msh"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.param.substr(0, p.param.find('.'));
                         });

TEST(FrameFieldParameterizationCholesky, UnknownMethodIsRefused) {
    Options options;
    options.method = static_cast<Options::Method>(9);
    try {
        options.validate();
        FAIL() << "no exception";
    } catch (const OpenQuarnException& error) {
        EXPECT_EQ(std::string{error.what()}.rfind(
                      "[FrameFieldParameterizationOptions] Unknown solve "
                      "method 9",
                      0),
                  0u)
            << error.what();
    }
}

}  // namespace
}  // namespace quarn
