// SPDX-License-Identifier: MIT
// The envelope of the native binary files: a versioned header naming the
// stored type, then the payload, zlib-compressed and checked by a CRC-32.
#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <quarn/basic/common.hpp>
#include <quarn/mesh/io/file_access.hpp>

namespace quarn {
namespace detail {

/// Writes the header (type name, dimension) and the compressed payload.
/// Throws OpenQuarnException if the file cannot be written.
void write_native_file(const char* scope,
                       absl::string_view filename,
                       absl::string_view type_name,
                       index_t dimension,
                       const std::string& payload);

/// Checks the header of the file's bytes against the expected type and
/// returns the decompressed payload. Throws OpenQuarnException naming the
/// file and the offset for a foreign, truncated or corrupt file.
std::string read_native_payload(const char* scope,
                                absl::string_view filename,
                                absl::string_view bytes,
                                absl::string_view type_name,
                                index_t dimension);

}  // namespace detail
}  // namespace quarn
