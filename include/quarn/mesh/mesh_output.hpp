// Saving meshes to files whose format follows the file's extension.
#pragma once

#include <absl/strings/string_view.h>

#include <quarn/mesh/edged_curve.hpp>
#include <quarn/mesh/hybrid_solid.hpp>
#include <quarn/mesh/point_set.hpp>
#include <quarn/mesh/polygonal_surface.hpp>
#include <quarn/mesh/tetrahedral_solid.hpp>
#include <quarn/mesh/triangulated_surface.hpp>

namespace quarn {

/// Each writes the mesh in the format of the filename's extension: "vtp"
/// for point sets, curves and surfaces, "vtu" for every mesh. Throws
/// OpenQuarnException "[save_<mesh>] Cannot save ... with extension: <ext>"
/// for any other extension.
template <index_t dimension>
void save_point_set(const PointSet<dimension>& mesh,
                    absl::string_view filename);
template <index_t dimension>
void save_edged_curve(const EdgedCurve<dimension>& mesh,
                      absl::string_view filename);
template <index_t dimension>
void save_polygonal_surface(const PolygonalSurface<dimension>& mesh,
                            absl::string_view filename);
template <index_t dimension>
void save_triangulated_surface(const TriangulatedSurface<dimension>& mesh,
                               absl::string_view filename);
template <index_t dimension>
void save_tetrahedral_solid(const TetrahedralSolid<dimension>& mesh,
                            absl::string_view filename);
template <index_t dimension>
void save_hybrid_solid(const HybridSolid<dimension>& mesh,
                       absl::string_view filename);

}  // namespace quarn
