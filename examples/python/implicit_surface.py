# SPDX-License-Identifier: MIT
"""Computes an implicit scalar field between two folded horizons.

Data points sampled on two gently folded surfaces carry the values 0 and 1;
the scalar-function library fits a smooth field on a 3D grid through them.
The script prints what the solver did and the fit at the data points, and
saves the grid with its field to "implicit_surface.vtu" (open it in ParaView
and draw the iso-surfaces 0 and 1 to see the horizons again) and to the
native "implicit_surface.qn_lrgd3d".
"""
import array
import math
import random

import openquarn as oq
import quarn_numerics_py_scalar_function as sf


def horizon(x, y, depth):
    """A gently folded surface: z as a function of x and y."""
    return depth + 0.6 * math.sin(0.35 * x) * math.cos(0.25 * y) + 0.05 * x


def main():
    sf.NumericsScalarFunctionLibrary.initialize()

    cells = [24, 16, 12]
    grid = sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), cells, [0.5, 0.5, 0.5])
    print(grid)

    random.seed(3)
    data = sf.DataPointsManager3D()
    for value, depth in ((0.0, 2.0), (1.0, 4.0)):
        # One horizon in one call: x, y, z of each point in a row (a NumPy
        # array of shape (400, 3) would do as well), weights 1.
        positions = array.array("d")
        for _ in range(400):
            x = random.uniform(0.2, 11.8)
            y = random.uniform(0.2, 7.8)
            positions.extend((x, y, horizon(x, y, depth)))
        data.add_data_points(positions, array.array("d", [value] * 400))
    print(f"{data.nb_data_points()} data points, mean value "
          f"{data.data_points_mean_value():.3f}")

    minimization = sf.FDMCurvatureMinimization3D(grid, data)
    # The multilevel solve: the same field as the default method (leave
    # method out), many times faster once grids reach tens of thousands of
    # nodes. smoothing_strength=... would scale the curvature weight.
    minimization.compute_scalar_function("field", method="multilevel")
    summary = minimization.summary()
    print(f"{summary.method} on {summary.nb_levels} levels: "
          f"{summary.nb_variables} unknowns, {summary.nb_rows} rows, solved in "
          f"{summary.nb_iterations} iterations (estimated error "
          f"{summary.estimated_error:.1e}) in {summary.total_seconds:.2f} s")
    values = grid.grid_vertex_attribute("field")

    # The field interpolated at every data point in one call, read from the
    # point set's own coordinates without a copy, against the point's value
    # (NaN outside the active cells: none here).
    points = data.data_points()
    fitted, _ = sf.evaluate_scalar_function(grid, points.vertex_attribute_view("points"))
    misfits = [f - v for f, v in zip(fitted, points.vertex_attribute_view("quarn_implicit_value"))
               if not math.isnan(f)]
    rms = math.sqrt(sum(m * m for m in misfits) / len(misfits))
    print(f"field from {min(values):.3f} to {max(values):.3f}; "
          f"misfit at the data points: RMS {rms:.4f}, max {max(map(abs, misfits)):.4f}")

    oq.save_grid_vtk(grid, "implicit_surface.vtu")
    oq.save_light_regular_grid(grid, "implicit_surface.qn_lrgd3d")
    print("saved the grid with its field to implicit_surface.vtu (VTK) "
          "and implicit_surface.qn_lrgd3d (native)")


if __name__ == "__main__":
    main()
