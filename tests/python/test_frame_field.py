# SPDX-License-Identifier: MIT
"""Tests of the frame-field Python module."""
import math
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

import quarn_numerics_py_frame_field as ff

MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "data", "models")


class FrameFieldModuleTest(unittest.TestCase):
    def test_docstring(self):
        self.assertEqual(ff.__doc__,
                         "Quarn-Numerics Python binding for frame field")

    def test_the_library_and_the_mesher_are_its_only_names(self):
        self.assertEqual(
            sorted(name for name in vars(ff) if not name.startswith("_")),
            ["NumericsFrameFieldLibrary", "hex_dominant_mesh"])

    def test_initialize_any_number_of_times(self):
        for _ in range(3):
            self.assertIsNone(ff.NumericsFrameFieldLibrary.initialize())

    def test_initialize_takes_no_argument(self):
        with self.assertRaises(TypeError):
            ff.NumericsFrameFieldLibrary.initialize(1)

    def test_the_library_has_no_constructor(self):
        with self.assertRaises(TypeError):
            ff.NumericsFrameFieldLibrary()


def run_fresh(script):
    """Runs the script in a new interpreter with the same module path and
    returns what it printed."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)],
        capture_output=True, text=True, env=dict(os.environ), check=False)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout.strip()


class StandaloneImportTest(unittest.TestCase):
    def test_importing_does_not_import_openquarn(self):
        self.assertEqual(run_fresh("""
            import sys
            import quarn_numerics_py_frame_field as ff
            ff.NumericsFrameFieldLibrary.initialize()
            print("openquarn" in sys.modules)
            """), "False")

    def test_importing_works_without_openquarn(self):
        # A module finder that refuses openquarn, as if it were not installed.
        self.assertEqual(run_fresh("""
            import sys

            class NoOpenquarn:
                def find_spec(self, name, path=None, target=None):
                    if name == "openquarn":
                        raise ImportError("openquarn is hidden")
                    return None

            sys.meta_path.insert(0, NoOpenquarn())
            import quarn_numerics_py_frame_field as ff
            ff.NumericsFrameFieldLibrary.initialize()
            print("imported")
            """), "imported")


def model_figures(brep):
    """What hex_dominant_mesh must leave as it was: components, unique
    vertices, the tetrahedra, attributes and points of every block."""
    blocks = []
    for block in brep.blocks():
        mesh = block.mesh()
        blocks.append((mesh.nb_polyhedra(), mesh.nb_vertices(),
                       mesh.vertex_attribute_names(),
                       [tuple(mesh.point(v).value(d) for d in range(3))
                        for v in range(mesh.nb_vertices())]))
    return (brep.nb_components(), brep.nb_unique_vertices(), blocks)


class HexDominantMeshTest(unittest.TestCase):
    """The mesher on the unit cube: cells of 0.25 fill it with perfect
    cubes; bad sizes, options and models are refused."""

    @classmethod
    def setUpClass(cls):
        import openquarn as oq
        cls.oq = oq
        # The extraction writes hexes.qn_hso3d into the current folder.
        cls.folder = tempfile.TemporaryDirectory()
        cls.previous_folder = os.getcwd()
        os.chdir(cls.folder.name)
        ff.NumericsFrameFieldLibrary.initialize()
        cls.cube = oq.load_brep(os.path.join(MODELS, "unit_cube.msh"))
        cls.before = model_figures(cls.cube)

    @classmethod
    def tearDownClass(cls):
        os.chdir(cls.previous_folder)
        cls.folder.cleanup()

    def test_unit_cube_is_filled_with_perfect_cubes(self):
        brep, report = ff.hex_dominant_mesh(self.cube, 0.25, nb_threads=2)
        self.assertIsInstance(brep, self.oq.BRep)
        self.assertIsInstance(report, dict)
        self.assertGreater(report["nb_hexahedra"], 0)
        self.assertAlmostEqual(report["hex_volume_share"], 1.0, delta=1e-6)
        self.assertAlmostEqual(report["scaled_jacobian_min"], 1.0, delta=1e-6)
        self.assertAlmostEqual(report["scaled_jacobian_mean"], 1.0, delta=1e-6)
        self.assertGreater(report["seconds"], 0.0)
        self.assertEqual(list(report["stage_seconds"]),
                         ["copy", "frame_field", "smoothing",
                          "parameterization", "extraction", "report"])
        hexahedra = sum(block.mesh().nb_polyhedra() for block in brep.blocks())
        self.assertEqual(hexahedra, report["nb_hexahedra"])
        self.assertEqual(brep.nb_blocks(), self.cube.nb_blocks())
        self.assertEqual(brep.nb_surfaces(), self.cube.nb_surfaces())
        self.assertEqual(
            sorted(block.name() for block in brep.blocks()),
            sorted(block.name() for block in self.cube.blocks()))
        # The mesher worked on a copy.
        self.assertEqual(model_figures(self.cube), self.before)

    def test_refined_unit_cube_is_filled_with_perfect_cubes_too(self):
        _, report = ff.hex_dominant_mesh(self.cube, 0.25, refine=True)
        self.assertAlmostEqual(report["hex_volume_share"], 1.0, delta=1e-6)
        self.assertAlmostEqual(report["scaled_jacobian_min"], 1.0, delta=1e-6)

    def test_fast_options_fill_the_unit_cube_with_perfect_cubes(self):
        for options in (
                {"smoothing_method": "preconditioned_conjugate_gradient",
                 "projection": "newton",
                 "method": "normal_equations_conjugate_gradient",
                 "refine": True, "refinement": "diffusion",
                 "refinement_rounds": 1000, "refinement_stall_window": 10},
                {"smoothing_method": "preconditioned_conjugate_gradient",
                 "smoothing_preconditioner": "aggregation_multigrid",
                 "projection": "newton"}):
            with self.subTest(options=options):
                _, report = ff.hex_dominant_mesh(self.cube, 0.25, **options)
                self.assertAlmostEqual(report["hex_volume_share"], 1.0,
                                       delta=1e-6)
                self.assertAlmostEqual(report["scaled_jacobian_min"], 1.0,
                                       delta=1e-6)

    def test_bad_sizes_raise_openquarn_error(self):
        for size in (0.0, -0.25, math.nan, math.inf, 1.5):
            with self.subTest(size=size):
                with self.assertRaises(self.oq.OpenQuarnError) as caught:
                    ff.hex_dominant_mesh(self.cube, size)
                self.assertTrue(
                    str(caught.exception).startswith("[hex_dominant_mesh] "),
                    str(caught.exception))
        self.assertEqual(model_figures(self.cube), self.before)

    def test_bad_options_raise_openquarn_error(self):
        cases = (
            ({"boundary_constraint_weight": 0.0}, "[hex_dominant_mesh]"),
            ({"method": "gauss_seidel"},
             "[hex_dominant_mesh] Unknown parameterization method "
             "'gauss_seidel' (least_squares_conjugate_gradient, "
             "conjugate_gradient or normal_equations_conjugate_gradient)"),
            ({"method": "conjugate_gradient", "tolerance": 2.0}, "["),
            ({"smoothing_method": "cholesky"},
             "[hex_dominant_mesh] Unknown smoothing method 'cholesky'"),
            ({"smoothing_preconditioner": "ilu"},
             "[hex_dominant_mesh] Unknown smoothing preconditioner 'ilu' "
             "(block_jacobi or aggregation_multigrid)"),
            ({"projection": "exact"},
             "[hex_dominant_mesh] Unknown projection 'exact'"),
            ({"refinement": "none", "refine": True},
             "[hex_dominant_mesh] Unknown refinement method 'none' "
             "(averaging, rotations or diffusion)"))
        for options, message in cases:
            with self.subTest(options=options):
                with self.assertRaises(self.oq.OpenQuarnError) as caught:
                    ff.hex_dominant_mesh(self.cube, 0.25, **options)
                self.assertTrue(str(caught.exception).startswith(message),
                                str(caught.exception))

    def test_a_model_without_blocks_raises_openquarn_error(self):
        with self.assertRaises(self.oq.OpenQuarnError) as caught:
            ff.hex_dominant_mesh(self.oq.BRep(), 0.25)
        self.assertIn("no block", str(caught.exception))

    def test_wrong_arguments_raise_type_error(self):
        with self.assertRaises(TypeError):
            ff.hex_dominant_mesh("unit_cube.msh", 0.25)
        with self.assertRaises(TypeError):
            ff.hex_dominant_mesh(self.cube, 0.25, threads=2)
        with self.assertRaises(TypeError):
            ff.hex_dominant_mesh(self.cube, "0.25")


if __name__ == "__main__":
    unittest.main()
