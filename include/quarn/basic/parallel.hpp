// SPDX-License-Identifier: MIT
// Parallel loops, sums and fork-joins on the process's shared thread pool,
// with a per-call and a scoped cap on the number of threads they use.
#pragma once

#include <cstddef>
#include <memory>

#include <absl/functional/function_ref.h>
#include <absl/types/span.h>

#include <quarn/basic/common.hpp>

namespace quarn {

/// Calls body(i) once for every i in [begin, end), on the shared thread pool,
/// and returns when every call has finished. The range is cut into chunks of
/// parallel_for_grain(end - begin) indices; calls for different indices may
/// run at once, so the body must only touch what belongs to its index (or
/// synchronize). An exception thrown by a call stops the loop (chunks not yet
/// started are skipped) and is rethrown to the caller once every running call
/// has returned; if several calls throw, one of their exceptions is rethrown.
QUARN_BASIC_API void parallel_for(index_t begin,
                                  index_t end,
                                  absl::FunctionRef<void(index_t)> body);

/// The chunk size parallel_for uses for a range of nb_indices indices:
/// nb_indices / (8 x hardware threads), at least 1 and at most 2048.
QUARN_BASIC_API index_t parallel_for_grain(index_t nb_indices);

/// Calls body(first, last) on sub-ranges that cover [begin, end) once, each
/// of at most grain indices and, but for the last, at least grain / 2. A
/// range of at most grain indices (or a grain of 0) runs inline on the
/// calling thread, without a task. Exceptions as for parallel_for.
QUARN_BASIC_API void parallel_for_ranges(
    std::size_t begin,
    std::size_t end,
    std::size_t grain,
    absl::FunctionRef<void(std::size_t, std::size_t)> body);

/// The sum of range_sum(first, last) over the fixed chunks [k chunk,
/// (k + 1) chunk) of [0, size). Chunks may be summed at once; their partial
/// sums are then added in chunk order, so the result does not depend on the
/// number of threads. A single chunk runs inline; a chunk of 0 means one.
QUARN_BASIC_API double parallel_sum(
    std::size_t size,
    std::size_t chunk,
    absl::FunctionRef<double(std::size_t, std::size_t)> range_sum);

namespace detail {
QUARN_BASIC_API void parallel_invoke_all(
    absl::Span<const absl::FunctionRef<void()>> functions);
}  // namespace detail

/// Runs the functions, possibly at once, and returns when all have finished;
/// an exception thrown by one of them is rethrown after that.
template <typename... Functions>
void parallel_invoke(const Functions&... functions) {
    const absl::FunctionRef<void()> references[] = {functions...};
    detail::parallel_invoke_all(references);
}

/// Runs function on the calling thread with every parallel call it makes
/// (parallel_for and the rest) limited to nb_threads threads, the calling
/// one included; 0 adds no limit to the process's. Exceptions of function
/// pass through.
QUARN_BASIC_API void run_with_threads(unsigned nb_threads,
                                      absl::FunctionRef<void()> function);

/// While it lives, parallel calls (and every other user of the shared pool in
/// the process) run on at most nb_threads threads, the calling one included;
/// meant for benchmarks that compare thread counts. Limits nest: the smallest
/// one alive wins. Throws OpenQuarnException
/// "[ScopedThreadLimit] The number of threads must be positive" for 0.
class QUARN_BASIC_API ScopedThreadLimit {
public:
    explicit ScopedThreadLimit(unsigned nb_threads);
    ~ScopedThreadLimit();
    ScopedThreadLimit(const ScopedThreadLimit&) = delete;
    ScopedThreadLimit& operator=(const ScopedThreadLimit&) = delete;

    /// The number of threads parallel calls of this thread may use now.
    static unsigned max_threads();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
