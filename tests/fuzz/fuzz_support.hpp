// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: the loaders by selector, a scratch file
// per process and the envelope that lets mutations reach the content readers.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <absl/strings/str_cat.h>
#include <zlib.h>

#include <quarn/basic/attribute_serialization.hpp>
#include <quarn/basic/logger.hpp>
#include <quarn/mesh/io/mesh_input.hpp>
#include <quarn/mesh/mesh_library.hpp>

namespace quarn {
namespace fuzz {

/// One loader: the type name and dimension of its files, its extension.
struct Target {
    const char* type_name;
    std::uint32_t dimension;
    const char* extension;
    std::function<void(const std::string&)> load;
};

inline const std::vector<Target>& targets() {
    static const std::vector<Target> all{
        {"PointSet2D", 2, "qn_pts2d",
         [](const std::string& f) { load_point_set<2>(f); }},
        {"PointSet3D", 3, "qn_pts3d",
         [](const std::string& f) { load_point_set<3>(f); }},
        {"EdgedCurve2D", 2, "qn_edc2d",
         [](const std::string& f) { load_edged_curve<2>(f); }},
        {"EdgedCurve3D", 3, "qn_edc3d",
         [](const std::string& f) { load_edged_curve<3>(f); }},
        {"PolygonalSurface2D", 2, "qn_psf2d",
         [](const std::string& f) { load_polygonal_surface<2>(f); }},
        {"PolygonalSurface3D", 3, "qn_psf3d",
         [](const std::string& f) { load_polygonal_surface<3>(f); }},
        {"TriangulatedSurface2D", 2, "qn_tsf2d",
         [](const std::string& f) { load_triangulated_surface<2>(f); }},
        {"TriangulatedSurface3D", 3, "qn_tsf3d",
         [](const std::string& f) { load_triangulated_surface<3>(f); }},
        {"TetrahedralSolid3D", 3, "qn_tso3d",
         [](const std::string& f) { load_tetrahedral_solid<3>(f); }},
        {"HybridSolid3D", 3, "qn_hso3d",
         [](const std::string& f) { load_hybrid_solid<3>(f); }},
        {"LightRegularGrid2D", 2, "qn_lrgd2d",
         [](const std::string& f) { load_light_regular_grid<2>(f); }},
        {"LightRegularGrid3D", 3, "qn_lrgd3d",
         [](const std::string& f) { load_light_regular_grid<3>(f); }},
    };
    return all;
}

/// A valid uncompressed envelope around any content.
inline std::string envelope(const Target& target, const std::string& payload) {
    ByteWriter writer;
    writer.write_bytes("QUARNBIN", 8);
    writer.write(std::uint32_t{1});
    writer.write_string(target.type_name);
    writer.write(target.dimension);
    writer.write(std::uint8_t{0});
    writer.write(std::uint64_t{payload.size()});
    writer.write(std::uint64_t{payload.size()});
    writer.write(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
              static_cast<uInt>(payload.size()))));
    writer.write_bytes(payload.data(), payload.size());
    return writer.buffer();
}

/// A scratch path of this process with the given extension.
inline std::string scratch_file(absl::string_view extension) {
    const char* directory = std::getenv("TMPDIR");
    return absl::StrCat(directory != nullptr ? directory : "/tmp",
                        "/quarn_fuzz_", getpid(), ".", extension);
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Loads the bytes as a 2D and as a 3D point set from a scratch file with
/// the extension: refusing them with OpenQuarnException is expected, any
/// other exception, a crash or a leak is a finding.
inline void load_as_point_sets(const std::uint8_t* data,
                               size_t size,
                               absl::string_view extension) {
    const auto path = scratch_file(extension);
    write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    try {
        load_point_set<2>(path);
    } catch (const OpenQuarnException&) {
    }
    try {
        load_point_set<3>(path);
    } catch (const OpenQuarnException&) {
    }
}

/// Library set-up, and warnings (unknown tags) kept off the console.
inline void initialize() {
    OpenQuarnMeshLibrary::initialize();
    Logger::set_level(Logger::Level::error);
}

}  // namespace fuzz
}  // namespace quarn
