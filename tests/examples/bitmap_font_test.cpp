// SPDX-License-Identifier: MIT
#include "support/bitmap_font.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace examples {
namespace {

constexpr Rgb PAPER{255, 255, 255};
constexpr Rgb BLACK{0, 0, 0};

bool is_ink(const PngImage& image, int x, int y) {
    return image.pixel(x, y).r == 0;
}

/// Text drawn at (x, y) on a small image, partly or wholly off it.
struct BorderCase {
    std::string name;
    int x;
    int y;
    int scale;
    bool shows_ink;
};
void PrintTo(const BorderCase& c, std::ostream* os) { *os << c.name; }
class DrawTextBorderTest : public ::testing::TestWithParam<BorderCase> {};

// The small image must hold exactly the part of the text that lands on it:
// what the same text gives on a larger image, cut out. Pixels off the image
// wrapped onto the next row or the other side would break the equality.
TEST_P(DrawTextBorderTest, ClipsLikeACutOutOfALargerImage) {
    const auto& c = GetParam();
    constexpr int WIDTH = 23;
    constexpr int HEIGHT = 13;
    constexpr int PAD = 48;
    const std::string text{"Wg8"};
    PngImage small{WIDTH, HEIGHT, PAPER};
    draw_text(small, c.x, c.y, text, BLACK, c.scale);
    PngImage large{WIDTH + 2 * PAD, HEIGHT + 2 * PAD, PAPER};
    draw_text(large, c.x + PAD, c.y + PAD, text, BLACK, c.scale);
    int nb_ink{0};
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            ASSERT_EQ(is_ink(small, x, y), is_ink(large, x + PAD, y + PAD))
                << "pixel (" << x << ", " << y << ")";
            nb_ink += is_ink(small, x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(nb_ink > 0, c.shows_ink);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, DrawTextBorderTest, ::testing::Values(
    BorderCase{"over_the_left_edge",     -4,  2, 1, true},
    BorderCase{"over_the_right_edge",    15,  2, 1, true},
    BorderCase{"over_the_top_edge",       1, -5, 1, true},
    BorderCase{"over_the_bottom_edge",    1,  8, 1, true},
    BorderCase{"scaled_over_top_left",   -7, -9, 2, true},
    BorderCase{"scaled_over_bottom_right", 14, 6, 2, true},
    BorderCase{"wholly_left",           -40,  0, 2, false},
    BorderCase{"wholly_below",            0, 13, 1, false}),
    [](const auto& param) { return param.param.name; });
// clang-format on

/// Texts whose first glyph has ink in its left column and whose last glyph
/// has ink in its right column.
struct WidthCase {
    std::string name;
    std::string text;
    int scale;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }
class TextWidthTest : public ::testing::TestWithParam<WidthCase> {};

// Labels are centred and right-aligned by text_width: it must reach from
// the first inked column to the last, no more.
TEST_P(TextWidthTest, SpansTheInk) {
    const auto& c = GetParam();
    PngImage image{200, 60, PAPER};
    constexpr int LEFT = 3;
    draw_text(image, LEFT, 3, c.text, BLACK, c.scale);
    int first{image.width()};
    int last{-1};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (is_ink(image, x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    EXPECT_EQ(first, LEFT);
    EXPECT_EQ(last, LEFT + text_width(c.text, c.scale) - 1);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TextWidthTest, ::testing::Values(
    WidthCase{"one_glyph",          "H",     1},
    WidthCase{"digits",             "200",   1},
    WidthCase{"digits_scaled",      "200",   2},
    WidthCase{"with_space_scaled",  "W=5 x", 3}),
    [](const auto& param) { return param.param.name; });
// clang-format on

int nb_ink(const PngImage& image) {
    int count{0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += is_ink(image, x, y) ? 1 : 0;
        }
    }
    return count;
}

// Bytes of UTF-8 text are negative chars where char is signed: they must
// come out as '?', not index before the glyph table.
TEST(DrawTextTest, EveryPrintableCharacterHasInkAndOthersShowAsQuestionMark) {
    for (int code = 33; code < 127; ++code) {
        PngImage image{8, 12, PAPER};
        draw_text(image, 1, 1, std::string(1, static_cast<char>(code)), BLACK,
                  1);
        EXPECT_GT(nb_ink(image), 0) << "character " << code;
    }
    PngImage question{8, 12, PAPER};
    draw_text(question, 1, 1, "?", BLACK, 1);
    for (const char c : {'\t', '\x7f', '\xc3', '\xa9'}) {
        PngImage image{8, 12, PAPER};
        draw_text(image, 1, 1, std::string(1, c), BLACK, 1);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_EQ(is_ink(image, x, y), is_ink(question, x, y))
                    << "character " << static_cast<int>(c);
            }
        }
    }
}

}  // namespace
}  // namespace examples
}  // namespace quarn
