// SPDX-License-Identifier: MIT
// Parallel loops on the oneTBB pool. ThreadSanitizer cannot follow oneTBB,
// which comes uninstrumented: in such builds the loops run on plain threads
// whose start and join it sees, so that it reports the races of the loop
// bodies and nothing of the pool's own hand-overs.
#include "quarn/basic/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <quarn/basic/openquarn_exception.hpp>

#if defined(__SANITIZE_THREAD__)
#define QUARN_PLAIN_THREAD_LOOPS
#else
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#endif

namespace quarn {
namespace {

constexpr index_t MAX_GRAIN{2048};
constexpr index_t CHUNKS_PER_THREAD{8};

unsigned hardware_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

/// The limits of the ScopedThreadLimit objects alive.
class ThreadLimits {
public:
    static ThreadLimits& instance() {
        static ThreadLimits limits;
        return limits;
    }
    void add(unsigned nb_threads) {
        std::lock_guard<std::mutex> lock{mutex_};
        limits_.insert(nb_threads);
    }
    void remove(unsigned nb_threads) {
        std::lock_guard<std::mutex> lock{mutex_};
        limits_.erase(limits_.find(nb_threads));
    }
    unsigned max_threads() {
        std::lock_guard<std::mutex> lock{mutex_};
        const auto hardware = hardware_threads();
        return limits_.empty() ? hardware
                               : std::min(hardware, *limits_.begin());
    }

private:
    std::mutex mutex_;
    std::multiset<unsigned> limits_;
};

#if defined(QUARN_PLAIN_THREAD_LOOPS)

/// The chunks handed out one by one to the threads of one loop; the first
/// exception stops the hand-out.
class ChunkQueue {
public:
    ChunkQueue(index_t begin,
               index_t end,
               index_t grain,
               absl::FunctionRef<void(index_t)> body)
        : begin_{begin}, end_{end}, grain_{grain}, body_{body} {}

    void run() {
        while (!is_stopped_.load()) {
            const auto chunk = next_.fetch_add(1);
            const auto first = static_cast<std::uint64_t>(begin_) +
                               static_cast<std::uint64_t>(chunk) * grain_;
            if (first >= end_) {
                return;
            }
            const auto last = static_cast<index_t>(
                std::min<std::uint64_t>(first + grain_, end_));
            try {
                for (auto i = static_cast<index_t>(first); i < last; ++i) {
                    body_(i);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock{mutex_};
                if (!error_) {
                    error_ = std::current_exception();
                }
                is_stopped_.store(true);
            }
        }
    }

    void rethrow_error() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    const index_t begin_;
    const index_t end_;
    const index_t grain_;
    absl::FunctionRef<void(index_t)> body_;
    std::atomic<index_t> next_{0};
    std::atomic<bool> is_stopped_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

void run_loop(index_t begin,
              index_t end,
              index_t grain,
              absl::FunctionRef<void(index_t)> body) {
    ChunkQueue queue{begin, end, grain, body};
    const index_t nb_chunks = (end - begin + grain - 1) / grain;
    const auto nb_threads =
        std::min<index_t>(ThreadLimits::instance().max_threads(), nb_chunks);
    std::vector<std::thread> threads;
    for (index_t t = 1; t < nb_threads; ++t) {
        threads.emplace_back([&queue] { queue.run(); });
    }
    queue.run();
    for (auto& thread : threads) {
        thread.join();
    }
    queue.rethrow_error();
}

#else

void run_loop(index_t begin,
              index_t end,
              index_t grain,
              absl::FunctionRef<void(index_t)> body) {
    // The simple partitioner halves a range while it holds more than the
    // grain, so that chunks hold between grain / 2 and grain indices; oneTBB
    // cancels the loop at the first exception and rethrows it here once the
    // running chunks have returned.
    tbb::parallel_for(
        tbb::blocked_range<index_t>(begin, end, grain),
        [body](const tbb::blocked_range<index_t>& range) {
            for (auto i = range.begin(); i != range.end(); ++i) {
                body(i);
            }
        },
        tbb::simple_partitioner{});
}

#endif

}  // namespace

index_t parallel_for_grain(index_t nb_indices) {
    const auto grain = nb_indices / (CHUNKS_PER_THREAD * hardware_threads());
    return std::clamp<index_t>(grain, 1, MAX_GRAIN);
}

void parallel_for(index_t begin,
                  index_t end,
                  absl::FunctionRef<void(index_t)> body) {
    if (end <= begin) {
        return;
    }
    run_loop(begin, end, parallel_for_grain(end - begin), body);
}

class ScopedThreadLimit::Impl {
public:
    explicit Impl(unsigned nb_threads)
        : nb_threads_{nb_threads}
#if !defined(QUARN_PLAIN_THREAD_LOOPS)
          ,
          control_{tbb::global_control::max_allowed_parallelism, nb_threads}
#endif
    {
        ThreadLimits::instance().add(nb_threads_);
    }
    ~Impl() { ThreadLimits::instance().remove(nb_threads_); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

private:
    unsigned nb_threads_;
#if !defined(QUARN_PLAIN_THREAD_LOOPS)
    tbb::global_control control_;
#endif
};

ScopedThreadLimit::ScopedThreadLimit(unsigned nb_threads) {
    if (nb_threads == 0) {
        throw OpenQuarnException{
            "[ScopedThreadLimit] The number of threads must be positive"};
    }
    impl_ = std::make_unique<Impl>(nb_threads);
}

// Not defaulted inline because Impl is incomplete in the header.
ScopedThreadLimit::~ScopedThreadLimit() = default;

unsigned ScopedThreadLimit::max_threads() {
    return ThreadLimits::instance().max_threads();
}

}  // namespace quarn
