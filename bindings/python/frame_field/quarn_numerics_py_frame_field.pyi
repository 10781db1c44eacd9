# SPDX-License-Identifier: MIT
"""Quarn-Numerics Python binding for frame field"""

# Importing the module needs no other module; hex_dominant_mesh imports
# openquarn when it is called. Errors of the initialization raise
# RuntimeError, those of hex_dominant_mesh openquarn.OpenQuarnError.

from typing import Any

import openquarn

class NumericsFrameFieldLibrary:
    @staticmethod
    def initialize() -> None: ...

def hex_dominant_mesh(
    brep: openquarn.BRep,
    size: float,
    *,
    nb_threads: int = 0,
    boundary_constraint_weight: float = 1.0,
    refine: bool = False,
    method: str = "least_squares_conjugate_gradient",
    tolerance: float = 1e-06,
    max_iterations: int = 0,
    smoothing_method: str = "least_squares_conjugate_gradient",
    smoothing_preconditioner: str = "block_jacobi",
    projection: str = "gradient_ascent",
    refinement: str = "averaging",
    refinement_rounds: int = 0,
    refinement_stall_window: int = 0,
) -> tuple[openquarn.BRep, dict[str, Any]]: ...
