"""Computes an implicit scalar field between two folded horizons.

Data points sampled on two gently folded surfaces carry the values 0 and 1;
the scalar-function library fits a smooth field on a 3D grid through them.
The script prints the solver's fit at the data points and saves the grid
with its field to "implicit_surface.vtu" (open it in ParaView and draw the
iso-surfaces 0 and 1 to see the horizons again) and to the native
"implicit_surface.qn_lrgd3d".
"""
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
        for _ in range(400):
            x = random.uniform(0.2, 11.8)
            y = random.uniform(0.2, 7.8)
            data.add_data_point(oq.Point3D([x, y, horizon(x, y, depth)]), value, 1.0)
    print(f"{data.nb_data_points()} data points, mean value "
          f"{data.data_points_mean_value():.3f}")

    minimization = sf.FDMCurvatureMinimization3D(grid, data)
    minimization.compute_scalar_function("field")
    values = grid.grid_vertex_attribute("field")

    # Trilinear interpolation of the field at every data point.
    def interpolate(point):
        cell = grid.cells(point)[0]
        local = [(point[a] / 0.5) - cell[a] for a in range(3)]
        total = 0.0
        for corner in range(8):
            vertex = [cell[a] + ((corner >> a) & 1) for a in range(3)]
            weight = 1.0
            for a in range(3):
                weight *= local[a] if (corner >> a) & 1 else 1.0 - local[a]
            total += weight * values[grid.vertex_index(vertex)]
        return total

    misfits = [interpolate(data.data_point_position(p)) - data.data_point_value(p)
               for p in range(data.nb_data_points())]
    rms = math.sqrt(sum(m * m for m in misfits) / len(misfits))
    print(f"field from {min(values):.3f} to {max(values):.3f}; "
          f"misfit at the data points: RMS {rms:.4f}, max {max(map(abs, misfits)):.4f}")

    oq.save_grid_vtk(grid, "implicit_surface.vtu")
    oq.save_light_regular_grid(grid, "implicit_surface.qn_lrgd3d")
    print("saved the grid with its field to implicit_surface.vtu (VTK) "
          "and implicit_surface.qn_lrgd3d (native)")


if __name__ == "__main__":
    main()
