// SPDX-License-Identifier: MIT
// Drawing by coverage: a pixel near a shape edge is blended with the opacity
// of the part of it the shape covers, estimated from the distance of the
// pixel centre to the shape. PNG files go through libpng's simplified API.
#include "png_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include <png.h>

namespace quarn {
namespace examples {
namespace {

// Viridis at t = 0, 0.1, ..., 1 (the stops matplotlib publishes).
constexpr std::array<Rgb, 11> VIRIDIS{{{68, 1, 84},
                                       {72, 36, 117},
                                       {65, 68, 135},
                                       {53, 95, 141},
                                       {42, 120, 142},
                                       {33, 145, 140},
                                       {34, 168, 132},
                                       {68, 191, 112},
                                       {122, 209, 81},
                                       {189, 223, 38},
                                       {253, 231, 37}}};

// Linear interpolation of one channel, rounded to nearest: mix(100, 200, 0.25) is 125. With t in
// [0, 1] the result lies between from and to, so the cast back to a byte cannot wrap, and t = 1
// gives exactly to.
std::uint8_t mix(std::uint8_t from, std::uint8_t to, double t) {
    return static_cast<std::uint8_t>(
        std::lround(from + (static_cast<double>(to) - from) * t));
}

// Opacity of a pixel whose centre is at that signed distance outside a
// shape edge: 1 a half pixel inside, 0 a half pixel outside.
double coverage(double distance_outside) {
    // Distance -0.5 gives 1, a centre on the edge (0) gives 0.5, and 0.5 gives 0: a linear ramp
    // one pixel wide.
    return std::clamp(0.5 - distance_outside, 0., 1.);
}

}  // namespace

Rgb viridis(double t) {
    // Written as !(t > 0.) so that NaN, like zero and negatives, takes the first stop.
    if (!(t > 0.)) {
        return VIRIDIS.front();
    }
    // Catching t >= 1 here keeps stop + 1 below at most 10, inside the eleven stops.
    if (t >= 1.) {
        return VIRIDIS.back();
    }
    // t = 0.37 gives scaled 3.7, stop 3 and local 0.7: seventy percent of the way from the fourth
    // stop to the fifth.
    const double scaled = t * (VIRIDIS.size() - 1);
    const auto stop = static_cast<std::size_t>(scaled);
    const double local = scaled - stop;
    const auto& a = VIRIDIS[stop];
    const auto& b = VIRIDIS[stop + 1];
    return {mix(a.r, b.r, local), mix(a.g, b.g, local), mix(a.b, b.b, local)};
}

PngImage::PngImage(int width, int height, Rgb background)
    : width_{width},
      height_{height},
      pixels_(static_cast<std::size_t>(width) * height * 3) {
    // Every pixel starts as the background, painted at full opacity.
    fill_rectangle(0, 0, width, height, background);
}

Rgb PngImage::pixel(int x, int y) const {
    // Pixels are packed row by row, three bytes each; there is no bounds check here, so x and y
    // must lie inside the image.
    const auto* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

void PngImage::set_pixel(int x, int y, Rgb colour) {
    // Opacity 1 makes mix return the new colour exactly, replacing the pixel.
    blend_pixel(x, y, colour, 1.);
}

void PngImage::blend_pixel(int x, int y, Rgb colour, double alpha) {
    // The negated test also drops an alpha of NaN, zero or below; alpha above 1 is clamped next.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !(alpha > 0.)) {
        return;
    }
    alpha = std::min(alpha, 1.);
    auto* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    p[0] = mix(p[0], colour.r, alpha);
    p[1] = mix(p[1], colour.g, alpha);
    p[2] = mix(p[2], colour.b, alpha);
}

void PngImage::draw_line(
    double x0, double y0, double x1, double y1, double width, Rgb colour) {
    const double half = 0.5 * width;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double squared_length = dx * dx + dy * dy;
    // The segment's box grown by half the width plus a pixel, so every pixel the stroke can partly
    // cover is visited; the loops clip it to the image.
    const int left = static_cast<int>(std::floor(std::min(x0, x1) - half - 1));
    const int right = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
    const int top = static_cast<int>(std::floor(std::min(y0, y1) - half - 1));
    const int bottom = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
    for (int y = std::max(top, 0); y <= std::min(bottom, height_ - 1); ++y) {
        for (int x = std::max(left, 0); x <= std::min(right, width_ - 1); ++x) {
            // Distance of the pixel centre to the segment.
            const double px = x + 0.5 - x0;
            const double py = y + 0.5 - y0;
            // Projection of the pixel centre onto the segment, clamped to [0, 1] so that past the
            // ends the distance is to an endpoint, which rounds the ends; a zero-length segment
            // measures to its one point.
            const double t =
                squared_length > 0.
                    ? std::clamp((px * dx + py * dy) / squared_length, 0., 1.)
                    : 0.;
            const double distance = std::hypot(px - t * dx, py - t * dy);
            // With width 2 (half 1), a centre 0.5 from the segment gets coverage(-0.5) = 1 and one
            // 1.5 away gets 0.
            blend_pixel(x, y, colour, coverage(distance - half));
        }
    }
}

void PngImage::fill_disc(double x, double y, double radius, Rgb colour) {
    // A zero-length line of width 2 r covers the pixels within radius of the centre, with the same
    // edge ramp.
    draw_line(x, y, x, y, 2. * radius, colour);
}

void PngImage::fill_rectangle(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
            blend_pixel(x, y, colour, 1.);
        }
    }
}

void PngImage::fill_triangle(const std::array<std::array<double, 2>, 3>& c,
                             Rgb colour) {
    const auto edge = [](const std::array<double, 2>& a,
                         const std::array<double, 2>& b, double x, double y) {
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    };
    // Twice the signed area; zero means collinear corners, which fill nothing.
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
            // Pixels are set whole, with no coverage, so triangle edges are not anti-aliased; a
            // centre exactly on an edge counts as inside.
            if (w0 >= 0. && w1 >= 0. && w2 >= 0.) {
                set_pixel(x, y, colour);
            }
        }
    }
}

void PngImage::save(absl::string_view filename) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    const std::string name{filename};
    // The row stride of width * 3 bytes matches the packed RGB buffer; a zero return means
    // failure, with libpng's text in image.message.
    if (png_image_write_to_file(&image, name.c_str(), 0, pixels_.data(),
                                width_ * 3, nullptr) == 0) {
        throw std::runtime_error{"cannot write " + name + ": " + image.message};
    }
}

}  // namespace examples
}  // namespace quarn
