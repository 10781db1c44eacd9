// SPDX-License-Identifier: MIT
// A built-in 5 x 7 bitmap font for the example pictures: printable ASCII,
// drawn pixel by pixel, optionally enlarged by an integer factor.
#pragma once

#include <absl/strings/string_view.h>

#include "png_image.hpp"

namespace quarn {
namespace examples {

/// At scale 1 a glyph is 5 x 7 pixels above the baseline with 2 rows below
/// it for descenders; glyphs are GLYPH_ADVANCE pixels apart.
constexpr int GLYPH_ADVANCE = 6;
constexpr int GLYPH_CAP_HEIGHT = 7;
constexpr int GLYPH_LINE_HEIGHT = 9;

/// Width in pixels of the text at that scale, from the left of its first
/// glyph to the right of its last (no spacing after it).
int text_width(absl::string_view text, int scale);

/// Draws the text with the top-left corner of its first glyph at (x, y),
/// each font pixel as a scale x scale square. Characters outside printable
/// ASCII are drawn as '?'; pixels outside the image are left out.
void draw_text(PngImage& image,
               int x,
               int y,
               absl::string_view text,
               Rgb colour,
               int scale);

}  // namespace examples
}  // namespace quarn
