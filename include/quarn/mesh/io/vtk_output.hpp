// SPDX-License-Identifier: MIT
// Export of meshes to VTK XML files (ASCII), with their numeric attributes
// as point and cell data, for ParaView and meshio.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/point_set.hpp>
#include <quarn/mesh/solid_mesh.hpp>
#include <quarn/mesh/surface_mesh.hpp>

namespace quarn {

/// Writes a ".vtp" (PolyData: point sets, curves, surfaces) or ".vtu"
/// (UnstructuredGrid: any mesh, the format meshio reads) file; vertex and
/// element attributes of type double, float, int, unsigned,
/// bool, Point or Vector become point and cell data. 2D points get z = 0.
/// Throws OpenQuarnException if the extension does not match or the file
/// cannot be written.
template <index_t dimension>
void save_vtk(const PointSet<dimension>& mesh, absl::string_view filename);
template <index_t dimension>
void save_vtk(const EdgedCurve<dimension>& mesh, absl::string_view filename);
template <index_t dimension>
void save_vtk(const SurfaceMesh<dimension>& mesh, absl::string_view filename);
template <index_t dimension>
void save_vtk(const SolidMesh<dimension>& mesh, absl::string_view filename);

}  // namespace quarn
