// SPDX-License-Identifier: MIT
// Computes a smooth scalar field on a 40 x 40 x 20 cell grid from points on
// two gently folded horizon surfaces (values 0 and 1), reports the solver's
// work and the misfit at the points, and saves the grid with its field to
// "scalar_field_3d.vtu" (open it in ParaView, contour at 0 and 1).
#include <cmath>
#include <cstdio>
#include <random>

#include <quarn/mesh/io/grid_vtk_output.hpp>
#include <quarn/numerics/scalar_function/computation_grid.hpp>
#include <quarn/numerics/scalar_function/data_points_manager.hpp>
#include <quarn/numerics/scalar_function/numerics_scalar_function_library.hpp>

#include "support/misfit.hpp"

namespace {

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

    quarn::examples::compute_and_report(grid, data, FIELD);

    quarn::save_grid_vtk(grid, "scalar_field_3d.vtu");
    std::printf("grid and field \"%s\" written to scalar_field_3d.vtu\n",
                FIELD);
    return 0;
}
