// SPDX-License-Identifier: MIT
// What every file reader and writer of the base library shares: the
// extension that picks the format, and reading a whole file after checking
// that the path names a readable regular file.
#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include <quarn/mesh/mesh_export.hpp>

namespace quarn {
namespace detail {

/// The lower-case text after the last dot of the file name ("" if none).
QUARN_MESH_API std::string extension_of(absl::string_view filename);

/// The check every reader makes before it reads: throws OpenQuarnException
/// "<scope> Cannot open file <filename>: <reason>" unless the path names an
/// existing regular file that can be opened for reading (a folder, a device
/// or a missing file is refused).
QUARN_MESH_API void check_readable_file(const char* scope,
                                        absl::string_view filename);

/// The whole content of the file, after check_readable_file; throws
/// OpenQuarnException "<scope> Cannot ... file <filename>..." if it cannot be
/// read.
QUARN_MESH_API std::string read_file(const char* scope,
                                     absl::string_view filename);

}  // namespace detail
}  // namespace quarn
