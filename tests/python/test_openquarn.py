# SPDX-License-Identifier: MIT
"""Tests of the base library's Python module."""
import ast
import copy
import gc
import math
import os
import pickle
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

import openquarn as oq
import quarn_numerics_py_frame_field as ff
import quarn_numerics_py_scalar_function as sf


class PointTest(unittest.TestCase):
    def test_points_are_built_from_sequences(self):
        p = oq.Point3D([1.0, 2.0, 3.0])
        self.assertEqual(list(p), [1.0, 2.0, 3.0])
        self.assertEqual(len(p), 3)
        self.assertEqual(p[2], 3.0)
        self.assertEqual(repr(oq.Point2D((1.5, -2))), "Point2D([1.5, -2])")
        self.assertEqual(p + p, oq.Point3D([2, 4, 6]))
        self.assertEqual(2 * p, oq.Point3D([2, 4, 6]))
        self.assertTrue(p.inexact_equal(oq.Point3D([1, 2, 3 + 1e-8])))

    def test_bad_arguments_raise_python_errors(self):
        for bad in ([1.0, 2.0], [1, 2, 3, 4], "abc"):
            with self.assertRaises(TypeError):
                oq.Point3D(bad)
        with self.assertRaises(IndexError):
            oq.Point2D([1, 2])[2]
        with self.assertRaisesRegex(ZeroDivisionError, r"^\[Point::operator/\]"):
            oq.Point2D([1, 2]) / 0.0

    def test_points_and_vectors_are_built_from_coordinates(self):
        # (type, arguments, keyword arguments, expected coordinates)
        cases = [
            (oq.Point2D, (1, 2), {}, (1.0, 2.0)),
            (oq.Point2D, ([1, 2],), {}, (1.0, 2.0)),
            (oq.Point2D, ((1.5, -2),), {}, (1.5, -2.0)),
            (oq.Point2D, (), {"x": 3, "y": 4}, (3.0, 4.0)),
            (oq.Point3D, (1, 2, 3), {}, (1.0, 2.0, 3.0)),
            (oq.Point3D, ([1, 2, 3],), {}, (1.0, 2.0, 3.0)),
            (oq.Point3D, (oq.Point3D(4, 5, 6),), {}, (4.0, 5.0, 6.0)),
            (oq.Point3D, (), {}, (0.0, 0.0, 0.0)),
            (oq.Vector2D, (1, 2), {}, (1.0, 2.0)),
            (oq.Vector2D, ((1, 2),), {}, (1.0, 2.0)),
            (oq.Vector3D, (1, 2, 3), {}, (1.0, 2.0, 3.0)),
            (oq.Vector3D, ([1, 2, 3],), {}, (1.0, 2.0, 3.0)),
            (oq.Vector3D, (oq.Point3D(1, 1, 1), oq.Point3D(2, 3, 4)), {},
             (1.0, 2.0, 3.0)),
        ]
        for cls, args, kwargs, expected in cases:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                p = cls(*args, **kwargs)
                self.assertIs(type(p), cls)
                self.assertEqual(tuple(p), expected)
        for cls, args in ((oq.Point3D, (1, 2)), (oq.Point3D, (1, 2, 3, 4)),
                          (oq.Point2D, (1, 2, 3)), (oq.Vector2D, ("ab",)),
                          (oq.Point2D, ("1", "2"))):
            with self.subTest(cls=cls.__name__, args=args):
                with self.assertRaises(TypeError):
                    cls(*args)

    def test_indexing_counts_from_the_end_with_negative_indices(self):
        p = oq.Point3D(1, 2, 3)
        self.assertEqual([p[-1], p[-2], p[-3]], [3.0, 2.0, 1.0])
        self.assertEqual(p[0:2], [1.0, 2.0])
        self.assertEqual(p[::-1], [3.0, 2.0, 1.0])
        p[-1] = 7
        p[0] = -1
        self.assertEqual(p, (-1, 2, 7))
        for bad in (3, -4, 100):
            with self.subTest(index=bad):
                with self.assertRaises(IndexError):
                    p[bad]
                with self.assertRaises(IndexError):
                    p[bad] = 0.0
        self.assertEqual(oq.Vector2D(5, 6)[-1], 6.0)

    def test_points_equal_tuples_and_lists(self):
        p = oq.Point3D(1, 2, 3)
        for equal in ((1, 2, 3), [1, 2, 3], [1.0, 2.0, 3.0], oq.Point3D(1, 2, 3),
                      oq.Vector3D(1, 2, 3)):
            with self.subTest(other=equal):
                self.assertTrue(p == equal)
                self.assertTrue(equal == p)
                self.assertFalse(p != equal)
        for different in ((1, 2, 4), [1, 2], (1, 2, 3, 4), "abc", None, 1.0,
                          oq.Point3D(1, 2, 4)):
            with self.subTest(other=different):
                self.assertFalse(p == different)
                self.assertFalse(different == p)
                self.assertTrue(p != different)
        self.assertEqual(oq.Vector2D(1, 2), (1, 2))
        self.assertIn((1, 2, 3), [oq.Point3D(0, 0, 0), p])

    def test_mutable_points_are_not_hashable(self):
        for p in (oq.Point2D(1, 2), oq.Point3D(1, 2, 3), oq.Vector2D(1, 2),
                  oq.Vector3D(1, 2, 3)):
            with self.subTest(type=type(p).__name__):
                self.assertIsNone(type(p).__hash__)
                with self.assertRaises(TypeError):
                    hash(p)
                with self.assertRaises(TypeError):
                    {p}

    def test_division_by_zero_raises_zero_division_error(self):
        cases = [
            ("point by 0", lambda: oq.Point3D(1, 2, 3) / 0),
            ("point by 1e-31", lambda: oq.Point2D(1, 2) / 1e-31),
            ("vector by 0", lambda: oq.Vector3D(1, 2, 3) / 0.0),
            ("vector by -0", lambda: oq.Vector2D(1, 2) / -0.0),
            ("null vector normalized", lambda: oq.Vector3D(0, 0, 0).normalize()),
        ]
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ZeroDivisionError,
                                            r"^\[Point::operator/\] Cannot divide"):
                    call()
        self.assertEqual(oq.Point3D(2, 4, 6) / 2, (1, 2, 3))
        self.assertEqual(oq.Vector2D(3, 4).normalize(), (0.6, 0.8))
        with self.assertRaises(TypeError):
            oq.Point3D(1, 2, 3) / "2"

    def test_copies_and_pickles_are_independent(self):
        for p in (oq.Point2D(1, 2), oq.Point3D(1, 2, 3), oq.Vector3D(1, 2, 3)):
            with self.subTest(type=type(p).__name__):
                for duplicate in (copy.copy(p), copy.deepcopy(p),
                                  pickle.loads(pickle.dumps(p))):
                    self.assertIs(type(duplicate), type(p))
                    self.assertEqual(duplicate, p)
                    duplicate[0] = 99
                    self.assertEqual(p[0], 1.0)

    def test_point_in_box(self):
        box = oq.BoundingBox3D()
        box.add_point(oq.Point3D(0, 0, 0))
        box.add_point(oq.Point3D(1, 1, 1))
        self.assertIn(oq.Point3D(1, 0.5, 0), box)
        self.assertNotIn(oq.Point3D(1, 0.5, 1.5), box)

    def test_vectors(self):
        v = oq.Vector3D(oq.Point3D([1, 1, 1]), oq.Point3D([1, 4, 1]))
        self.assertAlmostEqual(v.length(), 3.0)
        self.assertEqual(oq.Vector3D([1, 0, 0]).cross(oq.Vector3D([0, 1, 0])),
                         oq.Vector3D([0, 0, 1]))
        self.assertIsInstance(v, oq.Point3D)

    def test_boxes(self):
        box = oq.BoundingBox2D()
        self.assertTrue(box.is_empty())
        box.add_point(oq.Point2D([0, 0]))
        box.add_point(oq.Point2D([2, 1]))
        self.assertTrue(box.contains(oq.Point2D([1, 1])))
        self.assertEqual(box.max(), oq.Point2D([2, 1]))


class GridTest(unittest.TestCase):
    def setUp(self):
        self.grid = oq.LightRegularGrid2D(oq.Point2D([1, 2]), [2, 3], [0.5, 1.0])

    def test_counts_and_indices(self):
        grid = self.grid
        self.assertEqual(grid.nb_cells(), 6)
        self.assertEqual(len(grid), 6)
        self.assertEqual(grid.nb_grid_vertices(), 12)
        self.assertEqual(grid.vertex_index([1, 2]), 7)
        self.assertEqual(grid.vertex_indices(7), [1, 2])
        self.assertEqual(grid.cell_indices(5), [1, 2])
        self.assertEqual(grid.grid_point([2, 3]), oq.Point2D([2, 5]))
        self.assertEqual(grid.cells(oq.Point2D([1.5, 3.5])), [[0, 1], [1, 1]])
        self.assertEqual(grid.closest_vertex(oq.Point2D([9, 9])), [2, 3])
        self.assertEqual(grid.native_extension(), "qn_lrgd2d")
        self.assertIn("cells=[2, 3]", repr(grid))

    def test_indices_out_of_range_raise_index_error(self):
        grid = self.grid
        for call in (lambda: grid.vertex_indices(12),
                     lambda: grid.cell_indices(6),
                     lambda: grid.vertex_index([3, 0]),
                     lambda: grid.nb_cells_in_direction(2)):
            with self.assertRaises(IndexError):
                call()
        with self.assertRaises(TypeError):
            grid.vertex_indices(-1)
        with self.assertRaises(TypeError):
            oq.LightRegularGrid2D(oq.Point2D([0, 0]), [1, 2, 3], [1.0, 1.0])
        with self.assertRaisesRegex(RuntimeError, "CellArray"):
            oq.LightRegularGrid3D(oq.Point3D([0, 0, 0]), [1, 0, 1], [1.0, 1.0, 1.0])

    def test_vertex_attributes_round_trip(self):
        grid = self.grid
        values = [float(v) for v in range(12)]
        grid.set_grid_vertex_attribute("f", values)
        self.assertEqual(grid.grid_vertex_attribute("f"), values)
        self.assertEqual(grid.grid_vertex_attribute_names(), ["f"])
        with self.assertRaises(ValueError):
            grid.set_grid_vertex_attribute("f", [1.0])
        with self.assertRaisesRegex(RuntimeError, "Could not find attribute 'g'"):
            grid.grid_vertex_attribute("g")
        self.assertTrue(math.isclose(grid.cell_size(), 0.5))


class MeshTest(unittest.TestCase):
    def test_point_set_with_attributes(self):
        points = oq.PointSet3D()
        self.assertEqual(points.create_point(oq.Point3D([0, 0, 0])), 0)
        self.assertEqual(points.create_point(oq.Point3D([1, 2, 3])), 1)
        self.assertEqual(len(points), 2)
        self.assertEqual(points.point(1), oq.Point3D([1, 2, 3]))
        self.assertEqual(points.bounding_box().max(), oq.Point3D([1, 2, 3]))
        points.set_vertex_attribute("quarn_implicit_value", [0.5, 1.5])
        self.assertEqual(points.vertex_attribute("quarn_implicit_value"), [0.5, 1.5])
        self.assertIsInstance(points, oq.VertexSet)
        self.assertEqual(points.type_name(), "PointSet3D")
        with self.assertRaises(IndexError):
            points.point(2)

    def test_surface_and_solid(self):
        surface = oq.TriangulatedSurface3D()
        for p in ([0, 0, 0], [1, 0, 0], [0, 1, 0]):
            surface.create_point(oq.Point3D(p))
        self.assertEqual(surface.create_triangle([0, 1, 2]), 0)
        with self.assertRaises(IndexError):
            surface.create_triangle([0, 1, 3])
        self.assertEqual(surface.polygon_vertices(0), [0, 1, 2])
        solid = oq.TetrahedralSolid3D()
        for p in ([0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]):
            solid.create_point(oq.Point3D(p))
        solid.create_tetrahedron([0, 1, 2, 3])
        self.assertAlmostEqual(abs(solid.polyhedron_volume(0)), 1.0 / 6.0)
        self.assertIn("1 polyhedra", repr(solid))


class FileTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_point_set_round_trip_and_csv(self):
        points = oq.PointSet2D()
        points.create_point(oq.Point2D([1, 2]))
        points.set_vertex_attribute("w", [0.25])
        oq.save_point_set(points, self.path("points.qn_pts2d"))
        loaded = oq.load_point_set2d(self.path("points.qn_pts2d"))
        self.assertEqual(loaded.point(0), oq.Point2D([1, 2]))
        self.assertEqual(loaded.vertex_attribute("w"), [0.25])
        with open(self.path("points.csv"), "w") as csv:
            csv.write("x,y,z,value\n0,0,1,5\n1,1,2,6\n")
        loaded3d = oq.load_point_set3d(self.path("points.csv"))
        self.assertEqual(loaded3d.vertex_attribute("value"), [5.0, 6.0])
        with self.assertRaisesRegex(RuntimeError, "missing.csv"):
            oq.load_point_set3d(self.path("missing.csv"))

    def test_grid_round_trip_and_vtk(self):
        grid = oq.LightRegularGrid3D(oq.Point3D([0, 0, 0]), [2, 2, 2], [1.0, 1.0, 1.0])
        grid.set_grid_vertex_attribute("f", [float(v) for v in range(27)])
        oq.save_light_regular_grid(grid, self.path("grid.qn_lrgd3d"))
        loaded = oq.load_light_regular_grid3d(self.path("grid.qn_lrgd3d"))
        self.assertEqual(loaded.grid_vertex_attribute("f")[26], 26.0)
        oq.save_grid_vtk(grid, self.path("grid.vtu"))
        self.assertTrue(os.path.getsize(self.path("grid.vtu")) > 0)


class LibraryTest(unittest.TestCase):
    def test_initialize_and_no_constructor(self):
        oq.OpenQuarnMeshLibrary.initialize()
        oq.OpenQuarnMeshLibrary.initialize()
        with self.assertRaises(TypeError):
            oq.OpenQuarnMeshLibrary()


def triangle_surface():
    surface = oq.TriangulatedSurface3D()
    for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0)):
        surface.create_point(oq.Point3D(p))
    surface.create_triangle([0, 1, 2])
    return surface


def unit_tetrahedron():
    solid = oq.TetrahedralSolid3D()
    for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)):
        solid.create_point(oq.Point3D(p))
    solid.create_tetrahedron([0, 1, 2, 3])
    return solid


class ErrorTest(unittest.TestCase):
    def test_library_errors_are_openquarn_errors_and_runtime_errors(self):
        self.assertTrue(issubclass(oq.OpenQuarnError, RuntimeError))
        self.assertEqual(oq.OpenQuarnError.__module__, "openquarn")
        with self.assertRaisesRegex(oq.OpenQuarnError,
                                    r"^\[CellArray::CellArray\]") as caught:
            oq.LightRegularGrid2D(oq.Point2D([0, 0]), [0, 1], [1.0, 1.0])
        self.assertIs(type(caught.exception), oq.OpenQuarnError)
        try:
            oq.PointSet2D().vertex_attribute("missing")
        except RuntimeError as error:  # Scripts written before still work.
            self.assertIsInstance(error, oq.OpenQuarnError)
        else:
            self.fail("no error")

    def test_the_scalar_function_module_raises_the_same_class(self):
        calls = (
            lambda: sf.DataPointsManager2D().data_points_mean_value(),
            lambda: sf.FDMCurvatureMinimization2D(
                sf.ComputationGrid2D(oq.Point2D([0, 0]), [3, 3], [1.0, 1.0]),
                sf.DataPointsManager2D()),
            lambda: sf.ComputationGrid3D(oq.Point3D([0, 0, 0]), [1, 0, 1],
                                         [1.0, 1.0, 1.0]),
        )
        for call in calls:
            with self.subTest(call=call):
                with self.assertRaises(oq.OpenQuarnError) as caught:
                    call()
                self.assertIs(type(caught.exception), oq.OpenQuarnError)
        # Python errors stay what they were.
        with self.assertRaises(IndexError):
            sf.DataPointsManager2D().data_point_value(0)

    def test_messages_with_bytes_that_are_not_utf8_keep_the_file_name(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "latin1.csv")
            with open(path, "wb") as csv:
                csv.write(b"x,y,z\n0,0,0\n1,\xff,2\n")
            with self.assertRaises(oq.OpenQuarnError) as caught:
                oq.load_point_set3d(path)
            self.assertIn("latin1.csv", str(caught.exception))
            self.assertIn("\\xff", str(caught.exception))


class MeshIterationTest(unittest.TestCase):
    def test_meshes_iterate_over_their_vertex_positions(self):
        point_set = oq.PointSet2D()
        for p in ((0, 1), (2, 3)):
            point_set.create_point(oq.Point2D(p))
        hybrid = oq.HybridSolid3D()
        corners = [(i & 1, (i >> 1) & 1, i >> 2) for i in range(8)]
        for p in corners:
            hybrid.create_point(oq.Point3D(p))
        hybrid.create_hexahedron(list(range(8)))
        cases = [
            (oq.PointSet3D(), []),
            (point_set, [(0, 1), (2, 3)]),
            (triangle_surface(), [(0, 0, 0), (1, 0, 0), (0, 1, 0)]),
            (unit_tetrahedron(), [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]),
            (hybrid, corners),
        ]
        for mesh, expected in cases:
            with self.subTest(mesh=mesh.type_name()):
                self.assertEqual(len(mesh), len(expected))
                self.assertEqual(list(mesh), expected)
                self.assertEqual([tuple(p) for p in mesh],
                                 [tuple(map(float, p)) for p in expected])

    def test_iteration_yields_copies_and_keeps_the_mesh_alive(self):
        iterator = iter(triangle_surface())
        gc.collect()
        first = next(iterator)
        first[0] = 42.0
        self.assertEqual(list(iterator), [(1, 0, 0), (0, 1, 0)])
        surface = triangle_surface()
        self.assertEqual(next(iter(surface)), (0, 0, 0))

    def test_iteration_follows_vertices_added_during_the_loop(self):
        points = oq.PointSet3D()
        points.create_point(oq.Point3D(0, 0, 0))
        seen = []
        for p in points:
            seen.append(tuple(p))
            if len(points) < 3:
                points.create_point(oq.Point3D(len(points), 0, 0))
        self.assertEqual(seen, [(0, 0, 0), (1, 0, 0), (2, 0, 0)])


class AttributeViewTest(unittest.TestCase):
    def test_vertex_attribute_views_share_the_values(self):
        points = oq.PointSet3D()
        for i in range(4):
            points.create_point(oq.Point3D(i, 0, 0))
        points.set_vertex_attribute("f", [0.5, 1.5, 2.5, 3.5])
        view = points.vertex_attribute_view("f")
        self.assertEqual((view.format, view.ndim, view.shape, view.readonly),
                         ("d", 1, (4,), False))
        self.assertTrue(view.c_contiguous)
        self.assertEqual(view.tolist(), [0.5, 1.5, 2.5, 3.5])
        view[1] = -7.0
        self.assertEqual(points.vertex_attribute("f"), [0.5, -7.0, 2.5, 3.5])
        points.set_vertex_attribute("f", [9.0, 8.0, 7.0, 6.0])
        self.assertEqual(view.tolist(), [9.0, 8.0, 7.0, 6.0])
        self.assertEqual(len(view.cast("B")), 4 * 8)
        self.assertEqual(view.obj.name, "f")
        self.assertIs(view.obj.owner, points)

    def test_position_views_have_one_row_per_vertex(self):
        for mesh, dimension in ((triangle_surface(), 3),
                                (oq.convert_grid_into_triangulated_surface(
                                    oq.LightRegularGrid2D(oq.Point2D(0, 0),
                                                          [1, 1], [1.0, 2.0])),
                                 2)):
            with self.subTest(mesh=mesh.type_name()):
                view = mesh.vertex_attribute_view("points")
                self.assertEqual(view.shape, (len(mesh), dimension))
                self.assertEqual(view.tolist(),
                                 [list(p) for p in mesh.points()])
                view[1, 0] = 5.0
                self.assertEqual(mesh.point(1)[0], 5.0)

    def test_grid_views_are_indexed_by_vertex_and_cell(self):
        grid = oq.LightRegularGrid2D(oq.Point2D(0, 0), [2, 3], [1.0, 1.0])
        grid.set_grid_vertex_attribute("f", [float(v) for v in range(12)])
        grid.set_cell_attribute("c", [0.0] * 6)
        vertices = grid.grid_vertex_attribute_view("f")
        cells = grid.cell_attribute_view("c")
        self.assertEqual(vertices.shape, (12,))
        self.assertEqual(vertices[grid.vertex_index([1, 2])], 7.0)
        cells[grid.cell_index([1, 2])] = 4.0
        self.assertEqual(grid.cell_attribute("c")[5], 4.0)

    def test_a_view_keeps_its_mesh_alive(self):
        def view_of_a_dropped_mesh():
            points = oq.PointSet2D()
            points.create_point(oq.Point2D(3, 4))
            points.set_vertex_attribute("f", [1.25])
            return points.vertex_attribute_view("f")

        view = view_of_a_dropped_mesh()
        gc.collect()
        oq.PointSet2D().set_vertex_attribute("f", [])  # Reuse freed memory.
        self.assertEqual(view.tolist(), [1.25])
        self.assertEqual(view.obj.owner.point(0), (3, 4))

    def test_vertices_cannot_be_added_while_a_view_lives(self):
        cases = [
            ("point set", oq.PointSet3D(), "points"),
            ("surface", triangle_surface(), "points"),
            ("solid", unit_tetrahedron(), "points"),
        ]
        for name, mesh, attribute in cases:
            with self.subTest(name):
                view = mesh.vertex_attribute_view(attribute)
                copy_of_view = memoryview(view)
                with self.assertRaisesRegex(BufferError, "^create_point"):
                    mesh.create_point(oq.Point3D(1, 1, 1))
                view.release()
                with self.assertRaises(BufferError):
                    mesh.create_point(oq.Point3D(1, 1, 1))
                del copy_of_view
                count = len(mesh)
                self.assertEqual(mesh.create_point(oq.Point3D(1, 1, 1)), count)
        # A view of another mesh does not block this one.
        other = oq.PointSet3D()
        view = oq.PointSet3D().vertex_attribute_view("points")
        self.assertEqual(other.create_point(oq.Point3D(0, 0, 0)), 0)
        del view

    def test_attributes_without_a_view(self):
        surface = triangle_surface()
        surface.compute_polygon_adjacencies()
        with self.assertRaisesRegex(TypeError, "polygon_around_vertex"):
            surface.vertex_attribute_view("polygon_around_vertex")
        with self.assertRaisesRegex(oq.OpenQuarnError, "Could not find attribute"):
            surface.vertex_attribute_view("missing")
        # A refused view does not count as a live one.
        self.assertEqual(surface.create_point(oq.Point3D(2, 2, 2)), 3)


class CurveAndPolygonalSurfaceTest(unittest.TestCase):
    def test_edged_curve(self):
        curve = oq.EdgedCurve3D()
        for x in (0, 1, 3):
            curve.create_point(oq.Point3D(x, 0, 0))
        self.assertEqual(curve.create_edge(0, 1), 0)
        self.assertEqual(curve.create_edge(1, 2), 1)
        self.assertEqual((curve.nb_edges(), len(curve)), (2, 3))
        self.assertEqual(curve.edge_vertices(1), [1, 2])
        self.assertAlmostEqual(curve.edge_length(1), 2.0)
        curve.set_point(2, oq.Point3D(1, 4, 0))
        self.assertAlmostEqual(curve.edge_length(1), 4.0)
        self.assertIn("2 edges", repr(curve))
        for call in (lambda: curve.create_edge(0, 3), lambda: curve.edge_vertices(2),
                     lambda: curve.edge_length(5), lambda: curve.set_point(3, oq.Point3D())):
            with self.assertRaises(IndexError):
                call()

    def test_polygonal_surface(self):
        surface = oq.PolygonalSurface3D()
        for p in ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (2, 0, 0)):
            surface.create_point(oq.Point3D(p))
        self.assertEqual(surface.create_polygon([0, 1, 2, 3]), 0)
        self.assertEqual(surface.create_polygon([1, 4, 2]), 1)
        self.assertEqual(surface.polygon_vertices(0), [0, 1, 2, 3])
        self.assertIn("2 polygons", repr(surface))
        with self.assertRaises(IndexError):
            surface.create_polygon([0, 1, 5])
        with self.assertRaisesRegex(oq.OpenQuarnError,
                                    r"^\[SurfaceMeshBuilder::create_polygon\]"):
            surface.create_polygon([0, 1])
        surface.compute_polygon_adjacencies()

    def test_native_files_round_trip(self):
        curve = oq.EdgedCurve3D()
        curve.create_point(oq.Point3D(0, 0, 0))
        curve.create_point(oq.Point3D(0, 0, 2))
        curve.create_edge(0, 1)
        surface = oq.PolygonalSurface3D()
        for p in ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)):
            surface.create_point(oq.Point3D(p))
        surface.create_polygon([0, 1, 2, 3])
        with tempfile.TemporaryDirectory() as folder:
            oq.save_edged_curve(curve, os.path.join(folder, "c.qn_edc3d"))
            oq.save_polygonal_surface(surface, os.path.join(folder, "s.qn_psf3d"))
            oq.save_edged_curve(curve, os.path.join(folder, "c.vtp"))
            loaded_curve = oq.load_edged_curve3d(os.path.join(folder, "c.qn_edc3d"))
            loaded_surface = oq.load_polygonal_surface3d(
                os.path.join(folder, "s.qn_psf3d"))
        self.assertEqual(loaded_curve.points(), curve.points())
        self.assertEqual(loaded_curve.edge_vertices(0), [0, 1])
        self.assertEqual(loaded_surface.polygon_vertices(0), [0, 1, 2, 3])


MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "data", "models")


def model_path(name):
    return os.path.join(MODELS, name)


def tetrahedra_volume(mesh):
    return sum(mesh.polyhedron_volume(t) for t in range(mesh.nb_polyhedra()))


def mesh_point(brep, cmv):
    return brep.component(cmv.component_id).mesh().point(cmv.vertex)


class BRepTest(unittest.TestCase):
    """Models loaded from the sample files of data/models."""

    breps = {}

    @classmethod
    def load(cls, name):
        if name not in cls.breps:
            cls.breps[name] = oq.load_brep(model_path(name))
        return cls.breps[name]

    @classmethod
    def tearDownClass(cls):
        cls.breps.clear()

    def test_samples_have_their_components_and_meshes(self):
        # (file, corners, lines, surfaces, blocks, volume, volume tolerance);
        # the hole's section is a polygon inside the circle of radius 0.4.
        cases = [
            ("unit_cube.msh", 8, 12, 6, 1, 1.0, 1e-12),
            ("unit_cube_binary.msh", 8, 12, 6, 1, 1.0, 1e-12),
            ("box_with_hole.msh", 10, 15, 7, 1, 4.0 - math.pi * 0.16, 0.03),
            ("two_boxes.msh", 12, 20, 11, 2, 2.0, 1e-12),
            ("well_box.msh", 12, 15, 6, 1, 4.0, 1e-12),
        ]
        for name, corners, lines, surfaces, blocks, volume, tolerance in cases:
            with self.subTest(name):
                brep = self.load(name)
                self.assertEqual(
                    (brep.nb_corners(), brep.nb_lines(), brep.nb_surfaces(),
                     brep.nb_blocks(), brep.nb_components()),
                    (corners, lines, surfaces, blocks,
                     corners + lines + surfaces + blocks))
                self.assertEqual((len(brep.corners()), len(brep.lines()),
                                  len(brep.surfaces()), len(brep.blocks())),
                                 (corners, lines, surfaces, blocks))
                kinds = [(brep.corners(), oq.Corner3D, oq.PointSet3D, "Corner"),
                         (brep.lines(), oq.Line3D, oq.EdgedCurve3D, "Line"),
                         (brep.surfaces(), oq.Surface3D,
                          oq.TriangulatedSurface3D, "Surface"),
                         (brep.blocks(), oq.Block3D, oq.TetrahedralSolid3D,
                          "Block")]
                for components, component_class, mesh_class, kind in kinds:
                    for component in components:
                        self.assertIs(type(component), component_class)
                        self.assertEqual(component.component_type(), kind)
                        mesh = component.mesh()
                        self.assertIs(type(mesh), mesh_class)
                        self.assertEqual(component.mesh_type(), mesh.type_name())
                        self.assertTrue(mesh.is_read_only())
                for corner in brep.corners():
                    self.assertEqual(len(corner.mesh()), 1)
                for line in brep.lines():
                    self.assertGreaterEqual(line.mesh().nb_edges(), 1)
                for surface in brep.surfaces():
                    self.assertGreater(surface.mesh().nb_polygons(), 0)
                total = sum(tetrahedra_volume(b.mesh()) for b in brep.blocks())
                self.assertAlmostEqual(total, volume, delta=tolerance)
                for block in brep.blocks():
                    mesh = block.mesh()
                    self.assertGreater(mesh.nb_polyhedra(), 100)
                    self.assertTrue(all(mesh.polyhedron_volume(t) > 0
                                        for t in range(mesh.nb_polyhedra())))
                # Every block vertex is linked to exactly one unique vertex,
                # and every unique vertex reaches a block.
                nb_block_vertices = sum(len(b.mesh()) for b in brep.blocks())
                linked = 0
                for u in range(brep.nb_unique_vertices()):
                    in_blocks = brep.component_mesh_vertices(u, "Block")
                    self.assertGreaterEqual(len(in_blocks), 1)
                    linked += len(in_blocks)
                self.assertEqual(linked, nb_block_vertices)
                self.assertTrue(oq.brep_conformity_report(brep).is_conformal())

    def test_unit_cube_has_the_cubes_topology(self):
        brep = self.load("unit_cube.msh")
        for line in brep.lines():
            self.assertEqual(len(brep.boundaries(line)), 2)
            self.assertEqual(brep.nb_boundaries(line), 2)
            self.assertEqual(brep.nb_incidences(line.id()), 2)
            for corner in brep.boundaries(line):
                self.assertIn(line, brep.incidences(corner))
                self.assertTrue(brep.is_boundary(corner, line))
                self.assertFalse(brep.is_boundary(line.id(), corner.id()))
            for surface in brep.incidences(line):
                self.assertIn(line, brep.boundaries(surface))
        for corner in brep.corners():
            self.assertEqual(len(brep.incidences(corner)), 3)
            self.assertEqual(brep.embedding_surfaces(corner), [])
            self.assertEqual(brep.embedding_blocks(corner), [])
        block = brep.blocks()[0]
        for surface in brep.surfaces():
            self.assertEqual(brep.nb_boundaries(surface), 4)
            self.assertEqual(brep.incidences(surface), [block])
        self.assertEqual(set(brep.boundaries(block)), set(brep.surfaces()))
        self.assertEqual(brep.nb_internals(block), 0)
        self.assertEqual(block.name(), "cube")
        self.assertEqual({s.name() for s in brep.surfaces()},
                         {"bottom", "top", "Surface 1", "Surface 2",
                          "Surface 3", "Surface 4"})
        self.assertEqual(brep.corners()[0].name(), "Point 1")
        self.assertEqual(brep.lines()[11].name(), "Curve 12")

    def test_a_corner_vertex_is_shared_by_its_lines_surfaces_and_block(self):
        brep = self.load("unit_cube.msh")
        block = brep.blocks()[0]
        for corner in brep.corners():
            with self.subTest(corner=corner.name()):
                u = brep.unique_vertex(corner, 0)
                self.assertEqual(brep.unique_vertex(corner.id(), 0), u)
                cmvs = brep.component_mesh_vertices(u)
                self.assertEqual(len(cmvs), 8)
                self.assertEqual(
                    sorted(c.component_type for c in cmvs),
                    ["Block"] + ["Corner"] + ["Line"] * 3 + ["Surface"] * 3)
                self.assertIn(cmvs[0], cmvs)
                position = corner.mesh().point(0)
                self.assertEqual(brep.point(u), position)
                for cmv in cmvs:
                    self.assertEqual(mesh_point(brep, cmv), position)
                    self.assertEqual(brep.unique_vertex(cmv.component_id,
                                                        cmv.vertex), u)
                lines = brep.component_mesh_vertices(u, "Line")
                self.assertEqual({c.component_id for c in lines},
                                 {line.id() for line in brep.incidences(corner)})
                for line in brep.incidences(corner):
                    self.assertEqual(len(brep.component_mesh_vertices(u, line)), 1)
                self.assertEqual(len(brep.component_mesh_vertices(u, "Surface")), 3)
                self.assertTrue(brep.has_component_mesh_vertices(u, "Block"))
                self.assertEqual(len(brep.component_mesh_vertices(u, block)), 1)
        box = brep.bounding_box()
        self.assertEqual((box.min(), box.max()), ((0, 0, 0), (1, 1, 1)))

    def test_two_boxes_share_one_surface(self):
        brep = self.load("two_boxes.msh")
        blocks = {b.name(): b for b in brep.blocks()}
        self.assertEqual(set(blocks), {"left", "right"})
        shared = [s for s in brep.surfaces() if brep.nb_incidences(s) == 2]
        self.assertEqual(len(shared), 1)
        surface = shared[0]
        self.assertEqual(set(brep.incidences(surface)), set(blocks.values()))
        for block in blocks.values():
            self.assertTrue(brep.is_boundary(surface, block))
            self.assertEqual(len(brep.boundaries(block)), 6)
        mesh = surface.mesh()
        for v in range(len(mesh)):
            self.assertEqual(mesh.point(v)[0], 1.0)
            u = brep.unique_vertex(surface, v)
            for block in blocks.values():
                self.assertEqual(len(brep.component_mesh_vertices(u, block)), 1)
        for line in brep.boundaries(surface):
            self.assertEqual(brep.nb_incidences(line), 3)

    def test_box_with_hole_has_a_cylinder_bounded_by_two_circles(self):
        brep = self.load("box_with_hole.msh")
        self.assertEqual(brep.nb_boundaries(brep.blocks()[0]), 7)
        circles = [line for line in brep.lines() if brep.nb_boundaries(line) == 1]
        self.assertEqual(len(circles), 2)
        for circle in circles:
            self.assertEqual(len(brep.incidences(circle)), 2)
        holed = [s for s in brep.surfaces() if brep.nb_boundaries(s) == 5]
        self.assertEqual(len(holed), 2)

    def test_wells_are_internal_lines_of_the_block(self):
        brep = self.load("well_box.msh")
        block = brep.blocks()[0]
        self.assertEqual(block.name(), "reservoir")
        wells = brep.internal_lines(block)
        self.assertEqual(len(wells), 3)
        self.assertEqual(brep.nb_internals(block), 3)
        self.assertEqual(brep.internal_corners(block), [])
        self.assertEqual(brep.internal_surfaces(block), [])
        for line in wells:
            self.assertEqual(line.name(), "well")
            self.assertEqual(brep.embedding_blocks(line), [block])
            self.assertEqual(brep.embedding_surfaces(line), [])
            self.assertTrue(brep.is_internal(line, block))
            self.assertTrue(brep.is_internal(line.id(), block.id()))
            self.assertEqual(brep.nb_incidences(line), 0)
            self.assertEqual(brep.nb_embeddings(line), 1)
            mesh = line.mesh()
            for v in range(len(mesh)):
                u = brep.unique_vertex(line, v)
                in_block = brep.component_mesh_vertices(u, block)
                self.assertEqual(len(in_block), 1)
                self.assertTrue(block.mesh().point(in_block[0]).inexact_equal(
                    mesh.point(v)))
                self.assertTrue(0.1 < mesh.point(v)[2] < 0.9)
        for surface in brep.surfaces():
            self.assertEqual(brep.internal_lines(surface), [])
            self.assertEqual(brep.internal_corners(surface), [])
            self.assertEqual(brep.embedding_blocks(surface), [])

    def test_components_are_found_by_id(self):
        brep = self.load("two_boxes.msh")
        lookups = [(brep.corners(), brep.corner, brep.has_corner),
                   (brep.lines(), brep.line, brep.has_line),
                   (brep.surfaces(), brep.surface, brep.has_surface),
                   (brep.blocks(), brep.block, brep.has_block)]
        for components, find, has in lookups:
            for component in components:
                self.assertEqual(len(component.id()), 36)
                self.assertEqual(find(component.id()), component)
                self.assertEqual(brep.component(component.id()), component)
                self.assertIs(type(brep.component(component.id())),
                              type(component))
                self.assertTrue(has(component.id()))
                self.assertTrue(brep.has_component(component.id()))
        line_id = brep.lines()[0].id()
        self.assertFalse(brep.has_corner(line_id))
        with self.assertRaisesRegex(oq.OpenQuarnError,
                                    r"^\[BRep::corner\] Unknown corner " + line_id):
            brep.corner(line_id)
        unknown = "00000000-0000-4000-8000-000000000000"
        self.assertFalse(brep.has_component(unknown))
        for call in (lambda: brep.component(unknown),
                     lambda: brep.block(unknown),
                     lambda: brep.nb_boundaries(unknown),
                     lambda: brep.unique_vertex(unknown, 0)):
            with self.assertRaises(oq.OpenQuarnError):
                call()
        with self.assertRaises(oq.OpenQuarnError):
            brep.corner("not an id")

    def test_components_compare_and_hash_as_model_components(self):
        brep = self.load("unit_cube.msh")
        first, again = brep.corners()[0], brep.corners()[0]
        self.assertEqual(first, again)
        self.assertEqual(hash(first), hash(again))
        self.assertNotEqual(first, brep.corners()[1])
        self.assertNotEqual(first, first.id())
        self.assertEqual(len(set(brep.corners() + brep.corners())), 8)
        # Another load of the same file is another model.
        other = oq.load_brep(model_path("unit_cube.msh"))
        self.assertNotEqual(other.corners()[0], first)
        self.assertRegex(repr(first), r"^Corner3D\('Point 1', [0-9a-f-]{36}\)$")
        self.assertRegex(repr(brep), r"^BRep\(corners=8, lines=12, surfaces=6, "
                                     r"blocks=1, unique_vertices=\d+\)$")

    def test_bad_arguments_raise_python_errors(self):
        brep = self.load("unit_cube.msh")
        corner, line = brep.corners()[0], brep.lines()[0]
        nb_unique = brep.nb_unique_vertices()
        cases = [
            (IndexError, lambda: brep.unique_vertex(corner, 1)),
            (IndexError, lambda: brep.unique_vertex(line.id(), len(line.mesh()))),
            (IndexError, lambda: brep.component_mesh_vertices(nb_unique)),
            (IndexError, lambda: brep.component_mesh_vertices(nb_unique, "Line")),
            (IndexError, lambda: brep.component_mesh_vertices(nb_unique, line)),
            (IndexError, lambda: brep.has_component_mesh_vertices(nb_unique, "Line")),
            (IndexError, lambda: brep.point(nb_unique)),
            (ValueError, lambda: brep.component_mesh_vertices(0, "corner")),
            (ValueError, lambda: brep.has_component_mesh_vertices(0, "Edge")),
            (TypeError, lambda: brep.boundaries(corner)),
            (TypeError, lambda: brep.internal_surfaces(line)),
            (TypeError, lambda: brep.nb_boundaries(3)),
            (TypeError, lambda: brep.unique_vertex(None, 0)),
            (TypeError, lambda: brep.unique_vertex(corner, -1)),
            (TypeError, lambda: oq.Corner3D.mesh(line)),
            (TypeError, lambda: oq.PointSet3D.create_point(brep, oq.Point3D())),
            (TypeError, oq.Corner3D),
            (TypeError, oq.Component3D),
            (TypeError, oq.ComponentMeshVertex),
            (TypeError, oq.BRepConformityReport),
        ]
        for error, call in cases:
            with self.subTest(error=error.__name__, call=call):
                with self.assertRaises(error):
                    call()
        # A component of another model is looked up by its id.
        with self.assertRaisesRegex(oq.OpenQuarnError, r"^\[BRep::"):
            oq.BRep().boundaries(line)

    def test_component_meshes_are_read_only(self):
        brep = oq.load_brep(model_path("unit_cube.msh"))
        corner, line = brep.corners()[0], brep.lines()[0]
        surface, block = brep.surfaces()[0], brep.blocks()[0]
        p = oq.Point3D(5, 5, 5)
        cases = [
            ("create_point", corner.mesh(), lambda m: m.create_point(p)),
            ("set_point", corner.mesh(), lambda m: m.set_point(0, p)),
            ("create_point", line.mesh(), lambda m: m.create_point(p)),
            ("set_point", line.mesh(), lambda m: m.set_point(0, p)),
            ("create_edge", line.mesh(), lambda m: m.create_edge(0, 1)),
            ("create_point", surface.mesh(), lambda m: m.create_point(p)),
            ("create_triangle", surface.mesh(), lambda m: m.create_triangle([0, 1, 2])),
            ("compute_polygon_adjacencies", surface.mesh(),
             lambda m: m.compute_polygon_adjacencies()),
            ("create_point", block.mesh(), lambda m: m.create_point(p)),
            ("create_tetrahedron", block.mesh(),
             lambda m: m.create_tetrahedron([0, 1, 2, 3])),
            ("compute_polyhedron_adjacencies", block.mesh(),
             lambda m: m.compute_polyhedron_adjacencies()),
        ]
        for call, mesh, edit in cases:
            with self.subTest(call=call, mesh=mesh.type_name()):
                before = (len(mesh), mesh.points())
                with self.assertRaisesRegex(TypeError,
                                            "^" + call + ": this mesh belongs to a BRep"):
                    edit(mesh)
                self.assertEqual((len(mesh), mesh.points()), before)
        self.assertTrue(oq.brep_conformity_report(brep).is_conformal())

        # Attributes stay writable, except the positions.
        mesh = block.mesh()
        mesh.set_vertex_attribute("depth", [-q[2] for q in mesh])
        self.assertEqual(mesh.vertex_attribute("depth")[0], -mesh.point(0)[2])
        depth = mesh.vertex_attribute_view("depth")
        self.assertFalse(depth.readonly)
        depth[0] = 7.0
        self.assertEqual(mesh.vertex_attribute("depth")[0], 7.0)
        positions = mesh.vertex_attribute_view("points")
        self.assertTrue(positions.readonly)
        with self.assertRaises(TypeError):
            positions[0, 0] = 9.0
        self.assertEqual(positions.tolist()[0], list(mesh.point(0)))

        # Meshes made in Python, or loaded from their own files, are not.
        for free in (oq.PointSet3D(), oq.EdgedCurve3D(), oq.TetrahedralSolid3D()):
            self.assertFalse(free.is_read_only())
            self.assertEqual(free.create_point(p), 0)
            self.assertFalse(free.vertex_attribute_view("points").readonly)

    def test_the_read_only_mark_goes_with_the_mesh_object(self):
        def drop_a_read_only_mesh():
            brep = oq.load_brep(model_path("unit_cube.msh"))
            mesh = brep.corners()[0].mesh()
            self.assertTrue(mesh.is_read_only())
            # The same object comes back while it lives.
            self.assertIs(brep.corners()[0].mesh(), mesh)

        drop_a_read_only_mesh()
        gc.collect()
        # New meshes reuse the memory of the dropped one (CPython's allocator
        # hands it out again), without its mark.
        for mesh in [oq.PointSet3D() for _ in range(200)]:
            self.assertFalse(mesh.is_read_only())
            mesh.create_point(oq.Point3D(0, 0, 0))

    def test_components_and_meshes_keep_their_model_alive(self):
        def block_mesh():
            return oq.load_brep(model_path("well_box.msh")).blocks()[0].mesh()

        def well():
            brep = oq.load_brep(model_path("well_box.msh"))
            return brep.internal_lines(brep.blocks()[0])[0]

        def corner_view():
            brep = oq.load_brep(model_path("unit_cube.msh"))
            return brep.corners()[0].mesh().vertex_attribute_view("points")

        mesh = block_mesh()
        line = well()
        view = corner_view()
        gc.collect()
        # Reuse the memory the models would have freed.
        others = [oq.load_brep(model_path("unit_cube.msh")) for _ in range(3)]
        self.assertEqual(mesh.type_name(), "TetrahedralSolid3D")
        self.assertAlmostEqual(tetrahedra_volume(mesh), 4.0, delta=1e-12)
        self.assertEqual(line.name(), "well")
        self.assertGreaterEqual(line.mesh().nb_edges(), 1)
        self.assertEqual(view.tolist(), [list(view.obj.owner.point(0))])
        self.assertTrue(view.obj.owner.is_read_only())
        del others

    def test_native_files_round_trip(self):
        brep = self.load("well_box.msh")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "well_box.qn_brep")
            oq.save_brep(brep, path)
            copy = oq.load_brep(path)
        self.assertEqual(copy.nb_unique_vertices(), brep.nb_unique_vertices())
        for kind in ("corners", "lines", "surfaces", "blocks"):
            originals, copies = getattr(brep, kind)(), getattr(copy, kind)()
            self.assertEqual([c.id() for c in copies], [c.id() for c in originals])
            self.assertEqual([c.name() for c in copies],
                             [c.name() for c in originals])
            for original, loaded in zip(originals, copies):
                self.assertIs(type(loaded.mesh()), type(original.mesh()))
                self.assertEqual(loaded.mesh().points(), original.mesh().points())
                for relation in ("nb_boundaries", "nb_incidences", "nb_internals",
                                 "nb_embeddings"):
                    self.assertEqual(getattr(copy, relation)(loaded.id()),
                                     getattr(brep, relation)(original.id()))
        block = copy.blocks()[0]
        self.assertEqual([w.id() for w in copy.internal_lines(block)],
                         [w.id() for w in brep.internal_lines(brep.blocks()[0])])
        for u in range(0, copy.nb_unique_vertices(), 17):
            self.assertEqual(
                [(c.component_id, c.vertex) for c in copy.component_mesh_vertices(u)],
                [(c.component_id, c.vertex) for c in brep.component_mesh_vertices(u)])
        self.assertTrue(oq.brep_conformity_report(copy).is_conformal())
        oq.check_brep_conformity(copy)

    def test_vtk_multiblock_export(self):
        brep = self.load("two_boxes.msh")
        for save in (oq.save_brep, oq.save_brep_vtk):
            with self.subTest(save=save.__name__):
                with tempfile.TemporaryDirectory() as folder:
                    save(brep, os.path.join(folder, "two_boxes.vtm"))
                    with open(os.path.join(folder, "two_boxes.vtm")) as vtm:
                        self.assertIn("vtkMultiBlockDataSet", vtm.read())
                    pieces = [name for _, _, names in
                              os.walk(os.path.join(folder, "two_boxes"))
                              for name in names if name.endswith(".vtu")]
                    self.assertEqual(len(pieces), brep.nb_components())

    def test_an_empty_model(self):
        brep = oq.BRep()
        self.assertEqual((brep.nb_components(), brep.nb_unique_vertices()), (0, 0))
        self.assertEqual(brep.blocks(), [])
        self.assertTrue(brep.bounding_box().is_empty())
        self.assertTrue(oq.brep_conformity_report(brep).is_conformal())
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "empty.qn_brep")
            oq.save_brep(brep, path)
            self.assertEqual(oq.load_brep(path).nb_components(), 0)

    def test_bad_files_raise_errors_naming_the_file(self):
        with open(model_path("unit_cube.msh"), "rb") as msh:
            cube = msh.read()
        # (file name, content or None for no file, what the message says
        # after the file name)
        cases = [
            ("missing.msh", None, ""),
            ("missing.qn_brep", None, ": it does not exist"),
            ("truncated.msh", cube[:len(cube) // 2], ", line 353: 700 elements"),
            ("version.msh", b"$MeshFormat\n2.2 0 8\n$EndMeshFormat\n",
             ", line 2: MSH version 2.2 is not supported"),
            ("nodes.msh", cube.replace(b"$Elements\n27 700 1 700\n0 1 15 1\n1 1 ",
                                       b"$Elements\n27 700 1 700\n0 1 15 1\n1 99999 "),
             ", line 355: element 1 uses node 99999"),
            ("garbage.qn_brep", b"not a model at all", " is not a native"),
            ("model.obj", b"v 0 0 0\n", ": unknown extension 'obj'"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name, content, detail in cases:
                with self.subTest(name):
                    path = os.path.join(folder, name)
                    if content is not None:
                        with open(path, "wb") as file:
                            file.write(content)
                    with self.assertRaisesRegex(
                            oq.OpenQuarnError,
                            r"^\[load_brep\] .*" + re.escape(path + detail)):
                        oq.load_brep(path)
            with self.assertRaisesRegex(oq.OpenQuarnError,
                                        r"^\[save_brep\].*model\.xyz"):
                oq.save_brep(oq.BRep(), os.path.join(folder, "model.xyz"))

    def test_the_inspection_example_runs(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                              "..", "examples", "python", "inspect_model.py")
        environment = dict(os.environ,
                           PYTHONPATH=os.path.dirname(os.path.abspath(oq.__file__)))
        with tempfile.TemporaryDirectory() as folder:
            for model in ([], [model_path("well_box.msh")]):
                result = subprocess.run([sys.executable, script] + model,
                                        capture_output=True, text=True,
                                        cwd=folder, env=environment, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("(conformal)", result.stdout)
            self.assertIn("internal lines: well, well, well", result.stdout)
            for stem in ("box_with_hole", "well_box"):
                self.assertTrue(os.path.isfile(os.path.join(folder, stem + ".vtm")))
                self.assertTrue(os.path.isdir(os.path.join(folder, stem)))

    def test_the_model_library_initializes(self):
        oq.OpenQuarnModelLibrary.initialize()
        oq.OpenQuarnModelLibrary.initialize()
        with self.assertRaises(TypeError):
            oq.OpenQuarnModelLibrary()

class LoggerTest(unittest.TestCase):
    def setUp(self):
        self.level = oq.Logger.level()

    def tearDown(self):
        oq.Logger.set_level(self.level)

    def test_every_level_can_be_set(self):
        levels = [oq.LogLevel.trace, oq.LogLevel.debug, oq.LogLevel.info,
                  oq.LogLevel.warn, oq.LogLevel.error, oq.LogLevel.off]
        self.assertEqual([int(level) for level in levels], list(range(6)))
        for level in levels:
            with self.subTest(level=level.name):
                oq.Logger.set_level(level)
                self.assertEqual(oq.Logger.level(), level)
                for other in levels[:-1]:
                    self.assertEqual(oq.Logger.is_enabled(other),
                                     int(other) >= int(level))

    def run_script(self, script):
        """Runs a script in a new interpreter; the log goes to its stdout."""
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_the_level_filters_the_lines_of_scripts_and_libraries(self):
        output = self.run_script("""
            import openquarn as oq
            import quarn_numerics_py_scalar_function as sf

            def compute():
                grid = sf.ComputationGrid2D(oq.Point2D(0, 0), [4, 4], [1.0, 1.0])
                data = sf.DataPointsManager2D()
                for x in (0.5, 1.5, 2.5):
                    data.add_data_point(oq.Point2D(x, 1.2), 0.0, 1.0)
                    data.add_data_point(oq.Point2D(x, 2.8), 1.0, 1.0)
                sf.FDMCurvatureMinimization2D(grid, data).compute_scalar_function("f")

            print("-- default", flush=True)
            oq.Logger.log_debug("hidden debug")
            oq.Logger.log_info("shown info")
            compute()
            print("-- warn", flush=True)
            oq.Logger.set_level(oq.LogLevel.warn)
            oq.Logger.log_info("hidden info")
            oq.Logger.log_warn("shown warn")
            oq.Logger.log_error("shown error")
            print("-- trace", flush=True)
            oq.Logger.set_level(oq.LogLevel.trace)
            oq.Logger.log_trace("shown trace")
            compute()
            print("-- off", flush=True)
            oq.Logger.set_level(oq.LogLevel.off)
            oq.Logger.log_error("hidden error")
            compute()
            print("-- console off", flush=True)
            oq.Logger.set_level(oq.LogLevel.trace)
            oq.Logger.set_console_output(False)
            oq.Logger.log_error("hidden error")
        """)
        sections = dict(
            (block.split("\n", 1)[0], block)
            for block in re.split(r"^-- ", output, flags=re.M) if block)
        self.assertEqual(set(sections),
                         {"default", "warn", "trace", "off", "console off"})
        self.assertNotIn("hidden", output)
        self.assertRegex(sections["default"], r"\[info\] shown info")
        self.assertNotIn("[LinearSolver]", sections["default"])
        self.assertRegex(sections["warn"], r"\[warning\] shown warn")
        self.assertRegex(sections["warn"], r"\[error\] shown error")
        self.assertRegex(sections["trace"], r"\[trace\] shown trace")
        # The libraries' own lines follow the level set from Python.
        self.assertRegex(sections["trace"], r"\[trace\] \[LinearSolver\] Solving")
        self.assertRegex(sections["trace"], r"\[debug\] \[FDMCurvatureMinimization\]")
        self.assertEqual(sections["off"].strip(), "off")
        self.assertEqual(sections["console off"].strip(), "console off")

    def test_logger_has_no_instances(self):
        with self.assertRaises(TypeError):
            oq.Logger()


# Names that pybind11 adds to every class, or to every enumeration, and that
# the stubs need not repeat.
GENERATED = {"__doc__", "__module__", "__dict__", "__weakref__", "__repr__",
             "__getstate__", "__setstate__"}
ENUM_GENERATED = GENERATED | {"__entries", "__members__", "__str__", "__eq__",
                              "__ne__", "__hash__"}


def public_names(module):
    return sorted(name for name in vars(module) if not name.startswith("_"))


def overload_signatures(function, name):
    """(parameter names without self, docstring text) of each overload, from
    the signature lines that pybind11 writes into the docstring."""
    doc = function.__doc__ or ""
    pattern = re.compile(r"^(?:\d+\. )?" + re.escape(name) + r"\((.*)\) -> .*$")
    result = []
    lines = doc.splitlines()
    for i, line in enumerate(lines):
        match = pattern.match(line)
        if not match:
            continue
        names = []
        depth = 0
        current = ""
        for char in match.group(1) + ",":
            if char in "[(":
                depth += 1
            elif char in "])":
                depth -= 1
            if char == "," and depth == 0:
                # "/" and "*" mark positional-only and keyword-only ends.
                if current.strip() and current.strip() not in ("/", "*"):
                    names.append(current.split(":")[0].strip())
                current = ""
            else:
                current += char
        if names and names[0] == "self":
            names = names[1:]
        text = []
        for following in lines[i + 1:]:
            if pattern.match(following):
                break
            text.append(following)
        result.append((names, "\n".join(text).strip()))
    return result


def stub_parameters(function):
    """Parameter names of a stub function, without self; None for a name
    that is positional-only (the module calls it arg0, arg1...)."""
    arguments = function.args
    names = [None] * len(arguments.posonlyargs) + [a.arg for a in arguments.args]
    is_static = any(isinstance(d, ast.Name) and d.id == "staticmethod"
                    for d in function.decorator_list)
    if not is_static and arguments.posonlyargs:
        names = names[1:]
    elif not is_static and names and names[0] == "self":
        names = names[1:]
    return names + [a.arg for a in arguments.kwonlyargs]


def stub_members(body):
    """Stub names of a module or class body: functions (a list of parameter
    lists, one per overload), classes and annotated names."""
    members = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            members.setdefault(node.name, []).append(stub_parameters(node))
        elif isinstance(node, ast.ClassDef):
            members[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            members[node.target.id] = None
    return members


def same_parameters(runtime, stub):
    return len(runtime) == len(stub) and all(
        s is None or r == s or re.fullmatch(r"arg\d+", r)
        for r, s in zip(runtime, stub))


class StubTest(unittest.TestCase):
    """The .pyi stubs beside the modules name every public class, function
    and method, with the parameters of every overload."""

    def check_function(self, function, name, stub_overloads, where):
        runtime = overload_signatures(function, name)
        self.assertTrue(runtime, f"no signature in {where}.{name}.__doc__")
        for names, _ in runtime:
            self.assertTrue(
                any(same_parameters(names, stub) for stub in stub_overloads),
                f"{where}.{name}{tuple(names)} has no stub")
        for stub in stub_overloads:
            self.assertTrue(
                any(same_parameters(names, stub) for names, _ in runtime),
                f"stub {where}.{name}{tuple(stub)} matches no overload")

    def check_stub(self, module):
        path = os.path.join(os.path.dirname(module.__file__),
                            module.__name__ + ".pyi")
        self.assertTrue(os.path.exists(path), path)
        with open(path) as stub_file:
            stubs = stub_members(ast.parse(stub_file.read()).body)
        for name in public_names(module):
            runtime = getattr(module, name)
            with self.subTest(module=module.__name__, name=name):
                self.assertIn(name, stubs)
                if not isinstance(runtime, type):
                    self.check_function(runtime, name, stubs[name],
                                        module.__name__)
                    continue
                stub_class = stubs[name]
                self.assertIsInstance(stub_class, ast.ClassDef)
                self.assertEqual(
                    [b.id for b in stub_class.bases],
                    [b.__name__ for b in runtime.__bases__
                     if b.__name__ != "pybind11_object"])
                members = stub_members(stub_class.body)
                is_enum = hasattr(runtime, "__members__")
                generated = ENUM_GENERATED if is_enum else GENERATED
                for member, value in vars(runtime).items():
                    if member in generated or value is None:
                        continue
                    if member == "__init__" and not hasattr(value, "__doc__"):
                        continue
                    if type(value).__name__ == "wrapper_descriptor":
                        continue  # No constructor, or a slot of the type.
                    self.assertIn(member, members, f"{name}.{member}")
                    if isinstance(value, staticmethod):
                        value = value.__func__
                    if type(value).__name__ in ("instancemethod",
                                                "builtin_function_or_method"):
                        self.check_function(value, member, members[member],
                                            name)
        for name in stubs:
            with self.subTest(module=module.__name__, stub=name):
                self.assertTrue(hasattr(module, name), f"stale stub {name}")

    def test_openquarn_stub(self):
        self.check_stub(oq)

    def test_scalar_function_stub(self):
        self.check_stub(sf)

    def test_frame_field_stub(self):
        self.check_stub(ff)


class DocstringTest(unittest.TestCase):
    def test_every_class_and_method_says_what_it_does(self):
        undocumented = {"__repr__", "__ne__"}
        for name in public_names(oq):
            runtime = getattr(oq, name)
            with self.subTest(name=name):
                self.assertTrue((runtime.__doc__ or "").strip(), name)
                if not isinstance(runtime, type):
                    for _, text in overload_signatures(runtime, name):
                        self.assertTrue(text, name)
                    continue
                if hasattr(runtime, "__members__"):
                    continue  # Enumerations: the class says it all.
                for member, value in vars(runtime).items():
                    function = getattr(value, "__func__", value)
                    if (member in undocumented or member in GENERATED or
                            not callable(function) or
                            type(function).__name__ == "wrapper_descriptor"):
                        continue
                    self.assertTrue((function.__doc__ or "").strip(),
                                    f"{name}.{member}")
                    for _, text in overload_signatures(function, member):
                        self.assertTrue(text, f"{name}.{member}")


if __name__ == "__main__":
    unittest.main()
