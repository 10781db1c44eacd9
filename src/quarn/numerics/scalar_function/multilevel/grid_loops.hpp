// SPDX-License-Identifier: MIT
// Loops over the vectors of the multilevel solve on the parallel layer: the
// task sizes, the serial cut-off, and sums over fixed chunks.
#pragma once

#include <algorithm>
#include <cstddef>

#include <quarn/basic/parallel.hpp>

namespace quarn {
namespace internal {

/// Slots per task of the loops over a level; loops over fewer than
/// SERIAL_SLOTS slots run on the calling thread, where forking costs more
/// than it saves.
inline constexpr std::size_t SLOTS_PER_TASK{8192};
inline constexpr std::size_t SERIAL_SLOTS{65536};
/// Indices per partial sum of fixed_order_sum.
inline constexpr std::size_t SUM_CHUNK{1u << 14};

/// Runs operation(i) for every i in [0, size), each from one task.
template <typename Operation>
void for_each_index(std::size_t size, const Operation& operation) {
    const std::size_t grain = size < SERIAL_SLOTS ? size : SUM_CHUNK;
    parallel_for_ranges(0, size, grain,
                        [&](std::size_t begin, std::size_t end) {
                            for (std::size_t i = begin; i < end; ++i) {
                                operation(i);
                            }
                        });
}

/// Sum of term(i) over [0, size), chunk by chunk of SUM_CHUNK in a fixed
/// order, so that the result does not depend on the number of threads
/// (short sums stay on the calling thread, with the same chunks).
template <typename Term>
double fixed_order_sum(std::size_t size, const Term& term) {
    const auto range_sum = [&](std::size_t first, std::size_t last) {
        double sum{0.};
        for (std::size_t i = first; i < last; ++i) {
            sum += term(i);
        }
        return sum;
    };
    if (size >= SERIAL_SLOTS) {
        return parallel_sum(size, SUM_CHUNK, range_sum);
    }
    double total{0.};
    for (std::size_t first = 0; first < size; first += SUM_CHUNK) {
        total += range_sum(first, std::min(size, first + SUM_CHUNK));
    }
    return total;
}

}  // namespace internal
}  // namespace quarn
