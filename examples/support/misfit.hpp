// How well a computed field honours its data points: the field interpolated
// multilinearly at each point, compared with the point's value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <absl/strings/string_view.h>

#include <quarn/basic/attribute_manager.hpp>
#include <quarn/mesh/grid.hpp>
#include <quarn/mesh/grid_shape_functions.hpp>
#include <quarn/numerics/scalar_function/data_constraints_manager.hpp>
#include <quarn/numerics/scalar_function/internal/fdm_curvature_minimization_front_end.hpp>

namespace quarn {
namespace examples {

struct Misfit {
    double rms{0.};
    double max{0.};
    index_t nb_points{0};
};

/// Multilinear interpolation of a double grid-vertex attribute at a point of
/// the grid (NaN outside).
template <index_t dimension>
double interpolate(const Grid<dimension>& grid,
                   const ReadOnlyAttribute<double>& values,
                   const Point<dimension>& point) {
    const auto cells = grid.cells(point);
    if (cells.empty()) {
        return std::nan("");
    }
    const auto local = grid.grid_coordinate_system().coordinates(point);
    double value{0.};
    for (local_index_t corner = 0; corner < grid.nb_cell_vertices(); ++corner) {
        value += shape_function_value<dimension>(cells.front(), corner, local) *
                 values.value(grid.cell_vertex_index(cells.front(), corner));
    }
    return value;
}

/// RMS and largest |field - value| over the data points inside the grid.
template <index_t dimension>
Misfit data_misfit(const Grid<dimension>& grid,
                   absl::string_view field_name,
                   const DataConstraintsManager<dimension>& data) {
    const auto field =
        grid.grid_vertex_attribute_manager().template find_attribute<double>(
            field_name);
    Misfit misfit;
    double sum{0.};
    for (index_t p = 0; p < data.nb_data_points(); ++p) {
        const double error =
            interpolate(grid, *field, data.data_point_position(p)) -
            data.data_point_value(p);
        if (std::isnan(error)) {
            continue;
        }
        sum += error * error;
        misfit.max = std::max(misfit.max, std::fabs(error));
        ++misfit.nb_points;
    }
    misfit.rms = misfit.nb_points > 0 ? std::sqrt(sum / misfit.nb_points) : 0.;
    return misfit;
}

/// Computes the field into the grid-vertex attribute of that name and
/// prints the solver's figures and the misfit at the data points.
template <index_t dimension>
void compute_and_report(ComputationGrid<dimension>& grid,
                        const DataConstraintsManager<dimension>& data,
                        const char* field) {
    // The front end's implementation, for its statistics.
    typename FDMCurvatureMinimization<dimension>::Impl minimization{grid, data};
    minimization.compute_scalar_function(field);
    const auto& statistics = minimization.statistics();
    std::printf(
        "%u unknowns, %u rows: assembly %.3f s, solve %.3f s in %u "
        "iterations\n",
        grid.nb_value_nodes(), statistics.nb_rows, statistics.assembly_seconds,
        statistics.solve_seconds, statistics.nb_iterations);
    const auto misfit = data_misfit(grid, field, data);
    std::printf("misfit at the %u data points: RMS %.2e, max %.2e\n",
                misfit.nb_points, misfit.rms, misfit.max);
}

}  // namespace examples
}  // namespace quarn
