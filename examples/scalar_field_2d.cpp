// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a 200 x 100 cell grid from points on two
// gently folded horizons (values 0 and 1), reports the solver's work and the
// misfit at the points, and draws the field with its contours, the data
// points, axes in model units and a colour bar into "scalar_field_2d.png".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

#include "support/field_raster.hpp"
#include "support/figure.hpp"
#include "support/misfit.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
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

// Picture: 4 pixels per cell.
constexpr int SCALE = 4;

quarn::examples::FigureSpec figure_spec(
    const quarn::FDMCurvatureMinimizationSummary& summary,
    const quarn::examples::Misfit& misfit) {
    char title[160];
    std::snprintf(title, sizeof title,
                  "Scalar field from two horizons, %u x %u grid, %s",
                  NB_CELLS_X, NB_CELLS_Y,
                  quarn::examples::describe_solve(summary).c_str());
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle,
                  "%u data points, misfit RMS %.1e, max %.1e", misfit.nb_points,
                  misfit.rms, misfit.max);
    quarn::examples::PanelSpec panel;
    panel.width = NB_CELLS_X * SCALE;
    panel.height = NB_CELLS_Y * SCALE;
    panel.x_range = {0., NB_CELLS_X * CELL_LENGTH};
    panel.y_range = {0., NB_CELLS_Y * CELL_LENGTH};
    panel.title = subtitle;
    return {
        title, quarn::examples::horizon_legend(""), {panel}, false, "field"};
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

    const auto summary = quarn::examples::compute_and_report(grid, data, FIELD);

    const auto field =
        grid.grid_vertex_attribute_manager().find_attribute<double>(FIELD);
    std::vector<double> values(grid.nb_grid_vertices());
    for (quarn::index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        values[v] = field->value(v);
    }
    const quarn::examples::ColourScale scale{
        *std::min_element(values.begin(), values.end()),
        *std::max_element(values.begin(), values.end())};
    const auto lines =
        quarn::examples::horizon_contour_lines({0., 0.25, 0.5, 0.75, 1.});

    quarn::examples::Figure figure{
        figure_spec(summary, quarn::examples::data_misfit(grid, data))};
    auto& image = figure.image();
    const auto& area = figure.plot_area(0);
    const auto raster =
        quarn::examples::sample_field(area, [&](double x, double y) {
            const auto sample =
                quarn::evaluate_scalar_function(grid, quarn::Point2D{{x, y}});
            return sample ? sample->value : NaN;
        });
    quarn::examples::draw_field(image, area, raster, scale);
    quarn::examples::draw_contours(image, area, raster, lines);
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto& point = data.data_point_position(p);
        quarn::examples::draw_point(
            image, area.pixel_x(point.value(0)), area.pixel_y(point.value(1)),
            quarn::examples::horizon_point_colour(data.data_point_value(p)),
            2.7);
    }
    figure.draw_axes();
    figure.draw_colour_bar(scale, lines);
    figure.save("scalar_field_2d.png");
    std::printf("field in [%.3f, %.3f] written to scalar_field_2d.png\n",
                scale.min, scale.max);
    return 0;
}
