// SPDX-License-Identifier: MIT
// Stand-in for the range, sum and thread-count calls of basic's parallel
// layer (quarn/basic/parallel.hpp), with the same signatures, until that
// layer provides them; this folder's only use of oneTBB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <absl/functional/function_ref.h>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <quarn/basic/parallel_for.hpp>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#endif

namespace quarn {

#if defined(__SANITIZE_THREAD__)
namespace shim_detail {

// oneTBB is not instrumented: under ThreadSanitizer the loops run on plain
// threads, at most four, fewer inside run_with_threads.
inline thread_local unsigned thread_cap{0};

inline void run_ranges(std::size_t begin,
                       std::size_t end,
                       std::size_t grain,
                       absl::FunctionRef<void(std::size_t, std::size_t)> body) {
    const std::size_t size = end - begin;
    const std::size_t nb_chunks = (size + grain - 1) / grain;
    unsigned nb_threads = std::min(4u, ScopedThreadLimit::max_threads());
    if (thread_cap != 0) {
        nb_threads = std::min(nb_threads, thread_cap);
    }
    nb_threads = static_cast<unsigned>(
        std::min<std::size_t>(std::max(1u, nb_threads), nb_chunks));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> is_stopped{false};
    std::mutex mutex;
    std::exception_ptr error;
    const auto work = [&] {
        while (!is_stopped.load()) {
            const auto chunk = next.fetch_add(1);
            if (chunk >= nb_chunks) {
                return;
            }
            try {
                body(begin + size * chunk / nb_chunks,
                     begin + size * (chunk + 1) / nb_chunks);
            } catch (...) {
                const std::lock_guard<std::mutex> lock{mutex};
                if (!error) {
                    error = std::current_exception();
                }
                is_stopped.store(true);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < nb_threads; ++t) {
        threads.emplace_back(work);
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace shim_detail
#endif

/// Range form: body(first, last) over sub-ranges of [begin, end) of at most
/// `grain` indices (and at least grain / 2, except the last); a range of at
/// most `grain` indices runs inline on the calling thread, with no task.
inline void parallel_for_ranges(
    std::size_t begin,
    std::size_t end,
    std::size_t grain,
    absl::FunctionRef<void(std::size_t, std::size_t)> body) {
    if (end <= begin) {
        return;
    }
    grain = std::max<std::size_t>(grain, 1);
    if (end - begin <= grain) {
        body(begin, end);
        return;
    }
#if defined(__SANITIZE_THREAD__)
    shim_detail::run_ranges(begin, end, grain, body);
#else
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(begin, end, grain),
        [body](const tbb::blocked_range<std::size_t>& range) {
            body(range.begin(), range.end());
        },
        tbb::simple_partitioner{});
#endif
}

/// Deterministic sum: [0, size) is cut into fixed chunks of `chunk` indices;
/// range_sum(first, last) of each chunk runs possibly at once, and the
/// partial sums are added in chunk order, so the result never depends on
/// the number of threads. One chunk or less runs inline.
inline double parallel_sum(
    std::size_t size,
    std::size_t chunk,
    absl::FunctionRef<double(std::size_t, std::size_t)> range_sum) {
    chunk = std::max<std::size_t>(chunk, 1);
    const std::size_t nb_chunks = (size + chunk - 1) / chunk;
    if (nb_chunks <= 1) {
        return size == 0 ? 0. : range_sum(0, size);
    }
    std::vector<double> partial(nb_chunks, 0.);
    parallel_for_ranges(
        0, nb_chunks, 1, [&](std::size_t first, std::size_t last) {
            for (auto c = first; c < last; ++c) {
                partial[c] =
                    range_sum(c * chunk, std::min(size, (c + 1) * chunk));
            }
        });
    double total{0.};
    for (const auto value : partial) {
        total += value;
    }
    return total;
}

/// Per-call thread count: runs function with every parallel loop inside it
/// (on this thread) limited to nb_threads threads; 0 means no limit beyond
/// the process's.
inline void run_with_threads(unsigned nb_threads,
                             absl::FunctionRef<void()> function) {
    if (nb_threads == 0) {
        function();
        return;
    }
#if defined(__SANITIZE_THREAD__)
    const auto previous = shim_detail::thread_cap;
    shim_detail::thread_cap = nb_threads;
    try {
        function();
    } catch (...) {
        shim_detail::thread_cap = previous;
        throw;
    }
    shim_detail::thread_cap = previous;
#else
    tbb::task_arena arena{static_cast<int>(nb_threads)};
    arena.execute([&] { function(); });
#endif
}

}  // namespace quarn
