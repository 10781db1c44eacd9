// SPDX-License-Identifier: MIT
// Index types, the "no index" value and the assertion macro shared by every
// layer and library.
#pragma once

#include <cstdint>
#include <limits>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

/// Index of a vertex, element, node, row or variable.
using index_t = std::uint32_t;
/// Index of a corner, a direction or an axis.
using local_index_t = std::uint8_t;
/// Signed index, for lattice directions and offsets.
using signed_index_t = std::int32_t;

/// "No index": the largest value of index_t.
inline constexpr index_t NO_ID = std::numeric_limits<index_t>::max();
inline constexpr local_index_t NO_LID =
    std::numeric_limits<local_index_t>::max();

/// Default tolerance of geometric comparisons.
inline constexpr double GLOBAL_EPSILON = 1e-6;

namespace detail {
[[noreturn]] QUARN_BASIC_API void assertion_failed(const char* condition,
                                                   const char* file,
                                                   int line);
}  // namespace detail

}  // namespace quarn

/// Checks an internal invariant in Debug and sanitizer builds; compiled out
/// otherwise. A failed check aborts with the condition and its place.
#ifdef QUARN_ENABLE_ASSERTIONS
#define QUARN_ASSERT(condition) \
    ((condition)                \
         ? static_cast<void>(0) \
         : ::quarn::detail::assertion_failed(#condition, __FILE__, __LINE__))
#else
#define QUARN_ASSERT(condition) static_cast<void>(0)
#endif
