// Raster drawing for the flattening example: bounding-box scan of each
// triangle with edge functions, DDA lines, libpng rows.
#include "surface_flattening_png.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <png.h>

namespace quarn {
namespace example {

Raster::Raster(int width, int height, Color background)
    : width_{width}, height_{height}, pixels_(3 * width * height) {
    // Each pixel is three bytes; the background's components are copied into every slot.
    for (int p = 0; p < width * height; ++p) {
        std::copy(background.begin(), background.end(), &pixels_[3 * p]);
    }
}

void Raster::set(int x, int y, Color color) {
    // Writes outside the image are dropped, which lets draw_line pass points off the image.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    std::copy(color.begin(), color.end(), &pixels_[3 * (y * width_ + x)]);
}

void Raster::fill_triangle(const std::array<std::array<double, 2>, 3>& c,
                           Color color) {
    const auto edge = [](const std::array<double, 2>& a,
                         const std::array<double, 2>& b, double x, double y) {
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    };
    const auto area = edge(c[0], c[1], c[2][0], c[2][1]);
    if (area == 0.) {
        return;
    }
    const int x0 = std::max(
        0, static_cast<int>(std::floor(std::min({c[0][0], c[1][0], c[2][0]}))));
    const int x1 = std::min(
        width_ - 1,
        static_cast<int>(std::ceil(std::max({c[0][0], c[1][0], c[2][0]}))));
    const int y0 = std::max(
        0, static_cast<int>(std::floor(std::min({c[0][1], c[1][1], c[2][1]}))));
    const int y1 = std::min(
        height_ - 1,
        static_cast<int>(std::ceil(std::max({c[0][1], c[1][1], c[2][1]}))));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            // Inside when the three edge functions share the sign of the
            // area, whichever way the triangle turns.
            const auto w0 = edge(c[1], c[2], px, py) * area;
            const auto w1 = edge(c[2], c[0], px, py) * area;
            const auto w2 = edge(c[0], c[1], px, py) * area;
            // A centre exactly on an edge counts as inside, so two triangles sharing that edge
            // both claim the pixel and the later one wins.
            if (w0 >= 0. && w1 >= 0. && w2 >= 0.) {
                set(x, y, color);
            }
        }
    }
}

void Raster::draw_line(std::array<double, 2> from,
                       std::array<double, 2> to,
                       Color color) {
    // Steps are the longer axis span rounded up, so samples move at most one pixel per axis: (0,
    // 0) to (3.5, 1) gives 4 steps and pixels (0,0), (0,0), (1,0), (2,0), (3,1).
    const auto steps = static_cast<int>(std::ceil(
        std::max(std::fabs(to[0] - from[0]), std::fabs(to[1] - from[1]))));
    for (int s = 0; s <= steps; ++s) {
        // steps is 0 only when the ends coincide; t stays 0 and one pixel is set.
        const double t = steps == 0 ? 0. : static_cast<double>(s) / steps;
        set(static_cast<int>(from[0] + t * (to[0] - from[0])),
            static_cast<int>(from[1] + t * (to[1] - from[1])), color);
    }
}

void Raster::save_png(const std::string& filename) const {
    // fclose runs when this pointer leaves scope, on each return and each throw.
    std::unique_ptr<FILE, int (*)(FILE*)> file{
        std::fopen(filename.c_str(), "wb"), &std::fclose};
    if (!file) {
        throw std::runtime_error{"Cannot open " + filename};
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                              nullptr, nullptr);
    // The info structure is made only if the writer was; a null info means one of the two failed.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error{"Cannot create the PNG writer"};
    }
    // libpng jumps back here on a write error; both structures are freed before the throw, and the
    // file closes with its pointer.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error{"Cannot write " + filename};
    }
    png_init_io(png, file.get());
    // 8 bits per channel, RGB, no interlace: the layout of pixels_, so rows go out as they are.
    png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y) {
        // png_write_row takes a non-const pointer; rows go top to bottom, width * 3 bytes each.
        png_write_row(png, const_cast<png_bytep>(&pixels_[3 * y * width_]));
    }
    // Finishes the stream before the structures are freed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace example
}  // namespace quarn
