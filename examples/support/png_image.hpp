// SPDX-License-Identifier: MIT
// A small RGB image for the example programs: pixels, anti-aliased lines and
// discs, a perceptual colour map, and PNG output through libpng.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/strings/string_view.h>

namespace quarn {
namespace examples {

struct Rgb {
    std::uint8_t r{0};
    std::uint8_t g{0};
    std::uint8_t b{0};
};

/// The viridis colour map (dark blue, teal, green, yellow) at t, clamped to
/// [0, 1]; lightness grows steadily with t.
Rgb viridis(double t);

/// Pixel (0, 0) is the top-left corner; coordinates of drawing calls are in
/// pixels, pixel (x, y) covering [x, x + 1) x [y, y + 1).
class PngImage {
public:
    PngImage(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;
    /// Pixels outside the image are ignored.
    void set_pixel(int x, int y, Rgb colour);
    /// Mixes the colour into the pixel with opacity alpha in [0, 1].
    void blend_pixel(int x, int y, Rgb colour, double alpha);

    /// Anti-aliased segment of that width, with round ends.
    void draw_line(
        double x0, double y0, double x1, double y1, double width, Rgb colour);
    /// Anti-aliased filled disc.
    void fill_disc(double x, double y, double radius, Rgb colour);
    void fill_rectangle(int x0, int y0, int x1, int y1, Rgb colour);
    /// Fills the pixels whose centres lie in the triangle, whichever way it
    /// turns.
    void fill_triangle(const std::array<std::array<double, 2>, 3>& corners,
                       Rgb colour);

    /// Writes an 8-bit RGB PNG file. Throws std::runtime_error on failure.
    void save(absl::string_view filename) const;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace examples
}  // namespace quarn
