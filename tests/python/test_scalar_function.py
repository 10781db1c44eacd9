"""Tests of the scalar-function module."""
import gc
import math
import os
import shutil
import subprocess
import tempfile
import unittest

import openquarn as oq
import quarn_numerics_py_scalar_function as sf


def layered_points(manager):
    """Two layers of 2D data points: value 0 at height 1.2, 1 at 2.8."""
    for i in range(5):
        for j in range(5):
            for height, value in ((1.2, 0.0), (2.8, 1.0)):
                manager.add_data_point(oq.Point2D([0.5 + i + 0.1 * j, height]),
                                       value, 1.0)


class ModuleTest(unittest.TestCase):
    def test_docstring_and_classes(self):
        self.assertEqual(sf.__doc__,
                         "Quarn-Numerics Python binding for scalar_function")
        for name in ("NumericsScalarFunctionLibrary", "ComputationGrid2D",
                     "ComputationGrid3D", "DataConstraintsManager2D",
                     "DataConstraintsManager3D", "DataPointsManager2D",
                     "DataPointsManager3D", "FDMCurvatureMinimization2D",
                     "FDMCurvatureMinimization3D"):
            self.assertTrue(hasattr(sf, name), name)

    def test_classes_without_constructor(self):
        for cls in (sf.NumericsScalarFunctionLibrary,
                    sf.DataConstraintsManager2D, sf.DataConstraintsManager3D):
            with self.assertRaises(TypeError):
                cls()

    def test_initialize_is_repeatable(self):
        sf.NumericsScalarFunctionLibrary.initialize()
        sf.NumericsScalarFunctionLibrary.initialize()

    def test_hierarchy(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [10, 10], [1.0, 1.0])
        self.assertIsInstance(grid, oq.LightRegularGrid2D)
        self.assertEqual(grid.nb_grid_vertices(), 121)
        self.assertIsInstance(sf.DataPointsManager3D(),
                              sf.DataConstraintsManager3D)

    @unittest.skipUnless(shutil.which("python3.11") or os.path.exists("/usr/bin/python3"),
                         "no other Python interpreter")
    def test_import_fails_under_another_python(self):
        other = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3.11"
        result = subprocess.run(
            [other, "-c", "import quarn_numerics_py_scalar_function"],
            env={"PYTHONPATH": os.environ.get("PYTHONPATH", "")},
            capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Error", result.stderr)


class ArgumentTest(unittest.TestCase):
    def test_wrong_arguments_raise_type_error(self):
        with self.assertRaises(TypeError):
            sf.ComputationGrid2D(oq.Point2D([0, 0]), [10, 10, 10], [1.0, 1.0])
        with self.assertRaises(TypeError):
            sf.ComputationGrid3D(oq.Point2D([0, 0]), [1, 1, 1], [1.0, 1.0, 1.0])
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        with self.assertRaises(TypeError):
            sf.FDMCurvatureMinimization2D(grid, sf.DataPointsManager3D())
        manager = sf.DataPointsManager2D()
        with self.assertRaises(TypeError):
            manager.data_point_value(-1)

    def test_indices_beyond_the_points_raise_index_error(self):
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([1, 1]), 1.0, 2.0)
        for call in (lambda: manager.data_point_value(1),
                     lambda: manager.data_point_weight(5),
                     lambda: manager.data_point_position(1),
                     lambda: manager.remove_data_point(1),
                     lambda: manager.change_data_point_value(1, 0.0)):
            with self.assertRaises(IndexError):
                call()

    def test_library_errors_become_runtime_errors(self):
        with self.assertRaisesRegex(RuntimeError, "no value points"):
            sf.DataPointsManager2D().data_points_mean_value()
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        with self.assertRaisesRegex(RuntimeError, r"^\[regularization_weight\]"):
            sf.FDMCurvatureMinimization2D(grid, sf.DataPointsManager2D())


class DataPointsTest(unittest.TestCase):
    def test_add_change_remove(self):
        manager = sf.DataPointsManager2D()
        self.assertEqual(manager.add_data_point(oq.Point2D([0, 0]), 1.0, 2.0), 0)
        self.assertEqual(manager.add_data_point(oq.Point2D([1, 0]), 3.0, 0.5), 1)
        self.assertEqual(manager.data_points_mean_value(), 2.0)
        manager.change_data_point_weight(1, 4.0)
        manager.remove_data_point(0)
        self.assertEqual(manager.nb_data_points(), 1)
        self.assertEqual(manager.data_point_value(0), 3.0)
        self.assertEqual(manager.data_point_weight(0), 4.0)

    def test_load_data_points(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "points.csv")
            with open(path, "w") as csv:
                csv.write("x,y,quarn_implicit_value,quarn_implicit_weight\n"
                          "1,2,3,4\n")
            manager = sf.DataPointsManager2D()
            manager.load_data_points(path)
            self.assertEqual(manager.data_point_weight(0), 4.0)
            self.assertEqual(manager.data_points().nb_vertices(), 1)

    def test_position_is_a_copy(self):
        manager = sf.DataPointsManager3D()
        manager.add_data_point(oq.Point3D([1, 2, 3]), 0.0, 1.0)
        position = manager.data_point_position(0)
        position.set_value(0, 9.0)
        self.assertEqual(manager.data_point_position(0), oq.Point3D([1, 2, 3]))


class ComputationTest(unittest.TestCase):
    def test_field_between_two_layers(self):
        sf.NumericsScalarFunctionLibrary.initialize()
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [6, 4], [1.0, 1.0])
        manager = sf.DataPointsManager2D()
        layered_points(manager)
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        minimization.compute_scalar_function("field")
        values = grid.grid_vertex_attribute("field")
        self.assertEqual(len(values), grid.nb_grid_vertices())
        # Linear in height: 0 at 1.2 and 1 at 2.8.
        for v, value in enumerate(values):
            height = grid.vertex_indices(v)[1]
            self.assertAlmostEqual(value, (height - 1.2) / 1.6, places=3)

    def test_objects_stay_alive_while_the_minimization_uses_them(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [6, 4], [1.0, 1.0])
        manager = sf.DataPointsManager2D()
        layered_points(manager)
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        grid_ref = grid
        del grid, manager
        gc.collect()
        minimization.compute_scalar_function("field")
        self.assertFalse(math.isnan(grid_ref.grid_vertex_attribute("field")[0]))

    def test_point_set_keeps_its_manager_alive(self):
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([1, 1]), 1.0, 1.0)
        points = manager.data_points()
        del manager
        gc.collect()
        self.assertEqual(points.nb_vertices(), 1)


class PointFileErrorTest(unittest.TestCase):
    """Bad point files raise RuntimeError naming the file."""

    HEADER = b"x,y,quarn_implicit_weight,quarn_implicit_value"

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def test_bytes_that_are_not_utf8_reach_python_escaped(self):
        path = self.write("not_utf8.csv", self.HEADER + b"\n0,\xff1,2,10\n")
        manager = sf.DataPointsManager2D()
        with self.assertRaises(RuntimeError) as caught:
            manager.load_data_points(path)
        message = str(caught.exception)
        self.assertTrue(message.startswith("[load_point_set] Invalid CSV file "
                                           + path + ", line 2: "), message)
        self.assertIn("'\\xff1' is not a number (column 'y')", message)

    def test_folder_is_refused_naming_it(self):
        for extension in ("csv", "vtp", "qn_pts2d"):
            path = os.path.join(self.folder, "folder." + extension)
            os.mkdir(path)
            with self.subTest(extension=extension):
                with self.assertRaises(RuntimeError) as caught:
                    sf.DataPointsManager2D().load_data_points(path)
                self.assertTrue(str(caught.exception).startswith(
                    "[load_point_set] Cannot open file " + path
                    + ": it is not a regular file"), str(caught.exception))

    def test_lines_ended_by_carriage_returns(self):
        path = self.write("cr.csv", self.HEADER + b"\r0,1,2,10\r3,4,0.5,20\r")
        manager = sf.DataPointsManager2D()
        manager.load_data_points(path)
        self.assertEqual(manager.nb_data_points(), 2)
        self.assertEqual(manager.data_point_value(1), 20.0)
        self.assertEqual(manager.data_point_weight(1), 0.5)


if __name__ == "__main__":
    unittest.main()
