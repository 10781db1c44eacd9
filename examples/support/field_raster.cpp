// SPDX-License-Identifier: MIT
// The raster's lattice is the lattice of pixel centres, so a contour vertex
// (i, j) from marching squares lies at (left + i + 0.5, top + j + 0.5).
#include "field_raster.hpp"

#include <algorithm>
#include <string>

#include "contours.hpp"

namespace quarn {
namespace examples {

// The first value that is not NaN sets both ends through is_empty. Starting from NaN would not
// work, because std::min and std::max return their first argument when it is NaN, so the range
// would stay {NaN, NaN}.
std::array<double, 2> value_range(const FieldRaster& raster) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 2> range{{NaN, NaN}};
    bool is_empty{true};
    for (const double value : raster.values) {
        if (std::isnan(value)) {
            continue;
        }
        range[0] = is_empty ? value : std::min(range[0], value);
        range[1] = is_empty ? value : std::max(range[1], value);
        is_empty = false;
    }
    return range;
}

void draw_field(PngImage& image,
                const PlotArea& area,
                const FieldRaster& raster,
                const ColourScale& scale) {
    const auto& box = area.box();
    for (int row = 0; row < raster.height; ++row) {
        for (int column = 0; column < raster.width; ++column) {
            // The values are row-major with width values per row, so the raster must hold width *
            // height values. Pixel (column, row) lands at the same place in the box that
            // sample_field sampled for the same area.
            const double value = raster.values[row * raster.width + column];
            if (!std::isnan(value)) {
                image.set_pixel(box.left + column, box.top + row,
                                scale.colour(value));
            }
        }
    }
}

void draw_contours(PngImage& image,
                   const PlotArea& area,
                   const FieldRaster& raster,
                   absl::Span<const ContourLine> lines) {
    // Marching-squares vertex (i, j) is the centre of pixel (left + i, top + j). For example,
    // vertex (0, 0) is drawn at (box.left + 0.5, box.top + 0.5).
    const double x0 = area.box().left + 0.5;
    const double y0 = area.box().top + 0.5;
    for (const auto& line : lines) {
        // contour_segments scans the whole raster again for each line value, so the cost grows
        // with the number of lines.
        for (const auto& segment : contour_segments(
                 raster.values, raster.width, raster.height, line.value)) {
            image.draw_line(x0 + segment.from[0], y0 + segment.from[1],
                            x0 + segment.to[0], y0 + segment.to[1], line.width,
                            line.colour);
        }
    }
}

std::vector<ContourLine> horizon_contour_lines(
    std::initializer_list<double> values) {
    std::vector<ContourLine> lines;
    for (const double value : values) {
        // The comparison is exact, so only values given as exactly 0 or 1 get the horizon style:
        // width 3 in INK. Any other value gets width 1.3 in WHITE.
        const bool is_horizon = value == 0. || value == 1.;
        lines.push_back(
            {value, is_horizon ? 3. : 1.3, is_horizon ? INK : WHITE});
    }
    return lines;
}

Rgb horizon_point_colour(double value) {
    return value == 0. ? WHITE : Rgb{255, 200, 60};
}

std::vector<LegendEntry> horizon_legend(absl::string_view point_note) {
    using Kind = LegendEntry::Kind;
    const std::string note{point_note};
    // The last entry's swatch, viridis(0.5), is filled behind its sample line by draw_legend, so
    // the thin white line shows against the figure background.
    return {{Kind::point, horizon_point_colour(0.), "data at 0" + note},
            {Kind::point, horizon_point_colour(1.), "data at 1" + note},
            {Kind::line, INK, "horizons", 3.},
            {Kind::line, WHITE, "contours every 0.25", 1.3, viridis(0.5)}};
}

}  // namespace examples
}  // namespace quarn
