// SPDX-License-Identifier: MIT
// Failure path of QUARN_ASSERT.
#include <cstdio>
#include <cstdlib>

#include <quarn/basic/common.hpp>

namespace quarn {
namespace detail {

void assertion_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line,
                 condition);
    std::abort();
}

}  // namespace detail
}  // namespace quarn
