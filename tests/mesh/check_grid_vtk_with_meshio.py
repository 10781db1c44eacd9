# SPDX-License-Identifier: MIT
# Reads back with meshio the grids that grid_vtk_sample_writer writes, and
# checks the points, the cell node order and every exported attribute. Run
# with the system interpreter: check_grid_vtk_with_meshio.py <writer>
import subprocess
import sys
import tempfile
import unittest

import meshio
import numpy as np

WRITER = sys.argv.pop(1)

# Sample grids of grid_vtk_sample_writer.cpp: origin, cells, cell lengths.
GRIDS = {
    2: ((1.0, -2.0), (3, 2), (0.5, 2.0)),
    3: ((1.0, -2.0, 0.5), (2, 3, 4), (0.5, 2.0, 1.5)),
}
# Corner offsets of a quad and a hexahedron in VTK node order.
VTK_CORNERS = {
    2: [(0, 0), (1, 0), (1, 1), (0, 1)],
    3: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
        (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)],
}


def lattice(shape):
    """Index tuples below shape, x fastest."""
    return [tuple(reversed(t)) for t in np.ndindex(*reversed(shape))]


class GridVtkFilesReadByMeshio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([WRITER, cls.dir.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def read(self, dimension):
        return meshio.read(f"{self.dir.name}/grid_vtk_output_{dimension}d.vtu")

    def check_grid(self, dimension):
        origin, nb_cells, lengths = GRIDS[dimension]
        mesh = self.read(dimension)
        nb_vertices = [n + 1 for n in nb_cells]
        vertices = lattice(nb_vertices)
        expected_points = np.zeros((len(vertices), 3))
        for v, indices in enumerate(vertices):
            for axis in range(dimension):
                expected_points[v, axis] = (
                    origin[axis] + indices[axis] * lengths[axis])
        np.testing.assert_allclose(mesh.points, expected_points, atol=1e-14)

        cell_type = "quad" if dimension == 2 else "hexahedron"
        self.assertEqual(len(mesh.cells), 1)
        self.assertEqual(mesh.cells[0].type, cell_type)
        connectivity = mesh.cells[0].data
        cells = lattice(nb_cells)
        self.assertEqual(connectivity.shape, (len(cells), 2 ** dimension))
        for c, cell in enumerate(cells):
            for local, offset in enumerate(VTK_CORNERS[dimension]):
                corner = [cell[a] + offset[a] for a in range(dimension)]
                self.assertEqual(vertices[connectivity[c, local]],
                                 tuple(corner))

        points = mesh.point_data
        self.assertEqual(
            sorted(points),
            sorted(["height", 'a<b & "c"', "vertex_id", "negative_id",
                    "even"]))
        height = sum((a + 1) * expected_points[:, a]
                     for a in range(dimension))
        np.testing.assert_allclose(points["height"], height, atol=1e-13)
        np.testing.assert_array_equal(points['a<b & "c"'], points["height"])
        ids = np.arange(len(vertices))
        np.testing.assert_array_equal(points["vertex_id"], ids)
        self.assertEqual(points["vertex_id"].dtype, np.uint32)
        np.testing.assert_array_equal(points["negative_id"], -ids)
        self.assertEqual(points["negative_id"].dtype, np.int32)
        np.testing.assert_array_equal(points["even"], ids % 2 == 0)

        cell_data = {name: values[0] for name, values in mesh.cell_data.items()}
        self.assertEqual(sorted(cell_data), ["cell_id", "center_x", "odd"])
        cell_ids = np.arange(len(cells))
        np.testing.assert_array_equal(cell_data["cell_id"], cell_ids)
        np.testing.assert_array_equal(cell_data["odd"], cell_ids % 2 == 1)
        centers = expected_points[connectivity, 0].mean(axis=1)
        np.testing.assert_allclose(cell_data["center_x"], centers, atol=1e-14)

    def test_quads_2d(self):
        self.check_grid(2)

    def test_hexahedra_3d(self):
        self.check_grid(3)

    def test_hexahedra_have_positive_volume(self):
        # The VTK node order of a hexahedron puts the top face above the
        # bottom one, both counterclockwise: the scalar triple product of the
        # edges from node 0 to nodes 1, 3 and 4 is then positive.
        mesh = self.read(3)
        for nodes in mesh.cells[0].data:
            p = mesh.points[nodes]
            volume = np.dot(np.cross(p[1] - p[0], p[3] - p[0]), p[4] - p[0])
            self.assertAlmostEqual(volume, 0.5 * 2.0 * 1.5)


if __name__ == "__main__":
    unittest.main()
