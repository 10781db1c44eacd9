# SPDX-License-Identifier: MIT
# Reads back with meshio the pieces of the VTK multiblock that
# brep_vtk_sample_writer writes, following the .vtm file. Run with the
# system interpreter.
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import meshio
import numpy as np

WRITER = sys.argv.pop(1)

CELL_TYPES = {
    "Corners": "vertex",
    "Lines": "line",
    "Surfaces": "triangle",
    "Blocks": "tetra",
}


class BRepMultiblockReadByMeshio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([WRITER, cls.dir.name], check=True)
        cls.root = ElementTree.parse(f"{cls.dir.name}/model.vtm").getroot()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def groups(self):
        return {
            group.get("name"): group.findall("DataSet")
            for group in self.root.find("vtkMultiBlockDataSet").findall("Block")
        }

    def test_one_piece_per_component(self):
        counts = {name: len(sets) for name, sets in self.groups().items()}
        self.assertEqual(counts, {"Corners": 12, "Lines": 20, "Surfaces": 11, "Blocks": 2})

    def test_every_piece_reads_with_its_cells(self):
        for name, datasets in self.groups().items():
            for dataset in datasets:
                mesh = meshio.read(f"{self.dir.name}/{dataset.get('file')}")
                self.assertEqual(mesh.cells[0].type, CELL_TYPES[name], dataset.get("file"))
                self.assertTrue(np.all(mesh.points >= 0) and np.all(mesh.points <= 2))

    def test_block_has_its_name_and_attribute(self):
        east = self.groups()["Blocks"][1]
        self.assertEqual(east.get("name"), "east")
        mesh = meshio.read(f"{self.dir.name}/{east.get('file')}")
        self.assertEqual(len(mesh.cells[0].data), 6)
        np.testing.assert_allclose(mesh.point_data["height"], mesh.points[:, 2])


if __name__ == "__main__":
    unittest.main()
