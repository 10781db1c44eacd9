// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a 40 x 40 x 20 cell grid from points on
// two gently folded horizon surfaces (values 0 and 1), reports the solver's
// work and the misfit at the points, saves the grid with its field to
// "scalar_field_3d.vtu" (open it in ParaView, contour at 0 and 1) and draws
// three orthogonal sections through it, with their contours and the data
// points near each, into "scalar_field_3d.png".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <quarn/mesh/io/grid_vtk_output.hpp>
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
constexpr quarn::index_t NB_CELLS_XY = 40;
constexpr quarn::index_t NB_CELLS_Z = 20;
constexpr quarn::index_t POINTS_PER_HORIZON = 1500;
constexpr double POSITION_NOISE = 0.1;
constexpr const char* FIELD = "scalar_field";

// Height of the two horizons, in cell lengths (unit cells, as in the 2D
// example): a dome-and-basin fold with a ripple along a diagonal.
double horizon(int id, double x, double y) {
    const double fold =
        std::sin(2. * PI * x / 45. + 0.3) * std::cos(2. * PI * y / 55. - 0.4);
    const double ripple = std::sin(2. * PI * (x + y) / 25.);
    if (id == 0) {
        return 6. + 2. * fold + 0.5 * ripple;
    }
    return 13.5 + 1.6 * fold + 0.3 * ripple;
}

// Picture: three sections side by side, 8 pixels per cell; the data points
// within NEAR_SECTION of a section's plane are drawn on it.
constexpr int SCALE = 8;
constexpr double NEAR_SECTION = 0.5;
constexpr std::array<const char*, 3> AXIS_NAMES{{"x", "y", "z"}};
constexpr std::array<quarn::index_t, 3> NB_CELLS{
    {NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z}};

// A plane normal to one axis; the picture's axes are the two others, in
// order. The horizontal section goes through the lower horizon, where it
// cuts the folds, rather than through the middle, where the field is flat.
struct Section {
    int normal_axis;
    double position;
    const char* note;

    std::array<int, 2> plot_axes() const {
        return {normal_axis == 0 ? 1 : 0, normal_axis == 2 ? 1 : 2};
    }
    quarn::Point3D point(double u, double v) const {
        std::array<double, 3> coordinates{};
        coordinates[normal_axis] = position;
        coordinates[plot_axes()[0]] = u;
        coordinates[plot_axes()[1]] = v;
        return quarn::Point3D{coordinates};
    }
};
const std::array<Section, 3> SECTIONS{{{0, NB_CELLS_XY / 2., ""},
                                       {1, NB_CELLS_XY / 2., ""},
                                       {2, 6., ", lower horizon"}}};

quarn::examples::FigureSpec figure_spec(
    const quarn::FDMCurvatureMinimizationSummary& summary) {
    char title[160];
    std::snprintf(title, sizeof title,
                  "Scalar field from two horizon surfaces, %u x %u x %u "
                  "grid, %s",
                  NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z,
                  quarn::examples::describe_solve(summary).c_str());
    quarn::examples::FigureSpec spec;
    spec.title = title;
    spec.legend = quarn::examples::horizon_legend(" within half a cell");
    for (const auto& section : SECTIONS) {
        const auto axes = section.plot_axes();
        quarn::examples::PanelSpec panel;
        panel.width = static_cast<int>(NB_CELLS[axes[0]]) * SCALE;
        panel.height = static_cast<int>(NB_CELLS[axes[1]]) * SCALE;
        panel.x_range = {0., static_cast<double>(NB_CELLS[axes[0]])};
        panel.y_range = {0., static_cast<double>(NB_CELLS[axes[1]])};
        char panel_title[80];
        std::snprintf(panel_title, sizeof panel_title, "Section %s = %g%s",
                      AXIS_NAMES[section.normal_axis], section.position,
                      section.note);
        panel.title = panel_title;
        panel.x_name = AXIS_NAMES[axes[0]];
        panel.y_name = AXIS_NAMES[axes[1]];
        spec.panels.push_back(panel);
    }
    spec.colour_bar_name = "field";
    return spec;
}

void draw_sections(const quarn::ComputationGrid3D& grid,
                   const quarn::DataPointsManager3D& data,
                   const quarn::FDMCurvatureMinimizationSummary& summary) {
    const auto field =
        grid.grid_vertex_attribute_manager().find_attribute<double>(FIELD);
    quarn::examples::ColourScale scale{field->value(0), field->value(0)};
    for (quarn::index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
        scale.min = std::min(scale.min, field->value(v));
        scale.max = std::max(scale.max, field->value(v));
    }
    const auto lines =
        quarn::examples::horizon_contour_lines({0., 0.25, 0.5, 0.75, 1.});
    quarn::examples::Figure figure{figure_spec(summary)};
    auto& image = figure.image();
    for (std::size_t s = 0; s < SECTIONS.size(); ++s) {
        const auto& section = SECTIONS[s];
        const auto& area = figure.plot_area(s);
        const auto raster =
            quarn::examples::sample_field(area, [&](double u, double v) {
                const auto sample =
                    quarn::evaluate_scalar_function(grid, section.point(u, v));
                return sample ? sample->value : NaN;
            });
        quarn::examples::draw_field(image, area, raster, scale);
        quarn::examples::draw_contours(image, area, raster, lines);
        const auto axes = section.plot_axes();
        for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
            const auto& point = data.data_point_position(p);
            if (std::fabs(point.value(section.normal_axis) - section.position) >
                NEAR_SECTION) {
                continue;
            }
            quarn::examples::draw_point(
                image, area.pixel_x(point.value(axes[0])),
                area.pixel_y(point.value(axes[1])),
                quarn::examples::horizon_point_colour(data.data_point_value(p)),
                2.7);
        }
    }
    figure.draw_axes();
    figure.draw_colour_bar(scale, lines);
    figure.save("scalar_field_3d.png");
}

}  // namespace

int main() {
    quarn::NumericsScalarFunctionLibrary::initialize();

    quarn::ComputationGrid3D grid{quarn::Point3D{{0., 0., 0.}},
                                  {NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z},
                                  {1., 1., 1.}};
    quarn::DataPointsManager3D data;
    std::mt19937 engine{20261212};
    std::uniform_real_distribution<double> along{0., NB_CELLS_XY};
    std::normal_distribution<double> noise{0., POSITION_NOISE};
    for (int id = 0; id < 2; ++id) {
        for (quarn::index_t p = 0; p < POINTS_PER_HORIZON; ++p) {
            const double x = along(engine);
            const double y = along(engine);
            data.add_data_point(
                quarn::Point3D{{x, y, horizon(id, x, y) + noise(engine)}}, id,
                1.);
        }
    }
    std::printf("grid of %u x %u x %u cells, %u data points on two horizons\n",
                NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z, data.nb_data_points());

    const auto summary = quarn::examples::compute_and_report(grid, data, FIELD);

    quarn::save_grid_vtk(grid, "scalar_field_3d.vtu");
    std::printf("grid and field \"%s\" written to scalar_field_3d.vtu\n",
                FIELD);
    draw_sections(grid, data, summary);
    std::printf(
        "sections x = %g, y = %g and z = %g written to scalar_field_3d.png\n",
        SECTIONS[0].position, SECTIONS[1].position, SECTIONS[2].position);
    return 0;
}
