// SPDX-License-Identifier: MIT
// Parallel calls on the oneTBB pool. ThreadSanitizer cannot follow oneTBB,
// which comes uninstrumented: in such builds the calls run on plain threads
// whose start and join it sees, so that it reports the races of the bodies
// and nothing of the pool's own hand-overs. That switch lives here only.
#include "quarn/basic/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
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
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

namespace quarn {
namespace {

constexpr index_t MAX_GRAIN{2048};
constexpr index_t CHUNKS_PER_THREAD{8};

unsigned hardware_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

/// The limits of the ScopedThreadLimit objects alive; the smallest one is
/// also kept in an atomic, for the parallel calls to read without a lock.
class ThreadLimits {
public:
    static ThreadLimits& instance() {
        static ThreadLimits limits;
        return limits;
    }
    void add(unsigned nb_threads) {
        std::lock_guard<std::mutex> lock{mutex_};
        limits_.insert(nb_threads);
        update();
    }
    void remove(unsigned nb_threads) {
        std::lock_guard<std::mutex> lock{mutex_};
        limits_.erase(limits_.find(nb_threads));
        update();
    }
    unsigned max_threads() const { return max_threads_.load(); }

private:
    void update() {
        const auto hardware = hardware_threads();
        max_threads_.store(
            limits_.empty() ? hardware : std::min(hardware, *limits_.begin()));
    }

    std::mutex mutex_;
    std::multiset<unsigned> limits_;
    std::atomic<unsigned> max_threads_{hardware_threads()};
};

#if defined(QUARN_PLAIN_THREAD_LOOPS)
/// The limit of the innermost run_with_threads call of this thread (0: none);
/// plain threads inherit it from the thread that starts them. With oneTBB,
/// the arena that call opens holds the limit, for the pool's threads too.
thread_local unsigned call_limit{0};

/// Sets this thread's call limit for its lifetime, then restores the old one.
class CallLimit {
public:
    explicit CallLimit(unsigned nb_threads) : previous_{call_limit} {
        call_limit = nb_threads;
    }
    ~CallLimit() { call_limit = previous_; }
    CallLimit(const CallLimit&) = delete;
    CallLimit& operator=(const CallLimit&) = delete;

private:
    unsigned previous_;
};

#endif

unsigned allowed_threads() {
    const auto scoped = ThreadLimits::instance().max_threads();
#if defined(QUARN_PLAIN_THREAD_LOOPS)
    const auto limit = call_limit;
#else
    const auto limit =
        static_cast<unsigned>(tbb::this_task_arena::max_concurrency());
#endif
    return limit == 0 ? scoped : std::min(scoped, limit);
}

#if defined(QUARN_PLAIN_THREAD_LOOPS)

/// Keeps the first exception of the threads of one call.
class FirstError {
public:
    void keep_current() {
        std::lock_guard<std::mutex> lock{mutex_};
        if (!error_) {
            error_ = std::current_exception();
        }
    }
    void rethrow() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

/// Extra threads started by the calls below and still running, in all calls:
/// nested fork-joins (the tree walks) would otherwise start threads by the
/// hundred.
std::atomic<unsigned> nb_running_threads{0};
constexpr unsigned MAX_RUNNING_THREADS{8};

/// Runs worker() here and on up to nb_threads - 1 new threads (fewer when
/// many are running already), which inherit this thread's call limit, then
/// joins them. Workers share their work through a queue, so that every item
/// gets done however many threads start.
template <typename Worker>
void run_on_threads(unsigned nb_threads, const Worker& worker) {
    const auto limit = call_limit;
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < nb_threads; ++t) {
        if (nb_running_threads.fetch_add(1) >= MAX_RUNNING_THREADS) {
            nb_running_threads.fetch_sub(1);
            break;
        }
        threads.emplace_back([&worker, limit] {
            const CallLimit inherited{limit};
            worker();
            nb_running_threads.fetch_sub(1);
        });
    }
    worker();
    for (auto& thread : threads) {
        thread.join();
    }
}

void run_ranges(std::size_t begin,
                std::size_t end,
                std::size_t grain,
                absl::FunctionRef<void(std::size_t, std::size_t)> body) {
    // Chunks handed out one by one; the first exception stops the hand-out.
    const std::size_t nb_chunks = (end - begin + grain - 1) / grain;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> is_stopped{false};
    FirstError error;
    const auto nb_threads = static_cast<unsigned>(
        std::min<std::size_t>(allowed_threads(), nb_chunks));
    run_on_threads(nb_threads, [&] {
        while (!is_stopped.load()) {
            const auto chunk = next.fetch_add(1);
            if (chunk >= nb_chunks) {
                return;
            }
            const auto first = begin + chunk * grain;
            try {
                body(first, std::min(first + grain, end));
            } catch (...) {
                error.keep_current();
                is_stopped.store(true);
            }
        }
    });
    error.rethrow();
}

void invoke_all(absl::Span<const absl::FunctionRef<void()>> functions) {
    // Each thread takes the next function not yet started.
    std::atomic<std::size_t> next{0};
    FirstError error;
    const auto nb_threads = static_cast<unsigned>(
        std::min<std::size_t>(allowed_threads(), functions.size()));
    run_on_threads(nb_threads, [&] {
        for (auto f = next.fetch_add(1); f < functions.size();
             f = next.fetch_add(1)) {
            try {
                functions[f]();
            } catch (...) {
                error.keep_current();
            }
        }
    });
    error.rethrow();
}

void run_limited(unsigned nb_threads, absl::FunctionRef<void()> function) {
    const CallLimit limit{nb_threads};
    function();
}

#else

void run_ranges(std::size_t begin,
                std::size_t end,
                std::size_t grain,
                absl::FunctionRef<void(std::size_t, std::size_t)> body) {
    // The simple partitioner halves a range while it holds more than the
    // grain, so that chunks hold between grain / 2 and grain indices; oneTBB
    // cancels the loop at the first exception and rethrows it here once the
    // running chunks have returned.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(begin, end, grain),
        [body](const tbb::blocked_range<std::size_t>& range) {
            body(range.begin(), range.end());
        },
        tbb::simple_partitioner{});
}

void invoke_all(absl::Span<const absl::FunctionRef<void()>> functions) {
    // The task group waits for every function, then rethrows the first
    // exception; the last function runs here instead of waiting idle.
    tbb::task_group group;
    for (std::size_t f = 0; f + 1 < functions.size(); ++f) {
        group.run([function = functions[f]] { function(); });
    }
    try {
        functions.back()();
    } catch (...) {
        group.wait();
        throw;
    }
    group.wait();
}

void run_limited(unsigned nb_threads, absl::FunctionRef<void()> function) {
    // An arena of nb_threads slots; its tasks run on the shared pool's
    // threads, and loops inside it never spread beyond its slots.
    tbb::task_arena arena{static_cast<int>(nb_threads)};
    arena.execute([function] { function(); });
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
    parallel_for_ranges(begin, end, parallel_for_grain(end - begin),
                        [body](std::size_t first, std::size_t last) {
                            for (auto i = first; i < last; ++i) {
                                body(static_cast<index_t>(i));
                            }
                        });
}

void parallel_for_ranges(
    std::size_t begin,
    std::size_t end,
    std::size_t grain,
    absl::FunctionRef<void(std::size_t, std::size_t)> body) {
    if (end <= begin) {
        return;
    }
    if (grain == 0 || end - begin <= grain || allowed_threads() == 1) {
        body(begin, end);
        return;
    }
    run_ranges(begin, end, grain, body);
}

double parallel_sum(
    std::size_t size,
    std::size_t chunk,
    absl::FunctionRef<double(std::size_t, std::size_t)> range_sum) {
    chunk = std::max<std::size_t>(chunk, 1);
    if (size <= chunk) {
        return size == 0 ? 0. : range_sum(0, size);
    }
    const std::size_t nb_chunks = (size + chunk - 1) / chunk;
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

namespace detail {
void parallel_invoke_all(
    absl::Span<const absl::FunctionRef<void()>> functions) {
    if (functions.empty()) {
        return;
    }
    if (functions.size() == 1 || allowed_threads() == 1) {
        for (const auto& function : functions) {
            function();
        }
        return;
    }
    invoke_all(functions);
}
}  // namespace detail

void run_with_threads(unsigned nb_threads, absl::FunctionRef<void()> function) {
    if (nb_threads == 0) {
        function();
        return;
    }
    run_limited(nb_threads, function);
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

unsigned ScopedThreadLimit::max_threads() { return allowed_threads(); }

}  // namespace quarn
