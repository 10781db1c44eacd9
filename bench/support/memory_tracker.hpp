// SPDX-License-Identifier: MIT
// Counts the bytes a benchmark program holds on the heap, so benchmarks can
// report peak memory per element. Link bench_memory_tracker to enable it.
#pragma once

#include <cstddef>

namespace quarn {
namespace bench {

/// Bytes currently allocated through malloc and operator new.
std::size_t current_heap_bytes();
/// Highest value of current_heap_bytes() since the last reset.
std::size_t peak_heap_bytes();
/// Starts a new peak measurement from the current usage.
void reset_peak_heap_bytes();

}  // namespace bench
}  // namespace quarn
