// SPDX-License-Identifier: MIT
// Both pictures share one colour scale of the scaled Jacobian, from 0 (or
// the lowest tenth below it) to 1, so that colours mean the same in both.
#include "pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <absl/strings/str_cat.h>

#include "hexahedron_section.hpp"
#include "support/bitmap_font.hpp"
#include "support/figure.hpp"

namespace quarn {
namespace examples {
namespace {

// One histogram bar per tenth; the scale's low end is also rounded down to a multiple of it.
constexpr double BIN_WIDTH = 0.1;
constexpr Rgb OUTLINE{60, 60, 60};
constexpr Rgb MODEL_BOUNDARY{200, 30, 30};

/// The scale's low end: 0, or the lowest value rounded down to a tenth.
double lowest_bin(const std::vector<double>& jacobians) {
    double low{0.};
    for (const double jacobian : jacobians) {
        // Rounds down to a tenth: -0.23 gives floor(-2.3) = -3, so -0.3. Values of 0 or more leave
        // low at 0.
        low = std::min(low, std::floor(jacobian / BIN_WIDTH) * BIN_WIDTH);
    }
    // The scale never starts below -1; any lower value falls into the first bin of the histogram.
    return std::max(low, -1.);
}

// Both pictures build their scale here, so one value gets one colour in both. The top end is fixed
// at 1.
ColourScale jacobian_scale(const std::vector<double>& jacobians) {
    return {lowest_bin(jacobians), 1., viridis};
}

// snprintf truncates text that does not fit the buffer instead of writing past it.
std::string number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string min_and_mean(const std::vector<double>& jacobians) {
    // Guard needed: min_element on an empty vector would return end(), and the mean would divide
    // by zero.
    if (jacobians.empty()) {
        return "no hexahedra";
    }
    double sum{0.};
    for (const double jacobian : jacobians) {
        sum += jacobian;
    }
    return absl::StrCat(
        "min ",
        number(*std::min_element(jacobians.begin(), jacobians.end()), 3),
        ", mean ", number(sum / jacobians.size(), 3));
}

}  // namespace

void save_scaled_jacobian_histogram(const std::vector<double>& jacobians,
                                    const std::string& name,
                                    const std::string& filename) {
    const auto scale = jacobian_scale(jacobians);
    // lround absorbs rounding error in the quotient: a scale from -0.3 to 1 gives 1.3 / 0.1, very
    // close to 13, so 13 bins. Because min is at most 0 and max is 1, there are always at least 10
    // bins.
    const auto nb_bins =
        static_cast<int>(std::lround((scale.max - scale.min) / BIN_WIDTH));
    std::vector<int> counts(nb_bins, 0);
    for (const double jacobian : jacobians) {
        // Bins are [a, a + 0.1), the last one closed: 1 is a perfect cube.
        const auto bin =
            static_cast<int>(std::floor((jacobian - scale.min) / BIN_WIDTH));
        // A value of exactly 1 gives bin floor(1 / 0.1) = 10 on a 0 to 1 scale; the clamp moves it
        // into bin 9, which closes the last bin. Values below -1 clamp into bin 0.
        ++counts[std::clamp(bin, 0, nb_bins - 1)];
    }
    // counts is never empty, because there are at least 10 bins, even when there are no jacobians.
    const int highest = *std::max_element(counts.begin(), counts.end());
    PanelSpec panel;
    // Thirty-two pixels per bar, but never narrower than 480 pixels.
    panel.width = std::max(480, 32 * nb_bins);
    panel.height = 360;
    panel.x_range = {scale.min, scale.max};
    // Room above the highest bar for its count.
    panel.y_range = {0., std::max(1., 1.15 * highest)};
    panel.title = min_and_mean(jacobians);
    panel.x_name = "scaled Jacobian (least corner)";
    panel.y_name = "hexahedra";
    Figure figure{{absl::StrCat(name, ": scaled Jacobians of ",
                                jacobians.size(), " hexahedra"),
                   {},
                   {panel},
                   false,
                   ""}};
    auto& image = figure.image();
    const auto& area = figure.plot_area(0);
    for (int b = 0; b < nb_bins; ++b) {
        if (counts[b] == 0) {
            continue;
        }
        const double low = scale.min + b * BIN_WIDTH;
        // Taking one pixel off each side leaves a gap between neighbouring bars.
        const int left = static_cast<int>(std::lround(area.pixel_x(low))) + 1;
        const int right =
            static_cast<int>(std::lround(area.pixel_x(low + BIN_WIDTH))) - 1;
        const int top = static_cast<int>(std::lround(area.pixel_y(counts[b])));
        const int bottom = static_cast<int>(std::lround(area.pixel_y(0.)));
        image.fill_rectangle(left, top, right, bottom,
                             scale.colour(low + 0.5 * BIN_WIDTH));
        const auto label = std::to_string(counts[b]);
        // The count is centred over its bar, one text line above the bar's top.
        draw_text(image, (left + right - text_width(label, 1)) / 2,
                  top - GLYPH_LINE_HEIGHT, label, INK, 1);
    }
    // Axes are drawn after the bars so that the bars do not cover them.
    figure.draw_axes();
    figure.save(filename);
}

void save_hexahedra_section(const BRep& hexahedral,
                            const std::vector<double>& jacobians,
                            const BRep& input,
                            double height,
                            const std::string& name,
                            const std::string& filename) {
    constexpr int LONGEST_SIDE = 640;
    const auto box = input.bounding_box();
    // The larger of the x and y extents is mapped to LONGEST_SIDE pixels, and pixels is the same
    // in x and y, so sections keep their shape.
    const double extent = std::max(box.max().value(0) - box.min().value(0),
                                   box.max().value(1) - box.min().value(1));
    const double pad = 0.04 * extent;
    const double pixels = LONGEST_SIDE / (extent + 2. * pad);
    PanelSpec panel;
    panel.x_range = {box.min().value(0) - pad, box.max().value(0) + pad};
    panel.y_range = {box.min().value(1) - pad, box.max().value(1) + pad};
    panel.width = std::max(
        1, static_cast<int>(
               std::lround((panel.x_range[1] - panel.x_range[0]) * pixels)));
    panel.height = std::max(
        1, static_cast<int>(
               std::lround((panel.y_range[1] - panel.y_range[0]) * pixels)));

    // The sections first, so that the panel title can count them.
    struct Section {
        std::vector<Point2> polygon;
        double jacobian;
    };
    std::vector<Section> sections;
    // h counts every eight-vertex polyhedron, cut or not, across blocks in order, so jacobians[h]
    // stays paired with its hexahedron. The h < size test stops an out-of-range read when there
    // are fewer values than hexahedra.
    size_t h{0};
    for (const auto& block : hexahedral.blocks()) {
        const auto& mesh = block.mesh();
        for (index_t p = 0; p < mesh.nb_polyhedra(); ++p) {
            // Polyhedra that are not hexahedra are skipped without advancing h, since they have no
            // entry in jacobians.
            if (mesh.nb_polyhedron_vertices(p) != 8) {
                continue;
            }
            std::array<Point3, 8> corners;
            for (local_index_t i = 0; i < 8; ++i) {
                const auto& point = mesh.point(mesh.polyhedron_vertex({p, i}));
                corners[i] = {point.value(0), point.value(1), point.value(2)};
            }
            auto polygon = hexahedron_section(corners, height);
            if (!polygon.empty() && h < jacobians.size()) {
                sections.push_back({std::move(polygon), jacobians[h]});
            }
            ++h;
        }
    }
    panel.title = absl::StrCat(sections.size(), " of ", jacobians.size(),
                               " hexahedra cut by z = ", number(height, 3));
    LegendEntry hexahedra{LegendEntry::Kind::line, OUTLINE,
                          "hexahedra (fill: scaled Jacobian)"};
    LegendEntry boundary{LegendEntry::Kind::line, MODEL_BOUNDARY,
                         "model surfaces", 2.};
    Figure figure{{absl::StrCat(name, ": section through the hexahedra"),
                   {hexahedra, boundary},
                   {panel},
                   false,
                   "scaled Jacobian"}};
    auto& image = figure.image();
    const auto& area = figure.plot_area(0);
    const auto pixel = [&](const Point2& point) {
        return Point2{area.pixel_x(point[0]), area.pixel_y(point[1])};
    };
    const auto scale = jacobian_scale(jacobians);
    for (const auto& section : sections) {
        const auto colour = scale.colour(section.jacobian);
        const auto first = pixel(section.polygon[0]);
        // Convex hull polygons can be filled as a fan of triangles from their first vertex.
        for (size_t i = 1; i + 1 < section.polygon.size(); ++i) {
            image.fill_triangle({first, pixel(section.polygon[i]),
                                 pixel(section.polygon[i + 1])},
                                colour);
        }
    }
    // Outlines are drawn after all fills, so a neighbour's fill cannot cover a shared edge.
    for (const auto& section : sections) {
        for (size_t i = 0; i < section.polygon.size(); ++i) {
            const auto a = pixel(section.polygon[i]);
            const auto b =
                pixel(section.polygon[(i + 1) % section.polygon.size()]);
            image.draw_line(a[0], a[1], b[0], b[1], 1., OUTLINE);
        }
    }
    // Model boundaries are drawn last, 2 pixels wide, on top of the hexahedra; only triangular
    // surface polygons are cut.
    for (const auto& surface : input.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            if (mesh.nb_polygon_vertices(p) != 3) {
                continue;
            }
            std::array<Point3, 3> corners;
            for (local_index_t i = 0; i < 3; ++i) {
                const auto& point = mesh.point(mesh.polygon_vertex({p, i}));
                corners[i] = {point.value(0), point.value(1), point.value(2)};
            }
            // Only triangles cut in two distinct points draw a line; a triangle touching the plane
            // at a single corner is skipped.
            if (const auto segment = triangle_section(corners, height)) {
                const auto a = pixel((*segment)[0]);
                const auto b = pixel((*segment)[1]);
                image.draw_line(a[0], a[1], b[0], b[1], 2., MODEL_BOUNDARY);
            }
        }
    }
    figure.draw_axes();
    // The colour bar uses the same scale as the fills.
    figure.draw_colour_bar(scale, {});
    figure.save(filename);
}

}  // namespace examples
}  // namespace quarn
