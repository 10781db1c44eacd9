# SPDX-License-Identifier: MIT
"""Tests of the scalar-function module."""
import array
import gc
import math
import os
import shutil
import subprocess
import tempfile
import unittest

import openquarn as oq
import quarn_numerics_py_scalar_function as sf

try:
    import numpy
except ImportError:  # The interpreter of the modules may have no NumPy.
    numpy = None


def layered_points(manager, shift=0.0):
    """Two layers of 2D data points: value 0 at height 1.2, 1 at 2.8, plus
    the shift."""
    for i in range(5):
        for j in range(5):
            for height, value in ((1.2, 0.0), (2.8, 1.0)):
                manager.add_data_point(oq.Point2D([0.5 + i + 0.1 * j, height]),
                                       value + shift, 1.0)


def doubles(values, shape=None):
    """The values as a float64 memoryview (over an array.array), of that
    shape if given."""
    view = memoryview(array.array("d", values))
    return view.cast("B").cast("d", shape) if shape is not None else view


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
                 "isovalue_goes_through_cell"),
                (grid.node_values_view, "node_values_view")):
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

    def test_automatic_smoothing_strength(self):
        grid, manager = self.grid_and_points()
        automatic = sf.FDMCurvatureMinimization2D(grid, manager)
        automatic.compute_scalar_function(
            "auto", method="multilevel", tolerance=1e-10,
            smoothing_strength="auto")
        summary = automatic.summary()
        self.assertTrue(summary.smoothing_strength_is_automatic)
        self.assertEqual(summary.nb_cross_validation_folds, 5)
        trials = summary.smoothing_strength_trials
        self.assertGreaterEqual(len(trials), 3)
        # The largest strength within 1e-3 of the least error.
        least = min(t.cross_validation_error for t in trials)
        best = max((t for t in trials
                    if t.cross_validation_error <= least * (1 + 1e-3)),
                   key=lambda t: t.smoothing_strength)
        self.assertEqual(summary.smoothing_strength, best.smoothing_strength)
        self.assertEqual(summary.relative_smoothing_strength,
                         best.relative_strength)
        self.assertIn("chosen from", summary.brief_report())
        # The C++ choice: a fixed solve at the chosen strength gives the
        # same field.
        fixed = sf.FDMCurvatureMinimization2D(grid, manager)
        fixed.compute_scalar_function(
            "fixed", method="multilevel", tolerance=1e-10,
            smoothing_strength=summary.smoothing_strength)
        for a, b in zip(self.values(grid, "auto"),
                        self.values(grid, "fixed")):
            self.assertAlmostEqual(a, b, delta=1e-9)
        # The folds are drawn from a fixed seed: the same trials again.
        again = sf.FDMCurvatureMinimization2D(grid, manager)
        again.compute_scalar_function(
            "again", method="multilevel", tolerance=1e-10,
            smoothing_strength="auto", nb_cross_validation_folds=5)
        self.assertEqual(
            [t.cross_validation_error for t in trials],
            [t.cross_validation_error
             for t in again.summary().smoothing_strength_trials])

    def test_automatic_smoothing_strength_refusals(self):
        grid, manager = self.grid_and_points()
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        with self.assertRaisesRegex(
                RuntimeError, r"smoothing_strength is a number or \"auto\", "
                r"not \"automatic\""):
            minimization.compute_scalar_function(
                "f", smoothing_strength="automatic")
        with self.assertRaisesRegex(
                RuntimeError, r"^\[FDMCurvatureMinimizationOptions\] The "
                r"number of cross-validation folds must be at least 2"):
            minimization.compute_scalar_function(
                "f", smoothing_strength="auto", nb_cross_validation_folds=1)
        manager.change_data_point_weight(7, 0.0)
        with self.assertRaisesRegex(
                RuntimeError, r"needs positive finite data-point weights: "
                r"data point 7 has weight 0"):
            minimization.compute_scalar_function(
                "f", smoothing_strength="auto", nb_cross_validation_folds=5)

    def test_operator_axis_weight_and_enlarged_rows(self):
        grid, manager = self.grid_and_points()
        plain = sf.FDMCurvatureMinimization2D(grid, manager)
        plain.compute_scalar_function("plain", method="multilevel")
        hessian = sf.FDMCurvatureMinimization2D(grid, manager)
        hessian.compute_scalar_function(
            "hessian", method="multilevel", curvature_operator="full_hessian",
            axis_curvature_weight=3.0, enlarged_data_rows=False)
        # One mixed row per computation node in 2D; one data row per point.
        self.assertGreater(hessian.summary().nb_curvature_rows,
                           plain.summary().nb_curvature_rows)
        self.assertEqual(hessian.summary().nb_data_rows,
                         hessian.summary().nb_data_points)
        self.assertLess(hessian.summary().nb_data_rows,
                        plain.summary().nb_data_rows)
        self.assertNotEqual(self.values(grid, "plain"),
                            self.values(grid, "hessian"))
        minimization = sf.FDMCurvatureMinimization2D(grid, manager)
        with self.assertRaisesRegex(
                RuntimeError, r"curvature_operator is \"directional\" or "
                r"\"full_hessian\", not \"hessian\""):
            minimization.compute_scalar_function(
                "f", curvature_operator="hessian")
        with self.assertRaisesRegex(
                RuntimeError, r"^\[FDMCurvatureMinimizationOptions\] The "
                r"axis curvature weight must be positive"):
            minimization.compute_scalar_function(
                "f", axis_curvature_weight=0.0)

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


def snapshot(manager):
    """Every data point of the manager as (coordinates, value, weight)."""
    return [(list(manager.data_point_position(p)), manager.data_point_value(p),
             manager.data_point_weight(p))
            for p in range(manager.nb_data_points())]


def layered_field_3d():
    """A 3D grid of 2 x 3 x 4 cells with a field computed as "f" from two
    layers of data points: value 0 at height 1, 1 at height 3."""
    grid = sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), [2, 3, 4], [1.0, 1.0, 1.0])
    manager = sf.DataPointsManager3D()
    for i in range(2):
        for j in range(3):
            manager.add_data_point(oq.Point3D([0.5 + i, 0.5 + j, 1.0]), 0.0, 1.0)
            manager.add_data_point(oq.Point3D([0.5 + i, 0.5 + j, 3.0]), 1.0, 1.0)
    sf.FDMCurvatureMinimization3D(grid, manager).compute_scalar_function("f")
    return grid


def by_vertex_index(view, grid):
    """The items of a grid-shaped view, listed by grid vertex index."""
    return [view[tuple(grid.vertex_indices(v))]
            for v in range(grid.nb_grid_vertices())]


class ArrayDataPointsTest(unittest.TestCase):
    """add_data_points: many data points in one call, from buffers."""

    POSITIONS = [0.5, 1.2, 1.5, 1.3, 2.5, 1.4]

    def test_matches_one_call_per_point(self):
        values = [0.0, math.nan, 1.0]  # Not checked, as by add_data_point.
        weights = [2.0, 0.5, 1.0]
        cases = [
            ("table", doubles(self.POSITIONS, (3, 2)), doubles(weights)),
            ("flat", doubles(self.POSITIONS), doubles(weights)),
            ("default weights", doubles(self.POSITIONS, (3, 2)), None),
        ]
        for name, positions, weight_buffer in cases:
            with self.subTest(name):
                expected = sf.DataPointsManager2D()
                manager = sf.DataPointsManager2D()
                for m in (expected, manager):
                    m.add_data_point(oq.Point2D([9, 9]), 5.0, 3.0)
                for p in range(3):
                    expected.add_data_point(
                        oq.Point2D(self.POSITIONS[2 * p:2 * p + 2]), values[p],
                        1.0 if weight_buffer is None else weights[p])
                arguments = [positions, doubles(values)]
                if weight_buffer is not None:
                    arguments.append(weight_buffer)
                self.assertEqual(manager.add_data_points(*arguments), range(1, 4))
                # repr: NaN equals itself there.
                self.assertEqual(repr(snapshot(manager)), repr(snapshot(expected)))
                self.assertEqual(manager.data_points().nb_vertices(), 4)

    def test_in_3d(self):
        manager = sf.DataPointsManager3D()
        ids = manager.add_data_points(doubles([1, 2, 3, 4, 5, 6], (2, 3)),
                                      doubles([0.0, 1.0]),
                                      weights=doubles([0.25, 4.0]))
        self.assertEqual(ids, range(0, 2))
        self.assertEqual(snapshot(manager), [([1, 2, 3], 0.0, 0.25),
                                             ([4, 5, 6], 1.0, 4.0)])
        with self.assertRaisesRegex(ValueError, r"shape \(n, 3\)"):
            manager.add_data_points(doubles([1, 2, 3, 4], (2, 2)), doubles([0, 1]))

    def test_strided_buffers_are_read_where_they_lie(self):
        table = doubles([0, 0, 1, 1, 2, 2, 3, 3], (4, 2))
        manager = sf.DataPointsManager2D()
        # Every other row, every other value, and weights read backwards.
        manager.add_data_points(table[::2], doubles([7, 8, 9, 10])[::2],
                                doubles([1, 2, 3, 4])[::-2])
        self.assertEqual(snapshot(manager), [([0, 0], 7.0, 4.0),
                                             ([2, 2], 9.0, 2.0)])

    def test_no_point_adds_nothing(self):
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([5, 5]), 1.0, 2.0)
        self.assertEqual(manager.add_data_points(doubles([]), doubles([])),
                         range(1, 1))
        self.assertEqual(manager.nb_data_points(), 1)

    def test_bad_arguments_add_nothing(self):
        positions = doubles([0, 0, 1, 1], (2, 2))
        values = doubles([0, 1])
        cases = [
            ("float32 positions", (memoryview(array.array("f", [0, 0, 1, 1])), values),
             TypeError, r"^positions must hold float64 values \(buffer format "
                        r"'d'\), not format 'f' of 4-byte items"),
            ("integer values", (positions, memoryview(array.array("q", [0, 1]))),
             TypeError, r"^values must hold float64 values .*not format 'q'"),
            ("bytes", (bytes(32), values), TypeError,
             r"^positions must hold float64 values .*not format 'B'"),
            ("a list", ([[0, 0], [1, 1]], values), TypeError,
             "incompatible function arguments"),
            ("3D positions", (doubles([0] * 6, (2, 3)), values), ValueError,
             r"^positions must have shape \(n, 2\), or be flat with 2 "
             r"coordinates per point; got shape \(2, 3\)$"),
            ("odd flat positions", (doubles([0, 0, 1]), values), ValueError,
             r"got shape \(3,\)$"),
            ("values as a table", (positions, doubles([0, 1], (2, 1))),
             ValueError, r"^values must have shape \(n,\); got shape \(2, 1\)$"),
            ("too few values", (positions, doubles([0])), ValueError,
             r"^add_data_points: 2 positions but 1 values"),
            ("too many weights", (positions, values, doubles([1, 1, 1])),
             ValueError, r"^add_data_points: 2 positions but 3 weights"),
        ]
        for name, arguments, error, message in cases:
            with self.subTest(name):
                manager = sf.DataPointsManager2D()
                manager.add_data_point(oq.Point2D([5, 5]), 1.0, 2.0)
                with self.assertRaisesRegex(error, message):
                    manager.add_data_points(*arguments)
                self.assertEqual(snapshot(manager), [([5, 5], 1.0, 2.0)])
                self.assertEqual(manager.data_points().nb_vertices(), 1)

    def test_waits_for_the_views_of_the_point_set(self):
        manager = sf.DataPointsManager2D()
        manager.add_data_point(oq.Point2D([5, 5]), 1.0, 2.0)
        view = manager.data_points().vertex_attribute_view("points")
        with self.assertRaisesRegex(BufferError, "^add_data_points: 1 attribute view"):
            manager.add_data_points(doubles([0, 0, 1, 1]), doubles([0, 1]))
        self.assertEqual(manager.nb_data_points(), 1)
        self.assertEqual(view.tolist(), [[5.0, 5.0]])
        view.release()
        self.assertEqual(manager.add_data_points(doubles([0, 0, 1, 1]),
                                                 doubles([0, 1])), range(1, 3))


class NodeValuesViewTest(unittest.TestCase):
    """node_values_view(): the node-value attribute, without a copy, laid out
    along the grid's axes."""

    def test_item_of_a_vertex_is_its_value(self):
        grid2d, _, _ = layered_field()
        for grid, shape, name in ((grid2d, (7, 5), "field"),
                                  (layered_field_3d(), (3, 4, 5), "f")):
            with self.subTest(shape=shape):
                view = grid.node_values_view()
                self.assertEqual((view.format, view.shape, view.readonly),
                                 ("d", shape, True))
                self.assertEqual(by_vertex_index(view, grid),
                                 grid.grid_vertex_attribute(name))
                self.assertEqual(view.obj.attribute_buffer.name, name)
                with self.assertRaises(TypeError):
                    view[(0,) * len(shape)] = 1.0

    def test_shares_the_storage_of_the_node_values(self):
        grid, manager, _ = layered_field()
        view = grid.node_values_view()
        # Written through a writable view: the library and the other view
        # see it.
        grid.node_values_view(writable=True)[3, 2] = 10.0
        self.assertEqual(
            grid.get_node_value(grid.value_node_from_grid_vertex_indices([3, 2])),
            10.0)
        self.assertEqual(view[3, 2], 10.0)
        # Written by the library: the view sees it.
        grid.set_grid_vertex_attribute(
            "field", [float(v) for v in range(grid.nb_grid_vertices())])
        self.assertEqual(view[3, 2], grid.vertex_index([3, 2]))
        # A new field computed into the same attribute name replaces the
        # attribute: the view keeps the field it was made from, and a new
        # view shows the new one.
        before = by_vertex_index(view, grid)
        shifted = sf.DataPointsManager2D()
        layered_points(shifted, shift=1.0)
        sf.FDMCurvatureMinimization2D(grid, shifted).compute_scalar_function("field")
        self.assertEqual(by_vertex_index(view, grid), before)
        fresh = grid.node_values_view()
        self.assertEqual(by_vertex_index(fresh, grid), grid.grid_vertex_attribute("field"))
        self.assertAlmostEqual(fresh[0, 2], 1.5, places=3)  # Height 2: 0.5 + 1.
        sf.FDMCurvatureMinimization2D(grid, manager).compute_scalar_function("other")
        self.assertEqual(grid.node_values_view().obj.attribute_buffer.name, "other")

    def test_keeps_the_grid_alive(self):
        grid, _, _ = layered_field()
        view = grid.node_values_view()
        expected = by_vertex_index(view, grid)
        cells = [grid.nb_cells_in_direction(a) for a in range(2)]
        del grid
        gc.collect()
        owner = view.obj.attribute_buffer.owner
        self.assertIsInstance(owner, sf.ComputationGrid2D)
        self.assertEqual([owner.nb_cells_in_direction(a) for a in range(2)], cells)
        self.assertEqual(by_vertex_index(view, owner), expected)


class ArrayEvaluationTest(unittest.TestCase):
    """evaluate_scalar_function(grid, points) on a buffer of points."""

    # Inside, on the border, outside, and a NaN coordinate.
    POINTS_2D = [[2.3, 2.0], [0.0, 0.0], [6.0, 4.0], [3.0, 1.0], [-0.1, 1.0],
                 [7.0, 0.0], [math.nan, 1.0]]
    POINTS_3D = [[1.2, 1.7, 2.4], [0.0, 3.0, 4.0], [1.0, 1.0, 4.5],
                 [0.5, 0.5, 0.5]]

    def test_matches_the_one_point_call(self):
        grid2d, _, _ = layered_field()
        for grid, points, point_type in ((grid2d, self.POINTS_2D, oq.Point2D),
                                         (layered_field_3d(), self.POINTS_3D,
                                          oq.Point3D)):
            n, dimension = len(points), len(points[0])
            flat = [c for p in points for c in p]
            with self.subTest(dimension=dimension):
                values, gradients = sf.evaluate_scalar_function(
                    grid, doubles(flat, (n, dimension)))
                self.assertEqual((values.format, values.shape), ("d", (n,)))
                self.assertEqual((gradients.format, gradients.shape),
                                 ("d", (n, dimension)))
                self.assertIsInstance(values.obj, sf.EvaluationBuffer)
                rows = gradients.tolist()
                for p, point in enumerate(points):
                    sample = sf.evaluate_scalar_function(grid, point_type(point))
                    if sample is None:
                        self.assertTrue(math.isnan(values[p]), point)
                        self.assertTrue(all(map(math.isnan, rows[p])), point)
                    else:
                        self.assertEqual(values[p], sample.value)
                        self.assertEqual(rows[p], list(sample.gradient))

    def test_flat_and_strided_points(self):
        grid, _, _ = layered_field()
        table = doubles([2.3, 2.0, 9.0, 9.0, 0.5, 3.5, 9.0, 9.0], (4, 2))
        contiguous = sf.evaluate_scalar_function(
            grid, doubles([2.3, 2.0, 0.5, 3.5], (2, 2)))
        for name, points in (("every other row", table[::2]),
                             ("flat", doubles([2.3, 2.0, 0.5, 3.5]))):
            with self.subTest(name):
                values, gradients = sf.evaluate_scalar_function(grid, points)
                self.assertEqual(values.tolist(), contiguous[0].tolist())
                self.assertEqual(gradients.tolist(), contiguous[1].tolist())

    def test_results_are_new_writable_storage(self):
        grid, _, _ = layered_field()
        points = doubles([2.3, 2.0], (1, 2))
        first, _ = sf.evaluate_scalar_function(grid, points)
        second, _ = sf.evaluate_scalar_function(grid, points)
        first[0] = -1.0
        self.assertNotEqual(second[0], -1.0)
        values, gradients = sf.evaluate_scalar_function(grid, doubles([]))
        self.assertEqual((values.shape, gradients.shape), ((0,), (0, 2)))

    def test_errors(self):
        grid, _, _ = layered_field()
        with self.assertRaisesRegex(TypeError, "^points must hold float64"):
            sf.evaluate_scalar_function(grid, memoryview(array.array("f", [1, 1])))
        with self.assertRaisesRegex(ValueError, r"^points must have shape \(n, 2\)"):
            sf.evaluate_scalar_function(grid, doubles([1, 1, 1], (1, 3)))
        fresh = sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0])
        for points in (doubles([1, 1], (1, 2)), doubles([])):
            with self.assertRaisesRegex(
                    RuntimeError, r"^\[evaluate_scalar_function\] No node value"):
                sf.evaluate_scalar_function(fresh, points)


@unittest.skipUnless(numpy is not None, "NumPy is not installed for this interpreter")
class NumpyTest(unittest.TestCase):
    """The same calls with NumPy arrays, of any strides and order."""

    def test_data_points_from_columns_of_one_array(self):
        table = numpy.array([[0.5, 1.2, 0.0, 2.0],
                             [1.5, 1.3, 1.0, 0.5],
                             [2.5, 1.4, 1.0, 1.0]])
        manager = sf.DataPointsManager2D()
        self.assertEqual(manager.add_data_points(table[:, :2], table[:, 2], table[:, 3]),
                         range(0, 3))
        self.assertEqual(manager.add_data_points(numpy.asfortranarray(table[:, :2]),
                                                 table[::-1, 2]), range(3, 6))
        self.assertEqual(snapshot(manager), [
            ([0.5, 1.2], 0.0, 2.0), ([1.5, 1.3], 1.0, 0.5), ([2.5, 1.4], 1.0, 1.0),
            ([0.5, 1.2], 1.0, 1.0), ([1.5, 1.3], 1.0, 1.0), ([2.5, 1.4], 0.0, 1.0)])

    def test_other_dtypes_add_nothing(self):
        other_byte_order = ">f8" if numpy.little_endian else "<f8"
        manager = sf.DataPointsManager2D()
        for dtype in (numpy.float32, numpy.int64, other_byte_order):
            with self.subTest(dtype=str(dtype)):
                with self.assertRaisesRegex(TypeError, "^positions must hold float64"):
                    manager.add_data_points(numpy.zeros((2, 2), dtype=dtype),
                                            numpy.zeros(2))
                with self.assertRaisesRegex(TypeError, "^values must hold float64"):
                    manager.add_data_points(numpy.zeros((2, 2)),
                                            numpy.zeros(2, dtype=dtype))
        with self.assertRaisesRegex(ValueError, "2 positions but 3 values"):
            manager.add_data_points(numpy.zeros((2, 2)), numpy.zeros(3))
        self.assertEqual(manager.nb_data_points(), 0)

    def test_evaluation_returns_arrays(self):
        grid, _, _ = layered_field()
        table = numpy.array([[0.0, 2.3, 2.0], [0.0, 9.0, 9.0], [0.0, 0.5, 3.5]])
        values, gradients = map(numpy.asarray,
                                sf.evaluate_scalar_function(grid, table[:, 1:]))
        self.assertEqual((values.dtype, values.shape), (numpy.float64, (3,)))
        self.assertEqual(gradients.shape, (3, 2))
        self.assertTrue(numpy.isnan(values[1]) and numpy.isnan(gradients[1]).all())
        sample = sf.evaluate_scalar_function(grid, oq.Point2D([0.5, 3.5]))
        self.assertEqual(values[2], sample.value)
        self.assertEqual(gradients[2].tolist(), list(sample.gradient))

    def test_node_values_as_an_array_without_copy(self):
        grid, _, _ = layered_field()
        values = numpy.asarray(grid.node_values_view())
        self.assertEqual(values.shape, (7, 5))
        self.assertFalse(values.flags.writeable)
        self.assertEqual(values[2, 3], grid.grid_vertex_attribute("field")[
            grid.vertex_index([2, 3])])
        again = numpy.asarray(grid.node_values_view(writable=True))
        self.assertEqual(values.__array_interface__["data"][0],
                         again.__array_interface__["data"][0])
        again[2, 3] = 7.0
        self.assertEqual(values[2, 3], 7.0)
        self.assertEqual(values.ravel(order="F").tolist(),
                         grid.grid_vertex_attribute("field"))


if __name__ == "__main__":
    unittest.main()


def curved_fault_field():
    """A 12 x 10 grid cut by a curved polyline fault that ends at (5.7,
    6.4), and its field from data thrown 0.3 up right of the fault, solved
    tightly."""
    grid = sf.SurfaceFaultCutGrid2D(
        oq.Point2D([0, 0]), [12, 10], [1.0, 1.0],
        [([[6.3, -1.0], [6.1, 3.2], [5.7, 6.4]], [[0, 1], [1, 2]])])
    manager = sf.DataPointsManager2D()
    for i in range(12):
        for j in range(10):
            x, y = i + 0.5, j + 0.5
            manager.add_data_point(oq.Point2D([x, y]),
                                   0.1 * y + (0.3 if x > 6.2 and y < 6 else 0.0), 1.0)
    minimization = sf.CutGridFDMCurvatureMinimization2D(grid, manager)
    minimization.compute_scalar_function("field", method="multilevel",
                                         tolerance=1e-13, max_iterations=2000)
    return grid, minimization


class CutGridTest(unittest.TestCase):
    def test_classes(self):
        for name in ("CutGrid2D", "CutGrid3D", "FaultCutGrid2D", "FaultCutGrid3D",
                     "SurfaceFaultCutGrid2D", "SurfaceFaultCutGrid3D",
                     "CutGridFDMCurvatureMinimization2D",
                     "CutGridFDMCurvatureMinimization3D"):
            self.assertTrue(hasattr(sf, name), name)
        self.assertTrue(issubclass(sf.SurfaceFaultCutGrid3D, sf.CutGrid3D))
        self.assertTrue(issubclass(sf.FaultCutGrid2D, sf.ComputationGrid2D))
        with self.assertRaises(TypeError):
            sf.CutGrid2D()

    def test_faulted_field_equals_the_library_one(self):
        # The values the library computes in C++ on the same grid and data.
        grid, minimization = curved_fault_field()
        self.assertEqual(grid.nb_cut_cells(), 7)
        self.assertEqual(grid.nb_ghost_nodes(), 16)
        self.assertEqual(minimization.summary().nb_variables, 143 + 16)
        expected = (((6.0, 1.0), 0.099383403417579688), ((6.4, 1.0), 0.40991827707823836),
                    ((5.8, 5.0), 0.5138737372504173), ((6.1, 5.0), 0.71107701243460097),
                    ((5.5, 8.5), 0.84587048364538409), ((6.0, 8.5), 0.84543293281422005),
                    ((2.0, 2.0), 0.1995701327942927), ((10.0, 7.0), 0.76177175590623258))
        for (x, y), value in expected:
            sample = sf.evaluate_scalar_function(grid, oq.Point2D([x, y]))
            self.assertAlmostEqual(sample.value, value, delta=1e-8)
        # The arrays call gives the same.
        values, gradients = sf.evaluate_scalar_function(
            grid, doubles([c for (point, _) in expected for c in point], (8, 2)))
        for k, (_, value) in enumerate(expected):
            self.assertAlmostEqual(values[k], value, delta=1e-8)
        self.assertEqual(gradients.shape, (8, 2))

    def test_jump_across_the_fault_and_none_past_its_tip(self):
        grid, _ = curved_fault_field()
        def jump(x, y):
            return (sf.evaluate_scalar_function(grid, oq.Point2D([x + 1e-3, y])).value
                    - sf.evaluate_scalar_function(grid, oq.Point2D([x - 1e-3, y])).value)
        # The fault passes x = 6.2048 at height 1.
        self.assertGreater(jump(6.2048, 1.0), 0.2)
        self.assertLess(abs(jump(5.6, 8.5)), 0.003)
        self.assertTrue(grid.is_cell_cut([6, 1]))
        self.assertFalse(grid.is_cell_cut([5, 8]))
        self.assertEqual(grid.nb_cell_duplicates([6, 1]), 2)
        self.assertTrue(grid.is_edge_crossed([6, 1], 0))
        left = grid.cell_vertex_duplicate([6, 1], 0)
        right = grid.cell_vertex_duplicate([6, 1], 1)
        self.assertNotEqual(left, right)
        self.assertEqual(grid.cell_duplicates_containing_point([6, 1], oq.Point2D([6.5, 1.5])),
                         [right])
        ghost = grid.cell_duplicate_value_node([6, 1], 1, left)
        self.assertGreaterEqual(ghost, grid.nb_value_nodes() - grid.nb_ghost_nodes())
        self.assertIsNone(grid.cell_duplicate_value_node([6, 1], 1, 5))

    def test_surface_fault_from_an_openquarn_mesh_and_from_arrays(self):
        # The plane x = 2.3 as two triangles oriented along +x.
        points = [[2.3, -1, -1], [2.3, 6, -1], [2.3, 6, 6], [2.3, -1, 6]]
        triangles = [[0, 1, 2], [0, 2, 3]]
        mesh = oq.TriangulatedSurface3D()
        for point in points:
            mesh.create_point(oq.Point3D(point))
        for triangle in triangles:
            mesh.create_triangle(triangle)
        origin = oq.Point3D([0, 0, 0])
        from_mesh = sf.SurfaceFaultCutGrid3D(origin, [4, 4, 4], [1.0] * 3, [mesh])
        from_arrays = sf.SurfaceFaultCutGrid3D(
            origin, [4, 4, 4], [1.0] * 3,
            [(doubles([c for p in points for c in p], (4, 3)), triangles)])
        plane = sf.FaultCutGrid3D(origin, [4, 4, 4], [1.0] * 3, oq.Point3D([2.3, 0, 0]),
                                  oq.Vector3D([1, 0, 0]))
        for grid in (from_mesh, from_arrays):
            self.assertEqual(grid.nb_faults(), 1)
            self.assertEqual(grid.nb_cut_cells(), plane.nb_cut_cells())
            self.assertEqual(grid.nb_ghost_nodes(), plane.nb_ghost_nodes())
        manager = sf.DataPointsManager3D()
        for i in range(4):
            for j in range(4):
                for height, value in ((1.2, 0.0), (2.8, 1.0)):
                    manager.add_data_point(oq.Point3D([0.5 + i, 0.5 + j, height + 0.5 * (i > 2)]),
                                           value, 1.0)
        fields = []
        for grid in (from_mesh, plane):
            minimization = sf.CutGridFDMCurvatureMinimization3D(grid, manager)
            minimization.add_boundary_value_condition(0.5)
            minimization.compute_scalar_function("f", method="multilevel", tolerance=1e-13,
                                                 max_iterations=2000)
            fields.append(grid.node_values())
        for a, b in zip(*fields):
            self.assertAlmostEqual(a, b, delta=1e-9)

    def test_malformed_faults_raise(self):
        origin = oq.Point2D([0, 0])
        for faults, message in (
                ([], "At least one fault"),
                ([([], [])], "Fault 0: it has no segment"),
                ([([[0, 0], [1, 0]], [[0, 2]])], "Fault 0: segment 0 refers to vertex 2"),
                ([([[0, 0], [1, 0], [1, 1]], [[0, 1], [2, 1]])],
                 "Fault 0: the two segments at vertex 1")):
            with self.assertRaisesRegex(oq.OpenQuarnError,
                                        r"^\[SurfaceFaultCutGrid\] " + message):
                sf.SurfaceFaultCutGrid2D(origin, [4, 4], [1.0, 1.0], faults)
        for faults in ([([[0, 0]],)], ["not a fault"], [([[0, 0, 0]], [[0, 1]])],
                       [([[0, 0], [1, 0]], [[0, -1]])]):
            with self.assertRaises(TypeError):
                sf.SurfaceFaultCutGrid2D(origin, [4, 4], [1.0, 1.0], faults)

    def test_bad_indices_and_misuse_raise(self):
        grid = sf.FaultCutGrid2D(oq.Point2D([0, 0]), [4, 4], [1.0, 1.0],
                                 oq.Point2D([1.5, 0]), oq.Vector2D([1, 0]))
        self.assertEqual(grid.nb_cut_cells(), 4)
        self.assertEqual(grid.vertex_side([2, 0]), 1)
        with self.assertRaises(IndexError):
            grid.is_cell_cut([4, 0])
        with self.assertRaises(IndexError):
            grid.cell_duplicate_value_node([1, 1], 4, 0)
        with self.assertRaises(IndexError):
            grid.vertex_side([5, 0])
        with self.assertRaisesRegex(RuntimeError, r"^\[evaluate_scalar_function\]"):
            sf.evaluate_scalar_function(grid, oq.Point2D([1, 1]))
        manager = sf.DataPointsManager2D()
        layered_points(manager)
        minimization = sf.CutGridFDMCurvatureMinimization2D(grid, manager)
        minimization.compute_scalar_function("f")
        with self.assertRaises(oq.OpenQuarnError):
            minimization.compute_scalar_function("f")
        with self.assertRaises(TypeError):
            sf.CutGridFDMCurvatureMinimization2D(grid, sf.DataPointsManager3D())

    def test_minimization_keeps_its_grid_and_data_alive(self):
        grid = sf.SurfaceFaultCutGrid2D(oq.Point2D([0, 0]), [6, 4], [1.0, 1.0],
                                        [([[2.6, -1], [2.6, 5]], [[0, 1]])])
        manager = sf.DataPointsManager2D()
        layered_points(manager)
        minimization = sf.CutGridFDMCurvatureMinimization2D(grid, manager)
        del grid, manager
        gc.collect()
        minimization.compute_scalar_function("f")
        self.assertTrue(minimization.summary().field_is_computed)
