# SPDX-License-Identifier: MIT
# Reads back with meshio the VTK files that vtk_sample_writer writes, and
# checks their points, cells and data; meshio reads no PolyData, so the
# .vtp files are checked as XML. Run with the system interpreter.
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import meshio
import numpy as np

WRITER = sys.argv.pop(1)


class VtkFilesReadByMeshio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([WRITER, cls.dir.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def read(self, name):
        return meshio.read(f"{self.dir.name}/{name}")

    def test_point_set(self):
        mesh = self.read("points.vtu")
        np.testing.assert_allclose(mesh.points, [[0, 0, 0], [1, 2, 0], [2, 4, 0]])
        np.testing.assert_allclose(mesh.point_data["weight"], [0, 0.5, 1])
        self.assertNotIn("points", mesh.point_data)

    def test_edged_curve(self):
        mesh = self.read("curve.vtu")
        self.assertEqual(mesh.cells[0].type, "line")
        np.testing.assert_array_equal(mesh.cells[0].data, [[0, 1], [1, 2]])
        np.testing.assert_allclose(mesh.cell_data["length"][0], [0, 1])

    def test_triangulated_surface(self):
        mesh = self.read("surface.vtu")
        self.assertEqual(mesh.cells[0].type, "triangle")
        self.assertEqual(len(mesh.cells[0].data), 8)
        np.testing.assert_array_equal(mesh.cells[0].data[1], [0, 4, 3])
        np.testing.assert_array_equal(mesh.cell_data["id"][0], np.arange(8) * 3)
        np.testing.assert_allclose(mesh.point_data["position"], mesh.points)

    def test_hybrid_solid(self):
        mesh = self.read("solid.vtu")
        types = [block.type for block in mesh.cells]
        self.assertEqual(types, ["hexahedron", "pyramid", "tetra", "wedge"])
        points = mesh.points
        # VTK's wedge turns its first triangle away from the second one.
        wedge = mesh.cells[3].data[0]
        bottom = points[wedge[:3]]
        normal = np.cross(bottom[1] - bottom[0], bottom[2] - bottom[0])
        # meshio turns VTK's wedge back into the order of the other codes:
        # the first triangle's normal points to the second one, as ours.
        np.testing.assert_array_equal(wedge, [1, 10, 3, 5, 11, 7])
        self.assertGreater(np.dot(normal, points[wedge[3]] - bottom[0]), 0)
        # VTK's tetrahedron: the first triangle's normal points to the last.
        tetra = points[mesh.cells[2].data[0]]
        normal = np.cross(tetra[1] - tetra[0], tetra[2] - tetra[0])
        self.assertGreater(np.dot(normal, tetra[3] - tetra[0]), 0)
        volumes = np.concatenate(mesh.cell_data["volume"])
        np.testing.assert_allclose(volumes, [1, 1 / 3, 1 / 6, 0.5])

    def test_poly_data_files(self):
        expected = {
            "points.vtp": ("NumberOfVerts", "3", "3"),
            "curve.vtp": ("NumberOfLines", "2", "3"),
            "surface.vtp": ("NumberOfPolys", "8", "9"),
        }
        for name, (count, cells, points) in expected.items():
            root = ElementTree.parse(f"{self.dir.name}/{name}").getroot()
            self.assertEqual(root.get("type"), "PolyData")
            piece = root.find("PolyData/Piece")
            self.assertEqual(piece.get(count), cells, name)
            self.assertEqual(piece.get("NumberOfPoints"), points, name)
        root = ElementTree.parse(f"{self.dir.name}/surface.vtp").getroot()
        polys = root.find("PolyData/Piece/Polys")
        offsets = polys.find("DataArray[@Name='offsets']").text.split()
        self.assertEqual(offsets, [str(3 * (k + 1)) for k in range(8)])


if __name__ == "__main__":
    unittest.main()
