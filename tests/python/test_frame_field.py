# SPDX-License-Identifier: MIT
"""Tests of the frame-field Python module."""
import os
import subprocess
import sys
import textwrap
import unittest

import quarn_numerics_py_frame_field as ff


class FrameFieldModuleTest(unittest.TestCase):
    def test_docstring(self):
        self.assertEqual(ff.__doc__,
                         "Quarn-Numerics Python binding for frame field")

    def test_the_library_is_its_only_class(self):
        self.assertEqual(
            sorted(name for name in vars(ff) if not name.startswith("_")),
            ["NumericsFrameFieldLibrary"])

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


if __name__ == "__main__":
    unittest.main()
