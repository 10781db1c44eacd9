// SPDX-License-Identifier: MIT
#include "support/figure.hpp"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace examples {
namespace {

struct TicksCase {
    std::string name;
    double low;
    double high;
    // Passed through to round_ticks; no case expects more ticks than this.
    int max_count;
    std::vector<double> ticks;
};
void PrintTo(const TicksCase& c, std::ostream* os) { *os << c.name; }
class RoundTicksTest : public ::testing::TestWithParam<TicksCase> {};

// The expected ticks, and labels (written with the ticks' step) that read
// back as the ticks and tell every tick apart.
TEST_P(RoundTicksTest, AreRoundAndTheirLabelsReadBack) {
    const auto& c = GetParam();
    // For -0.277 to 1.369 with max_count 9, the expected ticks are 0, 0.5 and 1: only round values
    // inside the range.
    const auto ticks = round_ticks(c.low, c.high, c.max_count);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_NEAR(ticks[k], c.ticks[k], 1e-12) << "tick " << k;
    }
    // With fewer than two ticks there is no step to write labels with, so the empty-range case
    // ends here.
    if (ticks.size() < 2) {
        return;
    }
    // The first gap serves as the step from which format_tick takes its decimals.
    const double step = ticks[1] - ticks[0];
    std::set<std::string> labels;
    for (const double tick : ticks) {
        const auto label = format_tick(tick, step);
        // Each label must parse back to within a billionth of a step of its tick, and the set
        // catches two ticks written the same.
        EXPECT_NEAR(std::strtod(label.c_str(), nullptr), tick, 1e-9 * step)
            << label;
        labels.insert(label);
    }
    EXPECT_EQ(labels.size(), ticks.size());
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, RoundTicksTest, ::testing::Values(
    TicksCase{"cells_along_x", 0., 200., 14,
        {0., 20., 40., 60., 80., 100., 120., 140., 160., 180., 200.}},
    TicksCase{"field_range", -0.277, 1.369, 9, {0., 0.5, 1.}},
    // 7 * 0.1 is 0.7000000000000001: the last tick is still in.
    TicksCase{"tenths_up_to_a_rounded_end", 0., 0.7, 8,
        {0., 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
    TicksCase{"negative_range", -35., -5., 4, {-30., -20., -10.}},
    TicksCase{"narrow_range_away_from_zero", 1., 1.02, 5,
        {1., 1.005, 1.01, 1.015, 1.02}},
    TicksCase{"ends_between_ticks", 0.13, 0.91, 5, {0.2, 0.4, 0.6, 0.8}},
    TicksCase{"empty_range", 1., 1., 5, {}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct FormatCase {
    std::string name;
    double value;
    // The spacing of the ticks; it sets how many decimals are written.
    double step;
    std::string text;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
class FormatTickTest : public ::testing::TestWithParam<FormatCase> {};

// A step of 0.25 gives two decimals, so 0.5 reads "0.50". A step of 1 gives none, so -0.2 rounds
// to "0" with no minus sign.
TEST_P(FormatTickTest, WritesTheDecimalsOfTheStep) {
    const auto& c = GetParam();
    EXPECT_EQ(format_tick(c.value, c.step), c.text);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, FormatTickTest, ::testing::Values(
    FormatCase{"integer_step",            20.,                 20.,   "20"},
    FormatCase{"rounding_error_hidden",   0.30000000000000004, 0.1,   "0.3"},
    FormatCase{"no_negative_zero",        -1e-17,              0.5,   "0.0"},
    FormatCase{"negative_integer_zero",   -0.2,                1.,    "0"},
    FormatCase{"negative_value",          -0.277,              0.01,  "-0.28"},
    FormatCase{"quarter_step",            0.5,                 0.25,  "0.50"},
    FormatCase{"thousandths",             1.005,               0.005, "1.005"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

struct LayoutCase {
    std::string name;
    FigureSpec spec;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
class FigureLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

bool is_background(const PngImage& image, int x, int y) {
    // All three channels must equal the figure's background colour.
    const auto pixel = image.pixel(x, y);
    return pixel.r == FIGURE_BACKGROUND.r && pixel.g == FIGURE_BACKGROUND.g &&
           pixel.b == FIGURE_BACKGROUND.b;
}

// Everything the figure draws lies inside the image, clear of its border
// (text cut off by the border would reach it), and outside the plot areas,
// which stay for the caller's drawing.
TEST_P(FigureLayoutTest, KeepsTextInsideTheImageAndOutOfThePlotAreas) {
    const auto& c = GetParam();
    // Draws only what the figure itself owns: the axes, and a colour bar when the spec names one.
    Figure figure{c.spec};
    figure.draw_axes();
    if (!c.spec.colour_bar_name.empty()) {
        // The bar's range has a negative end and a fractional end, so its labels carry signs and
        // decimals.
        figure.draw_colour_bar({-1.234, 5.678}, {{0., 3., INK}});
    }
    const auto& image = figure.image();
    // A ring 4 pixels wide at the image's edge must stay background, and so must everything beyond
    // the text.
    constexpr int BORDER = 4;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (x < BORDER || y < BORDER || x >= image.width() - BORDER ||
                y >= image.height() - BORDER) {
                ASSERT_TRUE(is_background(image, x, y))
                    << "pixel (" << x << ", " << y << ") by the border";
            }
        }
    }
    for (std::size_t p = 0; p < c.spec.panels.size(); ++p) {
        // Each plot area keeps its panel's requested size and stays empty, ready for the caller's
        // drawing.
        const auto& box = figure.plot_area(p).box();
        EXPECT_EQ(box.width, c.spec.panels[p].width);
        EXPECT_EQ(box.height, c.spec.panels[p].height);
        for (int y = box.top; y < box.top + box.height; ++y) {
            for (int x = box.left; x < box.left + box.width; ++x) {
                ASSERT_TRUE(is_background(image, x, y))
                    << "pixel (" << x << ", " << y << ") in panel " << p;
            }
        }
    }
}

// Every panel shares the x range -3 to 250; the size, y range and title vary by case.
PanelSpec panel(int width,
                int height,
                std::array<double, 2> y_range,
                std::string title) {
    PanelSpec spec;
    spec.width = width;
    spec.height = height;
    spec.x_range = {-3., 250.};
    spec.y_range = y_range;
    spec.title = std::move(title);
    return spec;
}

// Two entries, one of kind point and one of kind line, so the legend has both kinds to lay out.
std::vector<LegendEntry> legend() {
    return {{LegendEntry::Kind::point, WHITE, "a point"},
            {LegendEntry::Kind::line, WHITE, "a line", 2., INK}};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(, FigureLayoutTest, ::testing::Values(
    LayoutCase{"wide_tick_values", {"Title", {},
        {panel(200, 100, {-12345., 0.}, "depth")}, false, ""}},
    LayoutCase{"titles_wider_than_panels_in_a_row", {
        "A figure title much wider than the two panels below it", legend(),
        {panel(120, 80, {0., 1.}, "a long panel title, wider than its panel"),
         panel(120, 60, {0., 1.}, "another long panel title")},
        false, "a long colour bar name"}},
    LayoutCase{"column_with_legend_and_bar", {"Title", legend(),
        {panel(160, 80, {0., 20.}, "top"),
         panel(160, 80, {-0.5, 0.5}, "a bottom panel title wider than 160")},
        true, "field"}},
    LayoutCase{"row_of_unequal_heights", {"Sections", {},
        {panel(90, 40, {0., 20.}, "x = 20"), panel(90, 40, {0., 20.}, "y = 20"),
         panel(90, 90, {0., 40.}, "z = 6")},
        false, "field"}}),
    [](const auto& param) { return param.param.name; });
// clang-format on

}  // namespace
}  // namespace examples
}  // namespace quarn
