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

#include "support/contours.hpp"
#include "support/png_image.hpp"

namespace {

using quarn::examples::PngImage;
using quarn::examples::Rgb;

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

// Picture layout: two panels, each sampled at every pixel.
constexpr int SCALE = 5;
constexpr int MARGIN = 24;
constexpr int PANEL_WIDTH = NB_CELLS_X * SCALE;
constexpr int PANEL_HEIGHT = NB_CELLS_Y * SCALE;
constexpr Rgb BACKGROUND{250, 250, 250};
constexpr Rgb INK{20, 20, 28};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb FAULT_INK{200, 40, 40};
constexpr double ISOVALUES[] = {-0.5, -0.25, 0., 0.25, 0.5, 0.75, 1., 1.25};

// The field sampled at the pixel centres of a panel, row 0 at the bottom;
// NaN where it is not defined.
struct Samples {
    std::vector<double> values =
        std::vector<double>(PANEL_WIDTH * PANEL_HEIGHT, NaN);
    std::vector<quarn::index_t> sides =
        std::vector<quarn::index_t>(PANEL_WIDTH * PANEL_HEIGHT, 0);

    static quarn::Point2D point(int i, int j) {
        return quarn::Point2D{{(i + 0.5) / SCALE, (j + 0.5) / SCALE}};
    }
};

Samples sample_plain(const quarn::ComputationGrid2D& grid) {
    Samples samples;
    for (int j = 0; j < PANEL_HEIGHT; ++j) {
        for (int i = 0; i < PANEL_WIDTH; ++i) {
            if (const auto sample = quarn::evaluate_scalar_function(
                    grid, Samples::point(i, j))) {
                samples.values[i + PANEL_WIDTH * j] = sample->value;
            }
        }
    }
    return samples;
}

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

Samples sample_cut(const quarn::FaultCutGrid2D& grid) {
    const quarn::CutGridScalarFunction2D function{grid};
    Samples samples;
    for (int j = 0; j < PANEL_HEIGHT; ++j) {
        for (int i = 0; i < PANEL_WIDTH; ++i) {
            const auto point = Samples::point(i, j);
            samples.sides[i + PANEL_WIDTH * j] = grid.fault_side(point);
            if (const auto value = cut_value(grid, function, point)) {
                samples.values[i + PANEL_WIDTH * j] = *value;
            }
        }
    }
    return samples;
}

void draw_panel(PngImage& image,
                int top,
                const Samples& samples,
                bool split_by_side,
                const quarn::DataPointsManager2D& data) {
    const auto to_x = [](double i) { return MARGIN + i + 0.5; };
    const auto to_y = [&](double j) { return top + PANEL_HEIGHT - j - 0.5; };
    for (int j = 0; j < PANEL_HEIGHT; ++j) {
        for (int i = 0; i < PANEL_WIDTH; ++i) {
            const double value = samples.values[i + PANEL_WIDTH * j];
            image.set_pixel(MARGIN + i, top + PANEL_HEIGHT - 1 - j,
                            std::isnan(value)
                                ? BACKGROUND
                                : quarn::examples::viridis((value + 0.5) / 2.));
        }
    }
    // Contours of each side separately, so that no line joins the two sides
    // of the jump.
    for (quarn::index_t side = 0; side < (split_by_side ? 2u : 1u); ++side) {
        auto values = samples.values;
        if (split_by_side) {
            for (size_t k = 0; k < values.size(); ++k) {
                if (samples.sides[k] != side) {
                    values[k] = NaN;
                }
            }
        }
        for (const double isovalue : ISOVALUES) {
            const bool is_horizon = isovalue == 0. || isovalue == 1.;
            for (const auto& segment : quarn::examples::contour_segments(
                     values, PANEL_WIDTH, PANEL_HEIGHT, isovalue)) {
                image.draw_line(to_x(segment.from[0]), to_y(segment.from[1]),
                                to_x(segment.to[0]), to_y(segment.to[1]),
                                is_horizon ? 3. : 1.3,
                                is_horizon ? INK : WHITE);
            }
        }
    }
    // The fault trace: where the signed distance to the fault line is 0.
    const double dx = -FAULT_NORMAL.value(1);
    const double dy = FAULT_NORMAL.value(0);
    const double t_bottom = (0. - FAULT_POINT.value(1)) / dy;
    const double t_top = (NB_CELLS_Y - FAULT_POINT.value(1)) / dy;
    image.draw_line(to_x((FAULT_POINT.value(0) + t_bottom * dx) * SCALE - 0.5),
                    to_y((FAULT_POINT.value(1) + t_bottom * dy) * SCALE - 0.5),
                    to_x((FAULT_POINT.value(0) + t_top * dx) * SCALE - 0.5),
                    to_y((FAULT_POINT.value(1) + t_top * dy) * SCALE - 0.5), 2.,
                    FAULT_INK);
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto& point = data.data_point_position(p);
        const double x = to_x(point.value(0) * SCALE - 0.5);
        const double y = to_y(point.value(1) * SCALE - 0.5);
        image.fill_disc(x, y, 2.7, INK);
        image.fill_disc(
            x, y, 1.7,
            data.data_point_value(p) == 0. ? WHITE : Rgb{255, 200, 60});
    }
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

    PngImage image{PANEL_WIDTH + 2 * MARGIN, 2 * PANEL_HEIGHT + 3 * MARGIN,
                   BACKGROUND};
    draw_panel(image, MARGIN, sample_plain(plain_grid), false, data);
    draw_panel(image, 2 * MARGIN + PANEL_HEIGHT, sample_cut(cut_grid), true,
               data);
    image.save("faulted_horizons_2d.png");
    std::printf(
        "plain (top) and fault cut grid (bottom) written to "
        "faulted_horizons_2d.png\n");
    return 0;
}
