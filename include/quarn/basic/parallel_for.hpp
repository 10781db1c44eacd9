// SPDX-License-Identifier: MIT
// Parallel loops over index ranges on the process's shared thread pool, and
// a scoped cap on the number of threads they use.
#pragma once

#include <memory>

#include <absl/functional/function_ref.h>

#include <quarn/basic/common.hpp>

namespace quarn {

/// Calls body(i) once for every i in [begin, end), on the shared thread pool,
/// and returns when every call has finished. The range is cut into chunks of
/// about count / (8 x hardware threads) indices, at least 1 and at most 2048;
/// calls for different indices may run at once, so the body must only touch
/// what belongs to its index (or synchronize). An exception thrown by a call
/// stops the loop (chunks not yet started are skipped) and is rethrown to the
/// caller once every running call has returned; if several calls throw, one
/// of their exceptions is rethrown.
QUARN_BASIC_API void parallel_for(index_t begin,
                                  index_t end,
                                  absl::FunctionRef<void(index_t)> body);

/// The chunk size parallel_for uses for a range of nb_indices indices.
QUARN_BASIC_API index_t parallel_for_grain(index_t nb_indices);

/// While it lives, parallel loops (and every other user of the shared pool in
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

    /// The number of threads parallel loops may use now.
    static unsigned max_threads();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
