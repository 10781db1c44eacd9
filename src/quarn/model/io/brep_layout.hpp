// SPDX-License-Identifier: MIT
// Names shared by the BRep file reader and writer.
#pragma once

#include <cstdint>

namespace quarn {
namespace detail {

/// Type name and dimension written in the header of ".qn_brep" files.
inline constexpr const char* BREP_FILE_TYPE = "BRep";
inline constexpr std::uint32_t BREP_FILE_DIMENSION = 3;
/// Version of the content layout (docs/file-formats.md), checked on read
/// apart from the envelope's own version.
inline constexpr std::uint32_t BREP_CONTENT_VERSION = 1;

}  // namespace detail
}  // namespace quarn
