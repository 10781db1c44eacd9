// SPDX-License-Identifier: MIT
// Fork-join on the oneTBB pool. ThreadSanitizer cannot follow oneTBB, which
// comes uninstrumented: in such builds the forks run on plain threads (a few
// at once), whose start and join it sees, so that it reports the races of
// the forked functions and nothing of the pool's own hand-overs.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <exception>
#include <thread>
#include <vector>
#else
#include <tbb/parallel_invoke.h>
#endif

namespace quarn {
namespace detail {

#if defined(__SANITIZE_THREAD__)

/// Threads started by parallel_invoke and still running, in all calls.
inline std::atomic<int>& nb_running_forks() {
    static std::atomic<int> count{0};
    return count;
}

template <typename... Functions>
void parallel_invoke(const Functions&... functions) {
    constexpr int MAX_RUNNING_FORKS{8};
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(sizeof...(Functions));
    size_t next{0};
    const auto start = [&](const auto& function) {
        auto& error = errors[next++];
        const auto guarded = [&function, &error] {
            try {
                function();
            } catch (...) {
                error = std::current_exception();
            }
        };
        if (nb_running_forks().fetch_add(1) < MAX_RUNNING_FORKS) {
            threads.emplace_back([guarded] {
                guarded();
                nb_running_forks().fetch_sub(1);
            });
        } else {
            nb_running_forks().fetch_sub(1);
            guarded();
        }
    };
    (start(functions), ...);
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

#else

/// tbb::parallel_invoke: runs the functions, possibly at once, and returns
/// when all have finished.
template <typename... Functions>
void parallel_invoke(const Functions&... functions) {
    tbb::parallel_invoke(functions...);
}

#endif

}  // namespace detail
}  // namespace quarn
