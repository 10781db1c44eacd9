// SPDX-License-Identifier: MIT
// Marching squares: the corners of each cell are marked above or below the
// isovalue, and the crossings on the cell edges are joined by pairs.
#include "contours.hpp"

#include <cmath>

namespace quarn {
namespace examples {
namespace {

// Corners counterclockwise from the low corner; edge e joins corner e to
// corner e + 1.
constexpr std::array<std::array<int, 2>, 4> CORNER_OFFSETS{
    {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

}  // namespace

std::vector<ContourSegment> contour_segments(absl::Span<const double> values,
                                             int nb_x,
                                             int nb_y,
                                             double isovalue) {
    std::vector<ContourSegment> segments;
    for (int j = 0; j + 1 < nb_y; ++j) {
        for (int i = 0; i + 1 < nb_x; ++i) {
            std::array<double, 4> corner_values;
            bool has_nan{false};
            int nb_above{0};
            for (int c = 0; c < 4; ++c) {
                const auto& offset = CORNER_OFFSETS[c];
                corner_values[c] =
                    values[(j + offset[1]) * nb_x + i + offset[0]];
                has_nan = has_nan || std::isnan(corner_values[c]);
                nb_above += corner_values[c] > isovalue ? 1 : 0;
            }
            if (has_nan || nb_above == 0 || nb_above == 4) {
                continue;
            }
            // Crossing points of the edges whose ends are on both sides, in
            // edge order.
            std::array<std::array<double, 2>, 4> crossings;
            int nb_crossings{0};
            for (int e = 0; e < 4; ++e) {
                const double a = corner_values[e];
                const double b = corner_values[(e + 1) % 4];
                if ((a > isovalue) == (b > isovalue)) {
                    continue;
                }
                const double t = (isovalue - a) / (b - a);
                const auto& from = CORNER_OFFSETS[e];
                const auto& to = CORNER_OFFSETS[(e + 1) % 4];
                crossings[nb_crossings] = {i + from[0] + t * (to[0] - from[0]),
                                           j + from[1] + t * (to[1] - from[1])};
                ++nb_crossings;
            }
            if (nb_crossings == 2) {
                segments.push_back({crossings[0], crossings[1]});
                continue;
            }
            // Saddle: corners 0 and 2 on one side, 1 and 3 on the other. If
            // the centre is on the side of corner 0, the line cuts off
            // corners 1 and 3 (edges 0-1 and 2-3 pair up); otherwise it cuts
            // off corners 0 and 2 (edges 3-0 and 1-2).
            const double centre = 0.25 * (corner_values[0] + corner_values[1] +
                                          corner_values[2] + corner_values[3]);
            if ((centre > isovalue) == (corner_values[0] > isovalue)) {
                segments.push_back({crossings[0], crossings[1]});
                segments.push_back({crossings[2], crossings[3]});
            } else {
                segments.push_back({crossings[3], crossings[0]});
                segments.push_back({crossings[1], crossings[2]});
            }
        }
    }
    return segments;
}

}  // namespace examples
}  // namespace quarn
