// SPDX-License-Identifier: MIT
// Two horizons offset by a normal fault, fitted on a plain computation grid
// and on a FaultCutGrid: the plain field is continuous and smears the offset
// over the cells next to the fault, the cut grid's field jumps across it and
// keeps the offset. Both fields, with their contours and the data points, are
// drawn one above the other into "faulted_horizons_2d.png".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/cut_grid_scalar_function.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/fault_cut_grid.hpp>
#include <quarn/numerics/scalar_function/fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/scalar_function_evaluation.hpp>

#include "support/field_raster.hpp"
#include "support/figure.hpp"
#include "support/misfit.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr quarn::index_t NB_CELLS_X = 160;
constexpr quarn::index_t NB_CELLS_Y = 80;
constexpr quarn::index_t POINTS_PER_HORIZON = 160;
constexpr const char* FIELD = "scalar_field";
// The fault dips at about 70 degrees through the middle of the grid; the
// block on its right (side 1) sits THROW cells lower than the left one.
const quarn::Point2D FAULT_POINT{{80., 40.}};
const quarn::Vector2D FAULT_NORMAL{std::array<double, 2>{1., -0.36}};
constexpr double THROW = 12.;

// Height of the horizons before faulting: gentle folds, 28 cells apart.
double horizon(int id, double x) {
    return 24. + 28. * id + 4. * std::sin(2. * PI * x / 110. + 0.3) +
           1.5 * std::sin(2. * PI * x / 37.);
}

// Picture: two panels, one above the other, 5 pixels per cell.
constexpr int SCALE = 5;
constexpr quarn::examples::Rgb FAULT_INK{200, 40, 40};

// On a cut grid a point is evaluated in the duplicate of its cell that holds
// it: the one on the point's side of the fault.
std::optional<double> cut_value(const quarn::FaultCutGrid2D& grid,
                                const quarn::CutGridScalarFunction2D& function,
                                const quarn::Point2D& point) {
    const auto cells = grid.cells(point);
    if (cells.empty()) {
        return std::nullopt;
    }
    const auto duplicates =
        grid.cell_duplicates_containing_point(cells.front(), point);
    if (duplicates.empty()) {
        return std::nullopt;
    }
    return function.value(point, cells.front(), duplicates.front());
}

// The field where it is defined, with its contours (on each side of the
// fault apart when the sides are given), the fault trace and the data.
void draw_panel(quarn::examples::Figure& figure,
                std::size_t panel,
                const quarn::examples::FieldRaster& raster,
                const quarn::examples::FieldRaster* sides,
                const quarn::examples::ColourScale& scale,
                absl::Span<const quarn::examples::ContourLine> lines,
                const quarn::DataPointsManager2D& data) {
    auto& image = figure.image();
    const auto& area = figure.plot_area(panel);
    quarn::examples::draw_field(image, area, raster, scale);
    // Contours of each side separately, so that no line joins the two sides
    // of the jump.
    for (int side = 0; side < (sides != nullptr ? 2 : 1); ++side) {
        auto on_side = raster;
        if (sides != nullptr) {
            for (size_t k = 0; k < on_side.values.size(); ++k) {
                if (sides->values[k] != side) {
                    on_side.values[k] = NaN;
                }
            }
        }
        quarn::examples::draw_contours(image, area, on_side, lines);
    }
    // The fault trace, from the bottom of the grid to its top.
    const auto fault_x = [](double y) {
        return FAULT_POINT.value(0) - (y - FAULT_POINT.value(1)) *
                                          FAULT_NORMAL.value(1) /
                                          FAULT_NORMAL.value(0);
    };
    image.draw_line(area.pixel_x(fault_x(0.)), area.pixel_y(0.),
                    area.pixel_x(fault_x(NB_CELLS_Y)), area.pixel_y(NB_CELLS_Y),
                    2., FAULT_INK);
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto& point = data.data_point_position(p);
        quarn::examples::draw_point(
            image, area.pixel_x(point.value(0)), area.pixel_y(point.value(1)),
            quarn::examples::horizon_point_colour(data.data_point_value(p)),
            2.7);
    }
}

quarn::examples::FigureSpec figure_spec(
    const quarn::FaultCutGrid2D& grid,
    const quarn::DataPointsManager2D& data,
    const quarn::FDMCurvatureMinimizationSummary& plain,
    const quarn::FDMCurvatureMinimizationSummary& cut) {
    using quarn::examples::describe_solve;
    using quarn::examples::LegendEntry;
    char title[160];
    std::snprintf(title, sizeof title,
                  "Horizons offset by a fault, %u x %u grid with %u cut "
                  "cells, %u data points",
                  NB_CELLS_X, NB_CELLS_Y, grid.nb_cut_cells(),
                  data.nb_data_points());
    quarn::examples::PanelSpec panel;
    panel.width = NB_CELLS_X * SCALE;
    panel.height = NB_CELLS_Y * SCALE;
    panel.x_range = {0., NB_CELLS_X};
    panel.y_range = {0., NB_CELLS_Y};
    auto plain_panel = panel;
    plain_panel.title =
        "Plain grid: offset smeared (" + describe_solve(plain) + ")";
    auto cut_panel = panel;
    cut_panel.title =
        "Fault cut grid: offset kept (" + describe_solve(cut) + ")";
    auto legend = quarn::examples::horizon_legend("");
    legend.push_back({LegendEntry::Kind::line, FAULT_INK, "fault", 2.});
    return {title, legend, {plain_panel, cut_panel}, true, "field"};
}

// Largest |field - value| over the data points.
template <typename Evaluate>
double largest_misfit(const quarn::DataPointsManager2D& data,
                      const Evaluate& evaluate) {
    double largest{0.};
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        if (const auto value = evaluate(data.data_point_position(p))) {
            largest =
                std::max(largest, std::fabs(*value - data.data_point_value(p)));
        }
    }
    return largest;
}

}  // namespace

int main() {
    quarn::NumericsScalarFunctionLibrary::initialize();
    const quarn::Point2D origin{{0., 0.}};
    const std::array<quarn::index_t, 2> cells{NB_CELLS_X, NB_CELLS_Y};
    const std::array<double, 2> lengths{1., 1.};
    quarn::FaultCutGrid2D cut_grid{origin, cells, lengths, FAULT_POINT,
                                   FAULT_NORMAL};

    // Points on both horizons; in the right block they sit THROW lower.
    quarn::DataPointsManager2D data;
    std::mt19937 engine{20260214};
    std::uniform_real_distribution<double> along{0., NB_CELLS_X};
    std::normal_distribution<double> noise{0., 0.1};
    for (int id = 0; id < 2; ++id) {
        for (quarn::index_t p = 0; p < POINTS_PER_HORIZON; ++p) {
            const double x = along(engine);
            const quarn::Point2D left_block{
                {x, horizon(id, x) + noise(engine)}};
            const quarn::Point2D right_block{{x, left_block.value(1) - THROW}};
            // The horizon on the side of the fault where it lies.
            if (cut_grid.fault_side(left_block) == 0) {
                data.add_data_point(left_block, id, 1.);
            } else if (cut_grid.fault_side(right_block) == 1) {
                data.add_data_point(right_block, id, 1.);
            }
        }
    }
    std::printf(
        "grid of %u x %u cells, %u data points on two horizons offset by %.0f "
        "cells across a fault\n",
        NB_CELLS_X, NB_CELLS_Y, data.nb_data_points(), THROW);

    quarn::ComputationGrid2D plain_grid{origin, cells, lengths};
    quarn::FDMCurvatureMinimization2D plain{plain_grid, data};
    plain.compute_scalar_function(FIELD);
    std::printf("plain grid: %s\n", plain.summary().brief_report().c_str());

    quarn::CutGridFDMCurvatureMinimization2D cut{cut_grid, data};
    cut.compute_scalar_function(FIELD);
    std::printf("fault cut grid (%u cut cells, %u ghost nodes): %s\n",
                cut_grid.nb_cut_cells(), cut_grid.nb_ghost_nodes(),
                cut.summary().brief_report().c_str());

    const quarn::CutGridScalarFunction2D function{cut_grid};
    const double plain_misfit =
        largest_misfit(data, [&](const quarn::Point2D& point) {
            const auto sample =
                quarn::evaluate_scalar_function(plain_grid, point);
            return sample ? std::optional<double>{sample->value} : std::nullopt;
        });
    const double cut_misfit =
        largest_misfit(data, [&](const quarn::Point2D& point) {
            return cut_value(cut_grid, function, point);
        });
    std::printf("largest misfit at the data points: plain %.3f, cut %.3f\n",
                plain_misfit, cut_misfit);

    // Where horizon 0 (the field's 0 iso-line) meets the fault on each side:
    // the field is followed up along the fault, just inside each side.
    double meets[2];
    for (quarn::index_t side = 0; side < 2; ++side) {
        const auto on_side = [&](double y) {
            const double x = FAULT_POINT.value(0) +
                             (y - FAULT_POINT.value(1)) *
                                 -FAULT_NORMAL.value(1) /
                                 FAULT_NORMAL.value(0) +
                             (side == 0 ? -0.01 : 0.01);
            return cut_value(cut_grid, function, quarn::Point2D{{x, y}})
                .value_or(NaN);
        };
        double low{1.};
        double high{NB_CELLS_Y - 1.};
        for (int step = 0; step < 60; ++step) {
            const double middle = 0.5 * (low + high);
            (on_side(middle) < 0. ? low : high) = middle;
        }
        meets[side] = low;
    }
    std::printf(
        "horizon 0 meets the fault at height %.2f on the left and %.2f on "
        "the right, %.2f cells apart (the data are %.0f cells apart "
        "vertically, the horizons slope)\n",
        meets[0], meets[1], meets[0] - meets[1], THROW);

    quarn::examples::Figure figure{
        figure_spec(cut_grid, data, plain.summary(), cut.summary())};
    const auto plain_raster = quarn::examples::sample_field(
        figure.plot_area(0), [&](double x, double y) {
            const auto sample = quarn::evaluate_scalar_function(
                plain_grid, quarn::Point2D{{x, y}});
            return sample ? sample->value : NaN;
        });
    const auto& cut_area = figure.plot_area(1);
    const auto cut_raster =
        quarn::examples::sample_field(cut_area, [&](double x, double y) {
            return cut_value(cut_grid, function, quarn::Point2D{{x, y}})
                .value_or(NaN);
        });
    const auto sides = quarn::examples::sample_field(cut_area, [&](double x,
                                                                   double y) {
        return static_cast<double>(cut_grid.fault_side(quarn::Point2D{{x, y}}));
    });
    // One colour scale for both panels, over both fields.
    const auto plain_range = quarn::examples::value_range(plain_raster);
    const auto cut_range = quarn::examples::value_range(cut_raster);
    const quarn::examples::ColourScale scale{
        std::min(plain_range[0], cut_range[0]),
        std::max(plain_range[1], cut_range[1])};
    const auto lines = quarn::examples::horizon_contour_lines(
        {-0.5, -0.25, 0., 0.25, 0.5, 0.75, 1., 1.25, 1.5});
    draw_panel(figure, 0, plain_raster, nullptr, scale, lines, data);
    draw_panel(figure, 1, cut_raster, &sides, scale, lines, data);
    figure.draw_axes();
    figure.draw_colour_bar(scale, lines);
    figure.save("faulted_horizons_2d.png");
    std::printf(
        "plain (top) and fault cut grid (bottom) written to "
        "faulted_horizons_2d.png\n");
    return 0;
}
