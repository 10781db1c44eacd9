# SPDX-License-Identifier: MIT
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


def layered_field(cells=(6, 4)):
    """A 2D grid with the field of layered_points computed as "field"."""
    grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), list(cells), [1.0, 1.0])
    manager = sf.DataPointsManager2D()
    layered_points(manager)
    minimization = sf.FDMCurvatureMinimization2D(grid, manager)
    minimization.compute_scalar_function("field")
    return grid, manager, minimization


class GridQueriesTest(unittest.TestCase):
    def test_cells_and_nodes_of_a_fresh_grid(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        self.assertEqual(grid.nb_active_cells(), 9)
        self.assertEqual(grid.nb_inactive_cells(), 0)
        self.assertEqual(grid.inactive_cells(), [])
        self.assertTrue(grid.is_cell_active([2, 1]))
        # Every vertex carries an unknown; the interior ones are the
        # computation nodes, in vertex-index order.
        self.assertEqual(grid.nb_value_nodes(), 16)
        self.assertEqual(grid.nb_computation_nodes(), 4)
        self.assertEqual(grid.computation_node_from_grid_vertex_indices([1, 1]), 0)
        self.assertEqual(grid.grid_vertex_indices_from_computation_node(3), [2, 2])
        self.assertIsNone(grid.computation_node_from_grid_vertex_indices([0, 1]))
        for node in range(grid.nb_value_nodes()):
            vertex = grid.grid_vertex_indices_from_value_node(node)
            self.assertEqual(grid.value_node_from_grid_vertex_indices(vertex), node)
        grid3d = sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), [2, 2, 2], [1.0, 1.0, 1.0])
        self.assertEqual(grid3d.nb_value_nodes(), 27)
        self.assertEqual(grid3d.grid_vertex_indices_from_computation_node(0), [1, 1, 1])

    def test_indices_beyond_the_grid_raise_index_error(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        grid3d = sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), [2, 2, 2], [1.0, 1.0, 1.0])
        for call in (lambda: grid.is_cell_active([3, 0]),
                     lambda: grid.is_cell_active([0, 3]),
                     lambda: grid3d.is_cell_active([0, 0, 2]),
                     lambda: grid.value_node_from_grid_vertex_indices([4, 0]),
                     lambda: grid.computation_node_from_grid_vertex_indices([0, 4]),
                     lambda: grid3d.value_node_from_grid_vertex_indices([0, 3, 0]),
                     lambda: grid.grid_vertex_indices_from_value_node(16),
                     lambda: grid.grid_vertex_indices_from_computation_node(4),
                     lambda: grid.get_node_value(16),
                     lambda: grid.isovalue_goes_through_cell([0, 3], 0.5)):
            with self.assertRaises(IndexError):
                call()
        for call in (lambda: grid.grid_vertex_indices_from_value_node(-1),
                     lambda: grid.is_cell_active([0, 0, 0]),
                     lambda: grid3d.value_node_from_grid_vertex_indices([0, 0])):
            with self.assertRaises(TypeError):
                call()

    def test_node_values_before_any_computation_raise(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        self.assertFalse(grid.node_values_are_set())
        for call, scope in (
                (grid.node_values_attribute_name, "node_values_attribute_name"),
                (grid.node_values, "node_values"),
                (lambda: grid.get_node_value(0), "get_node_value"),
                (lambda: grid.isovalue_goes_through_cell([0, 0], 0.5),
                 "isovalue_goes_through_cell")):
            with self.assertRaisesRegex(
                    RuntimeError, r"^\[ComputationGrid::" + scope + r"\] No node value"):
                call()

    def test_node_values_after_a_computation(self):
        grid, _, _ = layered_field()
        self.assertTrue(grid.node_values_are_set())
        self.assertEqual(grid.node_values_attribute_name(), "field")
        by_vertex = grid.grid_vertex_attribute("field")
        values = grid.node_values()
        self.assertEqual(len(values), grid.nb_value_nodes())
        for node, value in enumerate(values):
            vertex = grid.grid_vertex_indices_from_value_node(node)
            self.assertEqual(value, by_vertex[grid.vertex_index(vertex)])
            self.assertEqual(grid.get_node_value(node), value)
        # The field rises from 0 at height 1.2 to 1 at 2.8: the 0.5 level
        # crosses the cells of row 1 only.
        self.assertTrue(grid.isovalue_goes_through_cell([2, 1], 0.5))
        self.assertFalse(grid.isovalue_goes_through_cell([2, 3], 0.5))


class SummaryTest(unittest.TestCase):
    def test_summary_before_and_after_computing(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [6, 4], [1.0, 1.0])
        manager = sf.DataPointsManager2D()
        layered_points(manager)
        manager.add_data_point(oq.Point2D([9.0, 1.0]), 0.0, 1.0)  # outside
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        before = minimization.summary()
        self.assertEqual(before.method, "least_squares_conjugate_gradient")
        self.assertFalse(before.field_is_computed)
        self.assertEqual(before.nb_variables, grid.nb_value_nodes())
        self.assertGreater(before.node_weight, 0.0)

        minimization.compute_scalar_function("field")
        summary = minimization.summary()
        self.assertTrue(summary.field_is_computed)
        self.assertEqual(summary.nb_data_points, 51)
        self.assertEqual(summary.nb_skipped_data_points, 1)
        self.assertEqual(summary.nb_curvature_rows,
                         4 * grid.nb_computation_nodes() + 2 * 5 + 2 * 3)
        self.assertEqual(summary.nb_rows,
                         summary.nb_curvature_rows + summary.nb_data_rows)
        self.assertGreater(summary.nb_iterations, 0)
        self.assertLessEqual(summary.estimated_error, 1e-6)
        self.assertTrue(repr(summary).startswith(
            "<FDMCurvatureMinimizationSummary least_squares_conjugate_gradient: "
            f"{grid.nb_value_nodes()} unknowns, {summary.nb_rows} rows"))
        self.assertIn("50 of 51 data points used", summary.brief_report())
        # A summary is a snapshot, with read-only attributes.
        self.assertFalse(before.field_is_computed)
        with self.assertRaises(AttributeError):
            summary.nb_rows = 0
        with self.assertRaises(TypeError):
            sf.FDMCurvatureMinimizationSummary()

    def test_summary_of_a_failed_solve(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [4, 4], [1.0, 1.0])
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([1.5, 2.5]), math.nan, 1.0)
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        with self.assertRaisesRegex(RuntimeError,
                                    r"^\[LinearSolver::solve\] Solving failed"):
            minimization.compute_scalar_function("field")
        summary = minimization.summary()
        self.assertFalse(summary.field_is_computed)
        self.assertEqual(summary.nb_iterations, 10 * summary.nb_variables)
        self.assertIn("no field computed", summary.brief_report())


class MultilevelTest(unittest.TestCase):
    def grid_and_points(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [24, 20], [0.25, 0.25])
        manager = sf.DataPointsManager2D()
        for i in range(12):
            for j in range(10):
                x, y = 0.3 + 0.5 * i, 0.2 + 0.5 * j
                manager.add_data_point(oq.Point2D([x, y]),
                                       math.sin(x) + 0.5 * y, 1.0)
        return grid, manager

    def values(self, grid, name):
        return list(grid.grid_vertex_attribute(name))

    def test_keywords_reach_the_options(self):
        grid, manager = self.grid_and_points()
        default = sf.FDMCurvatureMinimization2D(grid, manager)
        default.compute_scalar_function("default")
        self.assertEqual(default.summary().method,
                         "least_squares_conjugate_gradient")
        self.assertEqual(default.summary().nb_levels, 0)

        fast = sf.FDMCurvatureMinimization2D(grid, manager)
        fast.compute_scalar_function("fast", method="multilevel",
                                     tolerance=1e-10, nb_threads=1)
        summary = fast.summary()
        self.assertEqual(summary.method, "multilevel")
        self.assertGreaterEqual(summary.nb_levels, 2)
        self.assertLessEqual(summary.estimated_error, 1e-10)
        self.assertGreater(summary.nb_operator_bytes, 0)
        self.assertIn("levels, set-up", summary.brief_report())
        # The same field as the default path, which stops at 1e-6.
        for a, b in zip(self.values(grid, "default"),
                        self.values(grid, "fast")):
            self.assertAlmostEqual(a, b, delta=1e-3)

    def test_smoothing_strength_and_iteration_cap(self):
        grid, manager = self.grid_and_points()
        plain = sf.FDMCurvatureMinimization2D(grid, manager)
        stronger = sf.FDMCurvatureMinimization2D(grid, manager)
        stronger.compute_scalar_function("field", method="multilevel",
                                         smoothing_strength=4.0)
        self.assertEqual(stronger.summary().smoothing_strength, 4.0)
        self.assertAlmostEqual(stronger.summary().node_weight,
                               4.0 * plain.summary().node_weight)
        capped = sf.FDMCurvatureMinimization2D(grid, manager)
        with self.assertRaisesRegex(
                RuntimeError, r"^\[FDMCurvatureMinimization::compute_scalar_"
                r"function\] The multilevel solve did not converge in 1 "):
            capped.compute_scalar_function("capped", method="multilevel",
                                           tolerance=1e-14, max_iterations=1)
        self.assertEqual(capped.summary().nb_iterations, 1)

    def test_invalid_keywords_raise(self):
        grid, manager = self.grid_and_points()
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        with self.assertRaisesRegex(
                RuntimeError, r"^\[FDMCurvatureMinimizationOptions\] Unknown "
                r"solve method \"multigrid\""):
            minimization.compute_scalar_function("f", method="multigrid")
        with self.assertRaisesRegex(
                RuntimeError, r"^\[FDMCurvatureMinimizationOptions\] The "
                r"tolerance must lie in \(0, 1\)"):
            minimization.compute_scalar_function("f", method="multilevel",
                                                 tolerance=2.0)
        with self.assertRaises(TypeError):
            minimization.compute_scalar_function("f", "multilevel")
        # Nothing was computed: the object can still compute.
        minimization.compute_scalar_function("f", method="multilevel")
        self.assertTrue(minimization.summary().field_is_computed)


class EvaluationTest(unittest.TestCase):
    def test_value_and_gradient_of_a_computed_field(self):
        grid, _, _ = layered_field()
        # Linear in height: 0 at 1.2 and 1 at 2.8.
        for x, y in ((2.3, 2.0), (0.0, 0.0), (6.0, 4.0), (3.0, 1.0)):
            sample = sf.evaluate_scalar_function(grid, oq.Point2D([x, y]))
            self.assertIsInstance(sample, sf.ScalarFunctionSample2D)
            self.assertAlmostEqual(sample.value, (y - 1.2) / 1.6, places=3)
            self.assertAlmostEqual(sample.gradient[0], 0.0, places=3)
            self.assertAlmostEqual(sample.gradient[1], 1 / 1.6, places=3)
        self.assertTrue(repr(sample).startswith("ScalarFunctionSample2D(value="))

    def test_outside_the_grid_gives_none(self):
        grid, _, _ = layered_field()
        for x, y in ((-0.1, 1.0), (3.0, 4.2), (7.0, 0.0)):
            self.assertIsNone(sf.evaluate_scalar_function(grid, oq.Point2D([x, y])))

    def test_in_3d(self):
        sf.NumericsScalarFunctionLibrary.initialize()
        grid = sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), [3, 3, 4], [1.0, 1.0, 1.0])
        manager = sf.DataPointsManager3D()
        for i in range(3):
            for j in range(3):
                manager.add_data_point(oq.Point3D([0.5 + i, 0.5 + j, 1.0]), 0.0, 1.0)
                manager.add_data_point(oq.Point3D([0.5 + i, 0.5 + j, 3.0]), 1.0, 1.0)
        sf.FDMCurvatureMinimization3D(grid, manager).compute_scalar_function("f")
        sample = sf.evaluate_scalar_function(grid, oq.Point3D([1.2, 1.7, 2.4]))
        self.assertIsInstance(sample.gradient, oq.Vector3D)
        self.assertAlmostEqual(sample.value, 0.7, places=3)
        self.assertAlmostEqual(sample.gradient[2], 0.5, places=3)
        self.assertIsNone(sf.evaluate_scalar_function(grid, oq.Point3D([1, 1, 4.5])))

    def test_misuse(self):
        grid = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        with self.assertRaisesRegex(RuntimeError, r"^\[evaluate_scalar_function\]"):
            sf.evaluate_scalar_function(grid, oq.Point2D([1, 1]))
        with self.assertRaises(TypeError):
            sf.evaluate_scalar_function(grid, oq.Point3D([1, 1, 1]))


class DataPointsIdentityTest(unittest.TestCase):
    """The point set of data_points() is the manager's for good: loads refill
    it, and calls that resize it wait for openquarn's attribute views of it
    to be released."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "points.csv")
        with open(self.path, "w") as csv:
            csv.write("x,y,quarn_implicit_value,quarn_implicit_weight,facies\n"
                      "1,2,3,4,5\n6,7,8,9,10\n")

    def manager_with_two_points(self):
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([0, 0]), 1.0, 2.0)
        manager.add_data_point(oq.Point2D([1, 0]), 3.0, 4.0)
        return manager

    def test_a_point_set_taken_before_a_load_shows_the_loaded_points(self):
        manager = self.manager_with_two_points()
        manager.add_data_point(oq.Point2D([2, 0]), 5.0, 6.0)
        points = manager.data_points()
        manager.load_data_points(self.path)
        self.assertEqual(points.nb_vertices(), 2)
        self.assertEqual(points.points(), [oq.Point2D([1, 2]), oq.Point2D([6, 7])])
        self.assertEqual(points.vertex_attribute("quarn_implicit_value"), [3.0, 8.0])
        self.assertEqual(points.vertex_attribute("facies"), [5.0, 10.0])
        manager.add_data_point(oq.Point2D([0, 0]), 1.0, 1.0)
        self.assertEqual(len(points), 3)

    def test_resizing_calls_wait_for_the_views_of_the_point_set(self):
        cases = [
            ("add_data_point",
             lambda m: m.add_data_point(oq.Point2D([2, 0]), 5.0, 6.0), 3),
            ("remove_data_point", lambda m: m.remove_data_point(0), 1),
            ("load_data_points", lambda m: m.load_data_points(self.path), 2),
        ]
        for name, call, count_after in cases:
            for attribute in ("quarn_implicit_value", "points"):
                with self.subTest(call=name, view=attribute):
                    manager = self.manager_with_two_points()
                    view = manager.data_points().vertex_attribute_view(attribute)
                    before = view.tolist()
                    with self.assertRaisesRegex(BufferError, "^" + name):
                        call(manager)
                    self.assertEqual(manager.nb_data_points(), 2)
                    self.assertEqual(view.tolist(), before)
                    self.assertEqual(manager.data_point_value(1), 3.0)
                    view.release()
                    call(manager)
                    self.assertEqual(manager.nb_data_points(), count_after)

    def test_views_of_other_point_sets_do_not_block(self):
        manager = self.manager_with_two_points()
        other = self.manager_with_two_points()
        view = other.data_points().vertex_attribute_view("quarn_implicit_value")
        self.assertEqual(manager.add_data_point(oq.Point2D([5, 5]), 0.0, 1.0), 2)
        # Changing values and weights resizes nothing.
        other.change_data_point_value(0, 7.0)
        self.assertEqual(view[0], 7.0)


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
