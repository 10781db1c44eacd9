// A minimal RGB raster with triangle filling and line drawing, saved as PNG
// through libpng: enough to look at a flattened surface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {
namespace example {

using Color = std::array<std::uint8_t, 3>;

class Raster {
public:
    Raster(int width, int height, Color background);

    int width() const { return width_; }
    int height() const { return height_; }
    /// Fills the triangle of pixel coordinates (x right, y down).
    void fill_triangle(const std::array<std::array<double, 2>, 3>& corners,
                       Color color);
    void draw_line(std::array<double, 2> from,
                   std::array<double, 2> to,
                   Color color);
    /// Writes an 8-bit RGB PNG; throws std::runtime_error on failure.
    void save_png(const std::string& filename) const;

private:
    void set(int x, int y, Color color);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace example
}  // namespace quarn
