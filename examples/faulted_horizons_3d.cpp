// SPDX-License-Identifier: MIT
// Two horizon surfaces offset by a curved fault that ends inside the grid:
// the fault is a triangulated surface, the grid a SurfaceFaultCutGrid. The
// throw fades to nothing at the fault's tip line, past which the field is
// continuous. Saves the grid with its field to "faulted_horizons_3d.vtu" and
// the fault to "faulted_horizons_3d_fault.vtp" (open both in ParaView), and
// draws a vertical section across the fault and a map view between the
// horizons, where the fault ends, into "faulted_horizons_3d.png".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <quarn/mesh/builder/triangulated_surface_builder.hpp>
#include <quarn/mesh/io/grid_vtk_output.hpp>
#include <quarn/mesh/io/triangulated_surface_output.hpp>
#include <quarn/numerics/scalar_function/cut_grid_fdm_curvature_minimization.hpp>
#include <quarn/numerics/scalar_function/cut_grid_scalar_function.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>
#include <quarn/numerics/scalar_function/surface_fault_cut_grid.hpp>

#include "support/field_raster.hpp"
#include "support/figure.hpp"
#include "support/misfit.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = 3.14159265358979323846;
constexpr quarn::index_t NB_CELLS_XY = 40;
constexpr quarn::index_t NB_CELLS_Z = 20;
constexpr quarn::index_t POINTS_PER_HORIZON = 1500;
constexpr const char* FIELD = "scalar_field";

// The fault: x = fault_x(z), a surface curving with depth, from below the
// grid to above it, and along y from before the grid to its tip
// line at y = TIP_Y. The block on its right (+x, where the triangles'
// normals point) is thrown down by up to THROW, fading to 0 at the tip.
constexpr double TIP_Y = 27.;
constexpr double THROW = 3.;
double fault_x(double z) {
    return 17. + 0.4 * z + 0.012 * (z - 20.) * (z - 20.);
}
double throw_at(double y) {
    const auto t = std::clamp((TIP_Y - y) / TIP_Y, 0., 1.);
    return THROW * std::sqrt(t);
}
bool is_thrown(double x, double y, double z) {
    return x > fault_x(z) && y < TIP_Y;
}

// Height of the two horizons before faulting: gentle folds, 7 cells apart.
double horizon(int id, double x, double y) {
    const double fold =
        std::sin(2. * PI * x / 50. + 0.5) * std::cos(2. * PI * y / 60. - 0.2);
    return (id == 0 ? 6. : 13.) + 1.5 * fold;
}

quarn::FaultMeshData<3> curved_fault(quarn::TriangulatedSurface3D& mesh) {
    constexpr quarn::index_t NB_ALONG = 14;
    constexpr quarn::index_t NB_DOWN = 12;
    auto builder = quarn::TriangulatedSurfaceBuilder<3>::create(mesh);
    for (quarn::index_t j = 0; j <= NB_DOWN; ++j) {
        const double z = -1. + (NB_CELLS_Z + 2.) * j / NB_DOWN;
        for (quarn::index_t i = 0; i <= NB_ALONG; ++i) {
            const double y = -1. + (TIP_Y + 1.) * i / NB_ALONG;
            builder->create_point(quarn::Point3D{{fault_x(z), y, z}});
        }
    }
    // Along y then up z: (0, 1, 0) x (0, 0, 1) points to +x.
    const auto id = [](quarn::index_t i, quarn::index_t j) {
        return j * (NB_ALONG + 1) + i;
    };
    for (quarn::index_t j = 0; j < NB_DOWN; ++j) {
        for (quarn::index_t i = 0; i < NB_ALONG; ++i) {
            builder->create_triangle(
                {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            builder->create_triangle(
                {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    return quarn::fault_mesh_data(mesh);
}

// The field at a point, in the duplicate of its cell that holds it.
std::optional<double> cut_value(const quarn::SurfaceFaultCutGrid3D& grid,
                                const quarn::CutGridScalarFunction3D& function,
                                const quarn::Point3D& point) {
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

// The two panels: a vertical section y = SECTION_Y across the fault, and a
// map view at z = MAP_Z, where the fault trace ends at the tip.
constexpr int SCALE = 12;
constexpr double SECTION_Y = 10.;
constexpr double MAP_Z = 9.;
constexpr double NEAR_SECTION = 0.5;
constexpr quarn::examples::Rgb FAULT_INK{200, 40, 40};

quarn::examples::FigureSpec figure_spec(
    const quarn::SurfaceFaultCutGrid3D& grid,
    const quarn::FDMCurvatureMinimizationSummary& summary) {
    char title[200];
    std::snprintf(title, sizeof title,
                  "Horizons offset by a curved fault ending at y = %g, %u x "
                  "%u x %u grid, %u cut cells, %s",
                  TIP_Y, NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z,
                  grid.nb_cut_cells(),
                  quarn::examples::describe_solve(summary).c_str());
    quarn::examples::PanelSpec section;
    section.width = NB_CELLS_XY * SCALE;
    section.height = NB_CELLS_Z * SCALE;
    section.x_range = {0., NB_CELLS_XY};
    section.y_range = {0., NB_CELLS_Z};
    char section_title[80];
    std::snprintf(section_title, sizeof section_title,
                  "Vertical section y = %g: throw %.1f kept", SECTION_Y,
                  throw_at(SECTION_Y));
    section.title = section_title;
    section.x_name = "x";
    section.y_name = "z";
    quarn::examples::PanelSpec map;
    map.width = NB_CELLS_XY * SCALE;
    map.height = NB_CELLS_XY * SCALE;
    map.x_range = {0., NB_CELLS_XY};
    map.y_range = {0., NB_CELLS_XY};
    char map_title[80];
    std::snprintf(map_title, sizeof map_title,
                  "Map view z = %g: no jump past the tip", MAP_Z);
    map.title = map_title;
    map.x_name = "x";
    map.y_name = "y";
    auto legend = quarn::examples::horizon_legend(" within half a cell");
    legend.push_back(
        {quarn::examples::LegendEntry::Kind::line, FAULT_INK, "fault", 2.});
    return {title, legend, {section, map}, false, "field"};
}

void draw_pictures(const quarn::SurfaceFaultCutGrid3D& grid,
                   const quarn::DataPointsManager3D& data,
                   const quarn::FDMCurvatureMinimizationSummary& summary) {
    const quarn::CutGridScalarFunction3D function{grid};
    quarn::examples::Figure figure{figure_spec(grid, summary)};
    auto& image = figure.image();
    const auto lines = quarn::examples::horizon_contour_lines(
        {-0.5, -0.25, 0., 0.25, 0.5, 0.75, 1., 1.25, 1.5});
    // Panel 0: (x, z) at y = SECTION_Y; panel 1: (x, y) at z = MAP_Z.
    const auto point_of = [](std::size_t panel, double u, double v) {
        return panel == 0 ? quarn::Point3D{{u, SECTION_Y, v}}
                          : quarn::Point3D{{u, v, MAP_Z}};
    };
    std::array<quarn::examples::FieldRaster, 2> rasters;
    std::array<quarn::examples::FieldRaster, 2> sides;
    for (std::size_t panel = 0; panel < 2; ++panel) {
        const auto& area = figure.plot_area(panel);
        rasters[panel] =
            quarn::examples::sample_field(area, [&](double u, double v) {
                return cut_value(grid, function, point_of(panel, u, v))
                    .value_or(NaN);
            });
        sides[panel] =
            quarn::examples::sample_field(area, [&](double u, double v) {
                const auto point = point_of(panel, u, v);
                return is_thrown(point.value(0), point.value(1), point.value(2))
                           ? 1.
                           : 0.;
            });
    }
    auto range = quarn::examples::value_range(rasters[0]);
    const auto map_range = quarn::examples::value_range(rasters[1]);
    const quarn::examples::ColourScale scale{std::min(range[0], map_range[0]),
                                             std::max(range[1], map_range[1])};
    for (std::size_t panel = 0; panel < 2; ++panel) {
        const auto& area = figure.plot_area(panel);
        quarn::examples::draw_field(image, area, rasters[panel], scale);
        // Contours of each side apart, so that no line joins the two sides
        // of the jump.
        for (int side = 0; side < 2; ++side) {
            auto on_side = rasters[panel];
            for (std::size_t k = 0; k < on_side.values.size(); ++k) {
                if (sides[panel].values[k] != side) {
                    on_side.values[k] = NaN;
                }
            }
            quarn::examples::draw_contours(image, area, on_side, lines);
        }
    }
    // The fault's trace: a curve in the section, a line ending at the tip
    // on the map.
    const auto& section_area = figure.plot_area(0);
    for (quarn::index_t step = 0; step < NB_CELLS_Z * 4; ++step) {
        const double z0 = step * 0.25;
        const double z1 = z0 + 0.25;
        image.draw_line(section_area.pixel_x(fault_x(z0)),
                        section_area.pixel_y(z0),
                        section_area.pixel_x(fault_x(z1)),
                        section_area.pixel_y(z1), 2., FAULT_INK);
    }
    const auto& map_area = figure.plot_area(1);
    image.draw_line(map_area.pixel_x(fault_x(MAP_Z)), map_area.pixel_y(0.),
                    map_area.pixel_x(fault_x(MAP_Z)), map_area.pixel_y(TIP_Y),
                    2., FAULT_INK);
    for (quarn::index_t p = 0; p < data.nb_data_points(); ++p) {
        const auto& point = data.data_point_position(p);
        const auto colour =
            quarn::examples::horizon_point_colour(data.data_point_value(p));
        if (std::fabs(point.value(1) - SECTION_Y) <= NEAR_SECTION) {
            quarn::examples::draw_point(
                image, section_area.pixel_x(point.value(0)),
                section_area.pixel_y(point.value(2)), colour, 2.7);
        }
        if (std::fabs(point.value(2) - MAP_Z) <= NEAR_SECTION) {
            quarn::examples::draw_point(image, map_area.pixel_x(point.value(0)),
                                        map_area.pixel_y(point.value(1)),
                                        colour, 2.7);
        }
    }
    figure.draw_axes();
    figure.draw_colour_bar(scale, lines);
    figure.save("faulted_horizons_3d.png");
}

}  // namespace

int main() {
    quarn::NumericsScalarFunctionLibrary::initialize();
    auto fault_mesh = quarn::TriangulatedSurface3D::create();
    const auto fault = curved_fault(*fault_mesh);
    quarn::SurfaceFaultCutGrid3D grid{quarn::Point3D{{0., 0., 0.}},
                                      {NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z},
                                      {1., 1., 1.},
                                      {fault}};

    // Points on both horizons, each on the block where it lies: the right
    // block's horizons sit lower by the throw at their y.
    quarn::DataPointsManager3D data;
    std::mt19937 engine{20261213};
    std::uniform_real_distribution<double> along{0., NB_CELLS_XY};
    std::normal_distribution<double> noise{0., 0.05};
    for (int id = 0; id < 2; ++id) {
        for (quarn::index_t p = 0; p < POINTS_PER_HORIZON; ++p) {
            const double x = along(engine);
            const double y = along(engine);
            const double z = horizon(id, x, y) + noise(engine);
            if (!is_thrown(x, y, z)) {
                data.add_data_point(quarn::Point3D{{x, y, z}}, id, 1.);
            }
            const double thrown = z - throw_at(y);
            if (is_thrown(x, y, thrown)) {
                data.add_data_point(quarn::Point3D{{x, y, thrown}}, id, 1.);
            }
        }
    }
    std::printf(
        "grid of %u x %u x %u cells cut by a curved fault of %u triangles "
        "ending at y = %g: %u cut cells, %u ghost nodes; %u data points on "
        "two horizons thrown down by up to %g right of the fault\n",
        NB_CELLS_XY, NB_CELLS_XY, NB_CELLS_Z,
        static_cast<quarn::index_t>(fault.elements.size()), TIP_Y,
        grid.nb_cut_cells(), grid.nb_ghost_nodes(), data.nb_data_points(),
        THROW);

    quarn::CutGridFDMCurvatureMinimization3D minimization{grid, data};
    minimization.compute_scalar_function(FIELD);
    std::printf("%s\n", minimization.summary().brief_report().c_str());

    const quarn::CutGridScalarFunction3D function{grid};
    // The jump of the field across the fault, at the map view's level,
    // where the fault is thrown and past its tip, a twentieth of a cell
    // either side (the triangles' chords lie up to a hundredth of a cell off
    // the curve).
    for (const double y : {5., 15., 25., 32.}) {
        const double z = MAP_Z;
        const double x = fault_x(z);
        const auto left =
            cut_value(grid, function, quarn::Point3D{{x - 0.05, y, z}});
        const auto right =
            cut_value(grid, function, quarn::Point3D{{x + 0.05, y, z}});
        if (left && right) {
            std::printf(
                "y = %4.1f: field %.3f left of the fault, %.3f right "
                "of it (throw %.2f)\n",
                y, *left, *right, throw_at(y));
        }
    }

    quarn::save_grid_vtk(grid, "faulted_horizons_3d.vtu");
    quarn::save_triangulated_surface(*fault_mesh,
                                     "faulted_horizons_3d_fault.vtp");
    std::printf(
        "grid and field \"%s\" written to faulted_horizons_3d.vtu (each "
        "vertex's value on its own side), the fault to "
        "faulted_horizons_3d_fault.vtp\n",
        FIELD);
    draw_pictures(grid, data, minimization.summary());
    std::printf(
        "vertical section y = %g and map view z = %g written to "
        "faulted_horizons_3d.png\n",
        SECTION_Y, MAP_Z);
    return 0;
}
