// SPDX-License-Identifier: MIT
// The native binary content of meshes in memory, and the native file
// envelope, for files that hold several meshes (models).
#pragma once

#include <memory>
#include <string>

#include <absl/strings/string_view.h>

#include <quarn/mesh/vertex_set.hpp>

namespace quarn {

/// The content that the mesh's native file holds after its header,
/// uncompressed: points, elements, adjacencies and attributes. For the
/// library's mesh types of dimension 3 (PointSet3D, EdgedCurve3D,
/// PolygonalSurface3D, TriangulatedSurface3D, TetrahedralSolid3D,
/// HybridSolid3D); throws OpenQuarnException for another type.
QUARN_MESH_API std::string save_mesh_native_content(const VertexSet& mesh);

/// Rebuilds a mesh of that type name from save_mesh_native_content's
/// output, checking every count against the bytes left before allocating
/// and requiring every byte to be used. Throws OpenQuarnException starting
/// with scope (e.g. "[load_brep]") and naming source for an unknown type or
/// corrupt content.
QUARN_MESH_API std::unique_ptr<VertexSet> load_mesh_native_content(
    absl::string_view type_name,
    absl::string_view content,
    absl::string_view scope,
    absl::string_view source);

/// Writes a native file: the versioned header naming the stored type and
/// dimension, then the zlib-compressed content and its CRC-32. Throws
/// OpenQuarnException starting with scope if the file cannot be written.
QUARN_MESH_API void save_native_file(absl::string_view scope,
                                     absl::string_view filename,
                                     absl::string_view type_name,
                                     index_t dimension,
                                     const std::string& content);

/// The content of a native file written by save_native_file for that type
/// and dimension. Throws OpenQuarnException starting with scope and naming
/// the file for a missing, foreign, truncated or corrupt file.
QUARN_MESH_API std::string load_native_file(absl::string_view scope,
                                            absl::string_view filename,
                                            absl::string_view type_name,
                                            index_t dimension);

}  // namespace quarn
