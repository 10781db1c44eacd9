// SPDX-License-Identifier: MIT
// Volume and shape measures of a hexahedron given by its eight corners, for
// checking and measuring extracted hexahedra.
#pragma once

#include <array>

#include <quarn/geometry/point.hpp>
#include <quarn/mesh/solid_mesh.hpp>
#include <quarn/numerics/frame_field/numerics_frame_field_export.hpp>

namespace quarn {

/// Corners in the solid-mesh order: 0-3 counter-clockwise around one face
/// (seen from the hexahedron), 4-7 above them, i + 4 joined to i.
using HexahedronCorners = std::array<Point<3>, 8>;

/// The eight vertex points of a hexahedron of the mesh (not checked).
QUARN_NUMERICS_FRAME_FIELD_API HexahedronCorners
hexahedron_corners(const SolidMesh<3>& mesh, index_t hexahedron);

/// Signed volume of the trilinear map of the corners, by 2x2x2 Gauss
/// quadrature (exact for that map); positive when well oriented.
QUARN_NUMERICS_FRAME_FIELD_API double hexahedron_volume(
    const HexahedronCorners& corners);

/// The smallest of the eight scaled Jacobians: at each corner, the
/// determinant of the unit vectors along its three edges, in the order that
/// gives 1 for a well-oriented cube. 0 when an edge has zero length.
QUARN_NUMERICS_FRAME_FIELD_API double hexahedron_min_scaled_jacobian(
    const HexahedronCorners& corners);

}  // namespace quarn
