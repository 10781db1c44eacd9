// SPDX-License-Identifier: MIT
// A scalar field sampled at the pixel centres of a plot area, painted
// through a colour scale and drawn with its contour lines.
#pragma once

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include "figure.hpp"

namespace quarn {
namespace examples {

/// Values of the pixels of a plot area, row by row from the top row; NaN
/// where there is no field.
struct FieldRaster {
    int width{0};
    int height{0};
    std::vector<double> values;
};

/// Samples value(x, y), the field at a model point (NaN where there is
/// none), at the centre of every pixel of the area.
template <typename Value>
FieldRaster sample_field(const PlotArea& area, const Value& value) {
    const auto& box = area.box();
    FieldRaster raster{box.width, box.height, {}};
    raster.values.reserve(static_cast<std::size_t>(box.width) * box.height);
    for (int row = 0; row < box.height; ++row) {
        for (int column = 0; column < box.width; ++column) {
            const auto point = area.pixel_centre(column, row);
            raster.values.push_back(value(point[0], point[1]));
        }
    }
    return raster;
}

/// The smallest and largest values that are not NaN ({NaN, NaN} if none).
std::array<double, 2> value_range(const FieldRaster& raster);

/// Paints every pixel with a value in the colour of that value; NaN pixels
/// are left as they are.
void draw_field(PngImage& image,
                const PlotArea& area,
                const FieldRaster& raster,
                const ColourScale& scale);

/// The contour lines of the raster, through the pixel centres.
void draw_contours(PngImage& image,
                   const PlotArea& area,
                   const FieldRaster& raster,
                   absl::Span<const ContourLine> lines);

/// The lines of the scalar-field examples: thick dark lines at the values
/// of the horizons (0 and 1), thin white ones elsewhere.
std::vector<ContourLine> horizon_contour_lines(
    std::initializer_list<double> values);

/// The fill of a data point of the scalar-field examples: white on horizon
/// 0, amber on horizon 1.
Rgb horizon_point_colour(double value);

/// The legend of those pictures: the data points of both horizons (the
/// note added to their text), the horizons and the contours every 0.25.
std::vector<LegendEntry> horizon_legend(absl::string_view point_note);

}  // namespace examples
}  // namespace quarn
