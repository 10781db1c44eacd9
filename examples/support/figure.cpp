// SPDX-License-Identifier: MIT
// Layout in fixed steps of the text size: every margin is the text it holds
// plus a constant gap, measured from the FigureSpec before anything is drawn,
// so the image is as large as its content and no text overlaps a plot area.
#include "figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap_font.hpp"

namespace quarn {
namespace examples {
namespace {

// All text is drawn at twice the font's size.
constexpr int TEXT_SCALE = 2;
// At TEXT_SCALE 2 this gives a cap height of 14 pixels and a line height of 18.
constexpr int CAP_HEIGHT = GLYPH_CAP_HEIGHT * TEXT_SCALE;
constexpr int LINE_HEIGHT = GLYPH_LINE_HEIGHT * TEXT_SCALE;
constexpr int PAD = 16;
constexpr int TICK_LENGTH = 5;
constexpr int TICK_GAP = 4;
constexpr int NAME_GAP = 10;
constexpr int TITLE_GAP = 8;
constexpr int LEGEND_GAP = 8;
constexpr int PANEL_GAP = 32;
// Room right of a plot area for the half of the last x tick value that
// overhangs it.
constexpr int RIGHT_OVERHANG = 24;
// Fewest pixels between two ticks along x and along y.
constexpr int X_TICK_SPACING = 60;
constexpr int Y_TICK_SPACING = 36;
constexpr int BAR_WIDTH = 20;
constexpr int BAR_GAP = 40;
// Fewest pixels between two ticks of the colour bar, and most ticks.
constexpr int BAR_TICK_SPACING = 50;
constexpr int MAX_BAR_TICKS = 9;
// Characters reserved for the values of the colour bar.
constexpr int BAR_LABEL_CHARACTERS = 6;
// Below each box, in order: the tick, a gap, the tick values, a gap and the axis name line. That
// comes to 5 + 4 + 14 + 10 + 18 = 51 pixels.
constexpr int BOTTOM_MARGIN =
    TICK_LENGTH + TICK_GAP + CAP_HEIGHT + NAME_GAP + LINE_HEIGHT;
// The panel title line and its gap, 26 pixels, kept above each box.
constexpr int PANEL_TITLE_ROOM = LINE_HEIGHT + TITLE_GAP;

int width_of(absl::string_view text) { return text_width(text, TEXT_SCALE); }

void write(PngImage& image, int x, int y, absl::string_view text) {
    draw_text(image, x, y, text, INK, TEXT_SCALE);
}

// Text whose digits are centred on the pixel row y.
void write_centred_on_row(PngImage& image,
                          int x,
                          double y,
                          absl::string_view text) {
    // Moves the text up by half the cap height so that the middle of the digits sits on y. For
    // example, y = 100.5 gives lround(93.5) = 94.
    write(image, x, static_cast<int>(std::lround(y - 0.5 * CAP_HEIGHT)), text);
}

std::vector<double> x_ticks(const PanelSpec& panel) {
    // The tick count follows the box size. For example, a 300-pixel-wide panel allows at most 1 +
    // 5 = 6 x ticks.
    return round_ticks(panel.x_range[0], panel.x_range[1],
                       1 + panel.width / X_TICK_SPACING);
}

std::vector<double> y_ticks(const PanelSpec& panel) {
    return round_ticks(panel.y_range[0], panel.y_range[1],
                       1 + panel.height / Y_TICK_SPACING);
}

double tick_step(const std::vector<double>& ticks) {
    // With fewer than two ticks there is no spacing to measure, so a step of 1 is used and
    // format_tick then writes no decimals.
    return ticks.size() > 1 ? ticks[1] - ticks[0] : 1.;
}

// The distance from the left of the y axis name to the box. It uses the same ticks and step as
// draw_axes, so the widest label measured here is the widest one drawn.
int left_margin(const PanelSpec& panel) {
    const auto ticks = y_ticks(panel);
    int widest{0};
    for (const double tick : ticks) {
        widest =
            std::max(widest, width_of(format_tick(tick, tick_step(ticks))));
    }
    return width_of(panel.y_name) + NAME_GAP + widest + TICK_GAP + TICK_LENGTH;
}

int legend_width(absl::Span<const LegendEntry> legend) {
    int width{0};
    for (const auto& entry : legend) {
        // Each entry takes a 36-pixel sample, a gap and its text, with 3 * NAME_GAP between
        // entries. draw_legend advances by the same amounts, so the row it centres is this wide.
        width += (width > 0 ? 3 * NAME_GAP : 0) + 2 * LINE_HEIGHT + LEGEND_GAP +
                 width_of(entry.text);
    }
    return width;
}

// Panels in a row: each panel's box is as far right of the previous one as
// its axes and its (centred) title need. In a column: one left edge for all.
Figure::Layout lay_out(const FigureSpec& spec) {
    Figure::Layout layout;
    // The first box top lies below the figure title, the legend line if there is one, and the
    // panel title room. Without a legend it is 16 + 18 + 8 + 8 + 26 = 76.
    int top = PAD + LINE_HEIGHT + TITLE_GAP;
    if (!spec.legend.empty()) {
        top += LINE_HEIGHT + TITLE_GAP;
    }
    top += TITLE_GAP + PANEL_TITLE_ROOM;
    int left = PAD;
    // In a column, the shared left edge is the largest left margin or title overhang of any panel,
    // so every panel fits against it.
    if (spec.panels_in_column) {
        for (const auto& panel : spec.panels) {
            left =
                std::max({left, PAD + left_margin(panel),
                          PAD + (width_of(panel.title) - panel.width + 1) / 2});
        }
    }
    int right{0};
    int bottom{0};
    for (const auto& panel : spec.panels) {
        const int margin = left_margin(panel);
        // Half of how much the title is wider than the box, rounded up; it is zero or negative
        // when the title is narrower. For example, a 210-pixel title over a 200-pixel box
        // overhangs by (10 + 1) / 2 = 5.
        const int title_overhang =
            (width_of(panel.title) - panel.width + 1) / 2;
        // In a row, each box is shifted right of the running left edge by its margin or title
        // overhang, whichever is larger, and never by less than zero.
        const int box_left = spec.panels_in_column
                                 ? left
                                 : left + std::max({margin, title_overhang, 0});
        layout.left_margins.push_back(margin);
        layout.areas.emplace_back(
            PixelBox{box_left, top, panel.width, panel.height}, panel.x_range,
            panel.y_range);
        // right tracks the farthest right edge reached so far, including room for the last x tick
        // value or the title, whichever is wider.
        right = std::max(right, box_left + panel.width +
                                    std::max(RIGHT_OVERHANG, title_overhang));
        // In a column, top keeps growing, so the last panel sets bottom. In a row, the tallest
        // panel does.
        bottom = std::max(bottom, top + panel.height + BOTTOM_MARGIN);
        if (spec.panels_in_column) {
            top += panel.height + BOTTOM_MARGIN + PANEL_GAP + PANEL_TITLE_ROOM;
        } else {
            // The next panel starts PANEL_GAP past right, which already includes the overhang
            // room.
            left = right + PANEL_GAP;
        }
    }
    if (!spec.colour_bar_name.empty() && !layout.areas.empty()) {
        const auto& first = layout.areas.front().box();
        int bar_bottom{0};
        for (const auto& area : layout.areas) {
            bar_bottom =
                std::max(bar_bottom, area.box().top + area.box().height);
        }
        // The bar spans from the first box's top to the lowest box bottom. It starts BAR_GAP after
        // right, less the x-tick overhang allowance, so the bar never pushes the figure taller
        // than its panels.
        layout.bar = {right - RIGHT_OVERHANG + BAR_GAP, first.top, BAR_WIDTH,
                      bar_bottom - first.top};
        // Room right of the bar for a tick and a value as wide as BAR_LABEL_CHARACTERS zeros. The
        // bar name's width is taken instead when it is wider.
        const int labels = BAR_WIDTH + TICK_LENGTH + TICK_GAP +
                           width_of(std::string(BAR_LABEL_CHARACTERS, '0'));
        right =
            layout.bar.left + std::max(labels, width_of(spec.colour_bar_name));
    }
    // The figure takes the widest of three needs. The +1 makes room for the title's second, offset
    // copy drawn for bold.
    layout.width = std::max({right + PAD, width_of(spec.title) + 1 + 2 * PAD,
                             legend_width(spec.legend) + 2 * PAD});
    layout.height = bottom + PAD;
    return layout;
}

void draw_frame(PngImage& image, const PixelBox& box) {
    const double l = box.left - 0.5;
    const double t = box.top - 0.5;
    // Pixel column c spans [c, c + 1], so these coordinates are the centres of the ring of pixels
    // just outside the box. The frame therefore never covers a box pixel.
    const double r = box.left + box.width + 0.5;
    const double b = box.top + box.height + 0.5;
    image.draw_line(l, t, r, t, 1., INK);
    image.draw_line(r, t, r, b, 1., INK);
    image.draw_line(r, b, l, b, 1., INK);
    image.draw_line(l, b, l, t, 1., INK);
}

void draw_legend(PngImage& image, int y, absl::Span<const LegendEntry> legend) {
    // Centres the row measured by legend_width in the image.
    int x = (image.width() - legend_width(legend)) / 2;
    const double middle = y + 0.5 * CAP_HEIGHT;
    for (const auto& entry : legend) {
        const int sample = 2 * LINE_HEIGHT;
        if (entry.kind == LegendEntry::Kind::point) {
            draw_point(image, x + 0.5 * sample, middle, entry.colour, 4.);
        } else {
            // The swatch reaches 2 pixels above and below the text. The line is inset 3 pixels
            // from each side of the swatch.
            image.fill_rectangle(x, y - 2, x + sample, y + CAP_HEIGHT + 2,
                                 entry.swatch);
            image.draw_line(x + 3, middle, x + sample - 3, middle,
                            entry.line_width, entry.colour);
        }
        x += sample + LEGEND_GAP;
        write(image, x, y, entry.text);
        x += width_of(entry.text) + 3 * NAME_GAP;
    }
}

}  // namespace

std::vector<double> round_ticks(double low, double high, int max_count) {
    std::vector<double> ticks;
    // A comparison with NaN is false, so a NaN end, like an empty or reversed range, gives no
    // ticks.
    if (!(high > low) || max_count < 2) {
        return ticks;
    }
    // The smallest 1-2-5 step at least (high - low) / (max_count - 1) apart.
    const double least = (high - low) / (max_count - 1);
    // Worked example: low 0, high 1 and max_count 6 give least 0.2 and power 0.1. Factor 1 is too
    // small and factor 2 fits, so the step is 0.2 and the ticks are 0, 0.2, and so on up to 1.
    const double power = std::pow(10., std::floor(std::log10(least)));
    // Used when none of 1, 2 or 5 times power reaches least, for example when least is 6 * power.
    double step = 10. * power;
    for (const double factor : {1., 2., 5.}) {
        if (factor * power >= least * (1. - 1e-9)) {
            step = factor * power;
            break;
        }
    }
    // Multiples of the step, so that no rounding error piles up; the
    // tolerance keeps ends that are multiples up to rounding.
    const auto first = static_cast<long>(std::ceil(low / step - 1e-9));
    const auto last = static_cast<long>(std::floor(high / step + 1e-9));
    for (long k = first; k <= last; ++k) {
        ticks.push_back(k * step);
    }
    return ticks;
}

std::string format_tick(double value, double step) {
    int decimals{0};
    // Counts the decimals the step needs by multiplying it by 10 until it is whole within a
    // relative 1e-6, stopping at 9. For example, 0.25 goes to 2.5 and then 25, giving 2 decimals.
    for (double scaled = std::fabs(step);
         decimals < 9 &&
         std::fabs(scaled - std::round(scaled)) > 1e-6 * std::max(scaled, 1.);
         scaled *= 10.) {
        ++decimals;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result{text};
    // "-0", "-0.00": a value that rounds to zero has no sign.
    if (result.front() == '-' &&
        result.find_first_not_of("0.", 1) == std::string::npos) {
        result.erase(0, 1);
    }
    return result;
}

PlotArea::PlotArea(PixelBox box,
                   std::array<double, 2> x_range,
                   std::array<double, 2> y_range)
    : box_{box}, x_range_{x_range}, y_range_{y_range} {}

double PlotArea::pixel_x(double x) const {
    // x_range[0] maps to the box's left edge and x_range[1] to left + width, one past the last
    // column.
    return box_.left +
           (x - x_range_[0]) / (x_range_[1] - x_range_[0]) * box_.width;
}

double PlotArea::pixel_y(double y) const {
    // Flipped vertically: y_range[0] maps to the bottom edge, top + height, and y_range[1] maps to
    // top.
    return box_.top + box_.height -
           (y - y_range_[0]) / (y_range_[1] - y_range_[0]) * box_.height;
}

std::array<double, 2> PlotArea::pixel_centre(int column, int row) const {
    // This inverts pixel_x and pixel_y at the middle of the pixel, so row 0 samples just below
    // y_range[1].
    return {
        x_range_[0] + (column + 0.5) / box_.width * (x_range_[1] - x_range_[0]),
        y_range_[1] - (row + 0.5) / box_.height * (y_range_[1] - y_range_[0])};
}

Rgb ColourScale::colour(double value) const {
    // When max is not above min, the range is flat and every value takes the middle of the map,
    // 0.5.
    return map(max > min ? (value - min) / (max - min) : 0.5);
}

void draw_point(PngImage& image, double x, double y, Rgb fill, double radius) {
    // An INK disc with the fill disc one pixel smaller on top of it, giving a one-pixel outline.
    image.fill_disc(x, y, radius, INK);
    image.fill_disc(x, y, radius - 1., fill);
}

// layout_ is built from spec_ and image_ is sized from layout_, so the members must be declared in
// the order spec_, layout_, image_ for the initialisers to see constructed values.
Figure::Figure(FigureSpec spec)
    : spec_{std::move(spec)},
      layout_{lay_out(spec_)},
      image_{layout_.width, layout_.height, FIGURE_BACKGROUND} {
    // The title in bold: written twice, one pixel apart.
    const int title_left = (image_.width() - width_of(spec_.title)) / 2;
    write(image_, title_left, PAD, spec_.title);
    write(image_, title_left + 1, PAD, spec_.title);
    if (!spec_.legend.empty()) {
        draw_legend(image_, PAD + LINE_HEIGHT + TITLE_GAP, spec_.legend);
    }
    for (std::size_t p = 0; p < spec_.panels.size(); ++p) {
        const auto& box = layout_.areas[p].box();
        const auto& title = spec_.panels[p].title;
        // Centred over the box in the PANEL_TITLE_ROOM that lay_out kept above it.
        write(image_, box.left + (box.width - width_of(title)) / 2,
              box.top - PANEL_TITLE_ROOM, title);
    }
    if (!spec_.colour_bar_name.empty()) {
        write(image_, layout_.bar.left, layout_.bar.top - PANEL_TITLE_ROOM,
              spec_.colour_bar_name);
    }
}

void Figure::draw_axes() {
    for (std::size_t p = 0; p < spec_.panels.size(); ++p) {
        const auto& panel = spec_.panels[p];
        const auto& area = layout_.areas[p];
        const auto& box = area.box();
        draw_frame(image_, box);
        // This is the frame's lower line, and each tick hangs TICK_LENGTH below it.
        const double bottom = box.top + box.height + 0.5;
        const auto xs = x_ticks(panel);
        for (const double tick : xs) {
            const double x = area.pixel_x(tick);
            image_.draw_line(x, bottom, x, bottom + TICK_LENGTH, 1., INK);
            const auto text = format_tick(tick, tick_step(xs));
            // Each value is centred on its tick, and its top sits where BOTTOM_MARGIN counted the
            // tick values.
            write(image_,
                  static_cast<int>(std::lround(x - 0.5 * width_of(text))),
                  static_cast<int>(bottom) + TICK_LENGTH + TICK_GAP, text);
        }
        write(image_, box.left + (box.width - width_of(panel.x_name)) / 2,
              static_cast<int>(bottom) + TICK_LENGTH + TICK_GAP + CAP_HEIGHT +
                  NAME_GAP,
              panel.x_name);
        const double left = box.left - 0.5;
        const auto ys = y_ticks(panel);
        for (const double tick : ys) {
            const double y = area.pixel_y(tick);
            image_.draw_line(left - TICK_LENGTH, y, left, y, 1., INK);
            const auto text = format_tick(tick, tick_step(ys));
            write_centred_on_row(
                image_, box.left - TICK_LENGTH - TICK_GAP - width_of(text), y,
                text);
        }
        // box.left minus the margin from lay_out is where the name starts, so name, values and
        // ticks fill exactly the measured margin.
        write_centred_on_row(image_, box.left - layout_.left_margins[p],
                             box.top + 0.5 * box.height, panel.y_name);
    }
}

void Figure::draw_colour_bar(const ColourScale& scale,
                             absl::Span<const ContourLine> marks) {
    const auto& bar = layout_.bar;
    const double span = scale.max - scale.min;
    // Maps scale.max to the bar's top edge and scale.min to its bottom. A flat scale puts every
    // value in the middle.
    const auto row_of = [&](double value) {
        return bar.top +
               (span > 0. ? (scale.max - value) / span : 0.5) * bar.height;
    };
    for (int y = 0; y < bar.height; ++y) {
        // Each row takes the value at its centre, so the top row is just below max.
        image_.fill_rectangle(
            bar.left, bar.top + y, bar.left + bar.width, bar.top + y + 1,
            scale.colour(scale.max - (y + 0.5) / bar.height * span));
    }
    draw_frame(image_, bar);
    for (const auto& mark : marks) {
        // Marks outside the scale are not drawn. The ones inside reach 4 pixels past each side of
        // the bar.
        if (mark.value >= scale.min && mark.value <= scale.max) {
            const double y = row_of(mark.value);
            image_.draw_line(bar.left - 4, y, bar.left + bar.width + 4, y,
                             mark.width, mark.colour);
        }
    }
    // Round values inside, the ends with one decimal more unless they are
    // round too; a round value too close to an end would run into the end's
    // label.
    const int label_left = bar.left + bar.width + TICK_LENGTH + TICK_GAP;
    const double right = bar.left + bar.width + 0.5;
    const auto ticks =
        round_ticks(scale.min, scale.max,
                    std::min(MAX_BAR_TICKS, 1 + bar.height / BAR_TICK_SPACING));
    const double step = tick_step(ticks);
    for (const double tick : ticks) {
        const double y = row_of(tick);
        // Skips inner ticks within 27 pixels (1.5 lines) of either end, where their labels would
        // meet the end labels.
        if (y - bar.top < 1.5 * LINE_HEIGHT ||
            bar.top + bar.height - y < 1.5 * LINE_HEIGHT) {
            continue;
        }
        image_.draw_line(right, y, right + TICK_LENGTH, y, 1., INK);
        write_centred_on_row(image_, label_left, y, format_tick(tick, step));
    }
    for (const double end : {scale.min, scale.max}) {
        const double y = row_of(end);
        // An end that is not a multiple of the step is written with one more decimal. For example,
        // step 0.25 and min 0.1 give step 0.025 and the label "0.100".
        const bool is_round =
            std::fabs(end / step - std::round(end / step)) < 1e-9;
        image_.draw_line(right, y, right + TICK_LENGTH, y, 1., INK);
        write_centred_on_row(image_, label_left, y,
                             format_tick(end, is_round ? step : 0.1 * step));
    }
}

}  // namespace examples
}  // namespace quarn
