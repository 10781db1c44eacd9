# SPDX-License-Identifier: MIT
"""Quarn-Numerics Python binding for frame field"""

# The module needs no other module. Library errors raise RuntimeError.

class NumericsFrameFieldLibrary:
    @staticmethod
    def initialize() -> None: ...
