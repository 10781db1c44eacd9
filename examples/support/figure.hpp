// SPDX-License-Identifier: MIT
// Figures for the example pictures: a title, a legend, panels with framed
// axes and round tick values, and a colour bar, laid out in one image.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include "png_image.hpp"

namespace quarn {
namespace examples {

constexpr Rgb FIGURE_BACKGROUND{250, 250, 250};
constexpr Rgb INK{20, 20, 28};
constexpr Rgb WHITE{255, 255, 255};

/// Columns [left, left + width) and rows [top, top + height) of an image.
struct PixelBox {
    int left{0};
    int top{0};
    int width{0};
    int height{0};
};

/// Round values in [low, high], 1, 2 or 5 times a power of ten apart, the
/// closest spacing that gives at most max_count of them (max_count >= 2).
/// Empty when high <= low.
std::vector<double> round_ticks(double low, double high, int max_count);

/// The value with the decimals that values `step` apart need (at most 9),
/// and "0" rather than "-0".
std::string format_tick(double value, double step);

/// Maps a window of model coordinates onto a box of pixels, x to the right
/// and y upwards: x_range[0] is the box's left edge, y_range[0] its bottom.
class PlotArea {
public:
    PlotArea(PixelBox box,
             std::array<double, 2> x_range,
             std::array<double, 2> y_range);

    const PixelBox& box() const { return box_; }
    const std::array<double, 2>& x_range() const { return x_range_; }
    const std::array<double, 2>& y_range() const { return y_range_; }
    double pixel_x(double x) const;
    double pixel_y(double y) const;
    /// The model point at the centre of pixel (column, row) of the box, row
    /// 0 at the top.
    std::array<double, 2> pixel_centre(int column, int row) const;

private:
    PixelBox box_;
    std::array<double, 2> x_range_;
    std::array<double, 2> y_range_;
};

/// Colours of values, from map(0) at min to map(1) at max.
struct ColourScale {
    double min{0.};
    double max{1.};
    Rgb (*map)(double){viridis};

    Rgb colour(double value) const;
};

/// A line of constant value: drawn in a field, marked on the colour bar.
struct ContourLine {
    double value{0.};
    double width{1.};
    Rgb colour{INK};
};

/// An entry of the legend: a data-point marker or a sample of a line (on a
/// swatch of background, so that light lines show), then its text.
struct LegendEntry {
    enum class Kind { point, line };
    Kind kind{Kind::point};
    Rgb colour{INK};
    std::string text;
    double line_width{1.};
    Rgb swatch{FIGURE_BACKGROUND};
};

/// A data point: a disc of that colour in a dark ring.
void draw_point(PngImage& image, double x, double y, Rgb fill, double radius);

/// A panel: a plot area of width x height pixels showing the model window
/// x_range x y_range, with a title above it and axis names.
struct PanelSpec {
    int width{0};
    int height{0};
    std::array<double, 2> x_range{{0., 1.}};
    std::array<double, 2> y_range{{0., 1.}};
    std::string title;
    std::string x_name{"x"};
    std::string y_name{"y"};
};

struct FigureSpec {
    std::string title;
    /// Empty for no legend row under the title.
    std::vector<LegendEntry> legend;
    std::vector<PanelSpec> panels;
    /// Side by side, tops aligned, or one above the other, lefts aligned.
    bool panels_in_column{false};
    /// Empty for no colour bar; otherwise the bar stands right of the panels
    /// with this name above it.
    std::string colour_bar_name;
};

/// One picture: the constructor lays it out and draws the title, legend and
/// panel titles; callers draw into the plot areas, then the axes and the
/// colour bar over them, and save.
class Figure {
public:
    explicit Figure(FigureSpec spec);

    PngImage& image() { return image_; }
    const PlotArea& plot_area(std::size_t panel) const {
        return layout_.areas.at(panel);
    }
    /// Frames every panel, with ticks, their values and the axis names.
    void draw_axes();
    /// The bar from scale.min (bottom) to scale.max (top) with round ticks,
    /// both ends labelled, and the contour values marked across it. The
    /// layout leaves room for values of up to six characters.
    void draw_colour_bar(const ColourScale& scale,
                         absl::Span<const ContourLine> marks);
    void save(absl::string_view filename) const { image_.save(filename); }

    /// Where everything goes, from the FigureSpec alone.
    struct Layout {
        int width{0};
        int height{0};
        std::vector<PlotArea> areas;
        /// Room left of each plot area for the tick values and axis name.
        std::vector<int> left_margins;
        PixelBox bar;
    };

private:
    FigureSpec spec_;
    Layout layout_;
    PngImage image_;
};

}  // namespace examples
}  // namespace quarn
