// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a 200 x 100 cell grid from points on two
// gently folded horizons (values 0 and 1), reports the solver's work and the
// misfit at the points, and draws the field with its contours into
// "scalar_field_2d.png".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

#include "support/contours.hpp"
#include "support/misfit.hpp"
#include "support/png_image.hpp"

namespace {

using quarn::examples::PngImage;
using quarn::examples::Rgb;

constexpr double PI = 3.14159265358979323846;
constexpr quarn::index_t NB_CELLS_X = 200;
constexpr quarn::index_t NB_CELLS_Y = 100;
// Unit cells: the curvature rows are weighted by sqrt(cell area) / length^2,
// so long cells weaken them against the data rows, and the solver then meets
// its relative tolerance before the field far from the data has settled.
constexpr double CELL_LENGTH = 1.;
constexpr quarn::index_t POINTS_PER_HORIZON = 200;
constexpr double POSITION_NOISE = 0.15;
constexpr const char* FIELD = "scalar_field";

// Height of the two horizons along x, in cell lengths: long folds with a
// shorter ripple, the upper one a little flatter.
double horizon(int id, double x) {
    if (id == 0) {
        return 30. + 7. * std::sin(2. * PI * x / 160. + 0.4) +
               2. * std::sin(2. * PI * x / 55. + 1.3);
    }
    return 62. + 6. * std::sin(2. * PI * x / 160. + 0.9) +
           1.5 * std::sin(2. * PI * x / 70.);
}

// Picture layout, in pixels.
constexpr int SCALE = 4;
constexpr int MARGIN = 24;
constexpr int BAR_WIDTH = 18;
constexpr int FIELD_WIDTH = NB_CELLS_X * SCALE;
constexpr int FIELD_HEIGHT = NB_CELLS_Y * SCALE;
constexpr int BAR_LEFT = MARGIN + FIELD_WIDTH + MARGIN;
constexpr Rgb BACKGROUND{250, 250, 250};
constexpr Rgb INK{20, 20, 28};
constexpr Rgb WHITE{255, 255, 255};

struct Picture {
    PngImage image{BAR_LEFT + BAR_WIDTH + MARGIN, FIELD_HEIGHT + 2 * MARGIN,
                   BACKGROUND};
    double min_value;
    double max_value;

    // Grid-vertex coordinates (i, j) to pixels, y upwards.
    double px(double i) const { return MARGIN + i * SCALE; }
    double py(double j) const { return MARGIN + FIELD_HEIGHT - j * SCALE; }
    Rgb colour(double value) const {
        return quarn::examples::viridis((value - min_value) /
                                        (max_value - min_value));
    }
};

// Each pixel gets the field evaluated at its centre.
void draw_field(Picture& picture, const quarn::ComputationGrid2D& grid) {
    for (int y = 0; y < FIELD_HEIGHT; ++y) {
        const double j = (FIELD_HEIGHT - y - 0.5) / SCALE;
        for (int x = 0; x < FIELD_WIDTH; ++x) {
            const double i = (x + 0.5) / SCALE;
            const auto sample = quarn::evaluate_scalar_function(
                grid, quarn::Point2D{{i * CELL_LENGTH, j * CELL_LENGTH}});
            picture.image.set_pixel(
                MARGIN + x, MARGIN + y,
                sample ? picture.colour(sample->value) : BACKGROUND);
        }
    }
}

void draw_contours(Picture& picture, const std::vector<double>& values) {
    for (const double isovalue : {0., 0.25, 0.5, 0.75, 1.}) {
        const bool is_horizon = isovalue == 0. || isovalue == 1.;
        for (const auto& segment : quarn::examples::contour_segments(
                 values, NB_CELLS_X + 1, NB_CELLS_Y + 1, isovalue)) {
            picture.image.draw_line(
                picture.px(segment.from[0]), picture.py(segment.from[1]),
                picture.px(segment.to[0]), picture.py(segment.to[1]),
                is_horizon ? 3. : 1.3, is_horizon ? INK : WHITE);
        }
    }
}

void draw_colour_bar(Picture& picture) {
    auto& image = picture.image;
    for (int y = 0; y < FIELD_HEIGHT; ++y) {
        const double value =
            picture.max_value -
            (y + 0.5) / FIELD_HEIGHT * (picture.max_value - picture.min_value);
        image.fill_rectangle(BAR_LEFT, MARGIN + y, BAR_LEFT + BAR_WIDTH,
                             MARGIN + y + 1, picture.colour(value));
    }
    // Ticks at the contour values, as the lines in the field.
    for (const double isovalue : {0., 0.25, 0.5, 0.75, 1.}) {
        const double y = MARGIN + (picture.max_value - isovalue) /
                                      (picture.max_value - picture.min_value) *
                                      FIELD_HEIGHT;
        const bool is_horizon = isovalue == 0. || isovalue == 1.;
        image.draw_line(BAR_LEFT - 5, y, BAR_LEFT + BAR_WIDTH + 5, y,
                        is_horizon ? 3. : 1.3, is_horizon ? INK : WHITE);
    }
}

void draw_frame(PngImage& image, int left, int top, int width, int height) {
    const double l = left - 0.5;
    const double t = top - 0.5;
    const double r = left + width + 0.5;
    const double b = top + height + 0.5;
    image.draw_line(l, t, r, t, 1., INK);
    image.draw_line(r, t, r, b, 1., INK);
    image.draw_line(r, b, l, b, 1., INK);
    image.draw_line(l, b, l, t, 1., INK);
}

}  // namespace

int main() {
    quarn::NumericsScalarFunctionLibrary::initialize();

    quarn::ComputationGrid2D grid{quarn::Point2D{{0., 0.}},
                                  {NB_CELLS_X, NB_CELLS_Y},
                                  {CELL_LENGTH, CELL_LENGTH}};
    quarn::DataPointsManager2D data;
    std::mt19937 engine{20261212};
    std::uniform_real_distribution<double> along{0., NB_CELLS_X * CELL_LENGTH};
    std::normal_distribution<double> noise{0., POSITION_NOISE};
    for (int id = 0; id < 2; ++id) {
        for (quarn::index_t p = 0; p < POINTS_PER_HORIZON; ++p) {
            const double x = along(engine);
            data.add_data_point(
                quarn::Point2D{{x, horizon(id, x) + noise(engine)}}, id, 1.);
        }
    }
    std::printf("grid of %u x %u cells, %u data points on two horizons\n",
                NB_CELLS_X, NB_CELLS_Y, data.nb_data_points());

    quarn::examples::compute_and_report(grid, data, FIELD);

    const auto field =
        grid.grid_vertex_attribute_manager().find_attribute<double>(FIELD);
    std::vector<double> values(grid.nb_grid_vertices());
    for (quarn::index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        values[v] = field->value(v);
    }
    Picture picture{};
    picture.min_value = *std::min_element(values.begin(), values.end());
    picture.max_value = *std::max_element(values.begin(), values.end());
    draw_field(picture, grid);
    draw_contours(picture, values);
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto local = grid.grid_coordinate_system().coordinates(
            data.data_point_position(p));
        const double x = picture.px(local.value(0));
        const double y = picture.py(local.value(1));
        picture.image.fill_disc(x, y, 2.7, INK);
        picture.image.fill_disc(
            x, y, 1.7,
            data.data_point_value(p) == 0. ? WHITE : Rgb{255, 200, 60});
    }
    draw_frame(picture.image, MARGIN, MARGIN, FIELD_WIDTH, FIELD_HEIGHT);
    draw_colour_bar(picture);
    draw_frame(picture.image, BAR_LEFT, MARGIN, BAR_WIDTH, FIELD_HEIGHT);
    picture.image.save("scalar_field_2d.png");
    std::printf("field in [%.3f, %.3f] written to scalar_field_2d.png\n",
                picture.min_value, picture.max_value);
    return 0;
}
