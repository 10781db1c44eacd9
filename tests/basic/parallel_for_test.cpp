// SPDX-License-Identifier: MIT
#include "quarn/basic/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// A half-open range [begin, end) passed to parallel_for.
struct RangeCase {
    std::string name;
    index_t begin;
    index_t end;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
class ParallelForRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Counts calls per index over 10 slots past the larger bound, so any call outside the range shows
// up; with begin > end ("reversed") nothing may be called.
TEST_P(ParallelForRangeTest, CallsTheBodyOnceForEveryIndexOfTheRange) {
    const auto& c = GetParam();
    // For "offset" that is 5010 slots.
    const index_t size = std::max(c.begin, c.end) + 10;
    std::vector<std::atomic<int>> calls(size);
    parallel_for(c.begin, c.end, [&calls](index_t i) { ++calls[i]; });
    for (index_t i = 0; i < size; ++i) {
        const int expected = i >= c.begin && i < c.end ? 1 : 0;
        EXPECT_EQ(calls[i].load(), expected) << i;
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ParallelForRangeTest, ::testing::Values(
    RangeCase{"empty",            5,    5},
    RangeCase{"reversed",         9,    3},
    RangeCase{"one_index",        7,    8},
    RangeCase{"a_few",            0,    13},
    RangeCase{"offset",           1000, 5000},
    RangeCase{"beyond_one_grain", 0,    200000}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(ParallelFor, GrainIsAnEighthOfAShareClampedToOneAnd2048) {
    // hardware_concurrency may return 0, so the count is clamped to at least 1.
    const index_t threads = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(parallel_for_grain(0), 1u);
    EXPECT_EQ(parallel_for_grain(1), 1u);
    // The grain is the size divided by 8 * threads, rounded down. With 4 threads, 3200 gives 100
    // and 3201 still gives 100, while 160000 would give 5000 and is clamped to 2048.
    EXPECT_EQ(parallel_for_grain(8 * threads * 100), 100u);
    EXPECT_EQ(parallel_for_grain(8 * threads * 100 + 1), 100u);
    EXPECT_EQ(parallel_for_grain(8 * threads * 2048), 2048u);
    EXPECT_EQ(parallel_for_grain(8 * threads * 5000), 2048u);
}

TEST(ParallelFor, RunsTheBodiesOnSeveralThreads) {
    if (ScopedThreadLimit::max_threads() < 2) {
        GTEST_SKIP() << "a single hardware thread";
    }
    // Each index writes its own slot; the first index of every chunk waits
    // (boundedly) for a second thread to show up, so that a pool that never
    // hands a chunk to another thread fails instead of passing by luck.
    const index_t n{20000};
    std::vector<std::thread::id> owners(n);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds{20};
    parallel_for(0, n, [&](index_t i) {
        // Each body writes only its own slot, so owners needs no lock; the shared set is guarded
        // by mutex.
        owners[i] = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock{mutex};
            threads.insert(owners[i]);
        }
        if (i % parallel_for_grain(n) == 0) {
            // The wait ends as soon as a second thread id has been seen, or at the 20 s deadline,
            // so a single-threaded pool fails instead of hanging.
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard<std::mutex> lock{mutex};
                    if (threads.size() > 1) {
                        break;
                    }
                }
                std::this_thread::yield();
            }
        }
    });
    EXPECT_GE(threads.size(), 2u);
    // The set built from the slots must equal the one recorded under the lock, and no slot may
    // still hold the default thread id, so every index was run.
    const std::set<std::thread::id> recorded(owners.begin(), owners.end());
    EXPECT_EQ(recorded, threads);
    EXPECT_EQ(recorded.count(std::thread::id{}), 0u);
}

TEST(ParallelFor, RethrowsAWorkerExceptionAfterEveryBodyOnSeveralThreads) {
    // Index 5000 throws; when the exception reaches the caller no body may
    // still be running, and chunks after the failure may be skipped but none
    // may run twice.
    const index_t n{50000};
    std::vector<std::atomic<int>> calls(n);
    std::atomic<int> running{0};
    int running_at_catch{-1};
    try {
        parallel_for(0, n, [&](index_t i) {
            // running counts bodies in progress; the throwing body decrements before it throws, so
            // 0 at the catch means every other body had already returned.
            ++running;
            ++calls[i];
            if (i == 5000) {
                --running;
                throw OpenQuarnException{"[test] index ", i, " failed"};
            }
            // Yielding lengthens each body so that bodies on different threads overlap.
            std::this_thread::yield();
            --running;
        });
        ADD_FAILURE() << "the loop did not rethrow";
    } catch (const OpenQuarnException& error) {
        running_at_catch = running.load();
        // rfind(..) == 0 holds only when the message begins with this text, whatever follows it.
        EXPECT_EQ(std::string{error.what()}.rfind("[test] index 5000 failed"),
                  0u)
            << error.what();
    }
    EXPECT_EQ(running_at_catch, 0);
    EXPECT_EQ(calls[5000].load(), 1);
    for (index_t i = 0; i < n; ++i) {
        // ASSERT stops at the first index run twice rather than reporting thousands of failures.
        ASSERT_LE(calls[i].load(), 1) << i;
    }
}

// An inner wider limit of 4 cannot raise the outer limit of 1. Once both are destroyed,
// max_threads returns to its first value, and every body inside ran on the calling thread.
TEST(ParallelFor, ThreadLimitOfOneKeepsEveryBodyOnTheCallingThread) {
    const auto unlimited = ScopedThreadLimit::max_threads();
    std::vector<std::thread::id> owners(30000);
    {
        const ScopedThreadLimit limit{1};
        EXPECT_EQ(ScopedThreadLimit::max_threads(), 1u);
        {
            const ScopedThreadLimit wider{4};
            EXPECT_EQ(ScopedThreadLimit::max_threads(), 1u);
        }
        parallel_for(0, 30000, [&owners](index_t i) {
            owners[i] = std::this_thread::get_id();
        });
    }
    EXPECT_EQ(ScopedThreadLimit::max_threads(), unlimited);
    EXPECT_TRUE(std::all_of(owners.begin(), owners.end(), [](const auto& id) {
        return id == std::this_thread::get_id();
    }));
}

// Building a limit of 0 must throw, so no scope can forbid every thread.
TEST(ParallelFor, ThreadLimitMustBePositive) {
    test::expect_error_start([] { ScopedThreadLimit limit{0}; },
                             "[ScopedThreadLimit] The number of threads must "
                             "be positive");
}

}  // namespace
}  // namespace quarn
