// SPDX-License-Identifier: MIT
// Contour lines of values given at the vertices of a 2D lattice, by
// marching squares.
#pragma once

#include <array>
#include <vector>

#include <absl/types/span.h>

namespace quarn {
namespace examples {

/// A piece of contour line, end points in vertex coordinates (vertex (i, j)
/// is at (i, j)).
struct ContourSegment {
    std::array<double, 2> from;
    std::array<double, 2> to;
};

/// The segments of the isovalue line through the cells of a lattice of
/// nb_x x nb_y vertices whose values are stored x fastest. Saddle cells are
/// split by the mean of their corners; cells with a NaN corner are skipped.
std::vector<ContourSegment> contour_segments(absl::Span<const double> values,
                                             int nb_x,
                                             int nb_y,
                                             double isovalue);

}  // namespace examples
}  // namespace quarn
