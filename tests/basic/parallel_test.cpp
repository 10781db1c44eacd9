// SPDX-License-Identifier: MIT
#include "quarn/basic/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

// A half-open range [begin, end) for parallel_for.
struct RangeCase {
    std::string name;
    index_t begin;
    index_t end;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
class ParallelForRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Calls are counted over 10 slots past the larger bound, so calls outside the range are caught;
// begin > end must call nothing.
TEST_P(ParallelForRangeTest, CallsTheBodyOnceForEveryIndexOfTheRange) {
    const auto& c = GetParam();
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
    // Clamped to 1, because hardware_concurrency may report 0.
    const index_t threads = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(parallel_for_grain(0), 1u);
    EXPECT_EQ(parallel_for_grain(1), 1u);
    // The grain is size / (8 * threads), rounded down, within 1 and 2048. For example, with 2
    // threads 1600 gives 100, 1601 gives 100, and 80000 gives 5000, clamped to 2048.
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
        // Each slot is written by one body only; the shared set needs the mutex.
        owners[i] = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock{mutex};
            threads.insert(owners[i]);
        }
        if (i % parallel_for_grain(n) == 0) {
            // The loop ends on a second thread id or at the deadline, so the test cannot block
            // forever.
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
    // Every slot must hold a real thread id, and the ids in the slots must be exactly those
    // recorded under the lock.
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
            // The throwing body undoes its own increment, so running reads 0 at the catch only if
            // every other body had finished.
            ++running;
            ++calls[i];
            if (i == 5000) {
                --running;
                throw OpenQuarnException{"[test] index ", i, " failed"};
            }
            // The yield keeps bodies alive long enough to overlap across threads.
            std::this_thread::yield();
            --running;
        });
        ADD_FAILURE() << "the loop did not rethrow";
    } catch (const OpenQuarnException& error) {
        running_at_catch = running.load();
        // rfind returning 0 means the message starts with this text.
        EXPECT_EQ(std::string{error.what()}.rfind("[test] index 5000 failed"),
                  0u)
            << error.what();
    }
    EXPECT_EQ(running_at_catch, 0);
    EXPECT_EQ(calls[5000].load(), 1);
    for (index_t i = 0; i < n; ++i) {
        // Stops at the first index that ran twice.
        ASSERT_LE(calls[i].load(), 1) << i;
    }
}

// A nested limit of 4 cannot widen an enclosing limit of 1; on leaving both scopes the unlimited
// count is restored.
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

TEST(ParallelFor, ThreadLimitMustBePositive) {
    // A limit of 0 is refused with an error.
    test::expect_error_start([] { ScopedThreadLimit limit{0}; },
                             "[ScopedThreadLimit] The number of threads must "
                             "be positive");
}

// A range [begin, end) and a grain for parallel_for_ranges.
struct RangesCase {
    std::string name;
    std::size_t begin;
    std::size_t end;
    std::size_t grain;
};
void PrintTo(const RangesCase& c, std::ostream* os) { *os << c.name; }
class ParallelForRangesTest : public ::testing::TestWithParam<RangesCase> {};

// Every index must be covered exactly once and every range must be non-empty. With a grain above
// 0, each range must hold at most grain indices and, apart from the last after sorting, at least
// half a grain; with grain 0 only non-emptiness is checked.
TEST_P(ParallelForRangesTest, CoversTheRangeOnceWithRangesNearTheGrain) {
    const auto& c = GetParam();
    // calls is atomic, but the list of ranges is shared, so it is guarded by mutex.
    std::vector<std::atomic<int>> calls(c.end + 10);
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    parallel_for_ranges(c.begin, c.end, c.grain,
                        [&](std::size_t first, std::size_t last) {
                            for (auto i = first; i < last; ++i) {
                                ++calls[i];
                            }
                            std::lock_guard<std::mutex> lock{mutex};
                            ranges.emplace_back(first, last);
                        });
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const int expected = i >= c.begin && i < c.end ? 1 : 0;
        ASSERT_EQ(calls[i].load(), expected) << i;
    }
    // Sorted by start, so the last range is the one allowed to be shorter than half a grain. For
    // many_grains, the 99989 indices must be split into ranges of 500 to 1000, except the last.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const auto size = ranges[r].second - ranges[r].first;
        EXPECT_GT(size, 0u);
        if (c.grain > 0) {
            EXPECT_LE(size, c.grain);
            if (r + 1 < ranges.size()) {
                EXPECT_GE(2 * size, c.grain);
            }
        }
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, ParallelForRangesTest, ::testing::Values(
    RangesCase{"empty",            7,  7,      16},
    RangesCase{"within_one_grain", 3,  19,     16},
    RangesCase{"grain_zero",       0,  5000,   0},
    RangesCase{"grain_one",        0,  300,    1},
    RangesCase{"many_grains",      11, 100000, 1000}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(ParallelForRanges, RunsARangeOfOneGrainInlineOnTheCallingThread) {
    std::thread::id owner;
    // A range of exactly one grain, 64 indices with a grain of 64, must run once on the caller's
    // thread.
    parallel_for_ranges(0, 64, 64, [&owner](std::size_t, std::size_t) {
        owner = std::this_thread::get_id();
    });
    EXPECT_EQ(owner, std::this_thread::get_id());
}

// The reference adds the sums of 4096-term chunks from left to right. parallel_sum must match it
// bit for bit, both on all threads and on one.
TEST(ParallelSum, GivesTheSameBitsOnOneAndSeveralThreads) {
    // Terms of very different magnitudes, so that any other order of the
    // additions would change the last bits of the sum.
    const std::size_t n{300000};
    std::vector<double> terms(n);
    for (std::size_t i = 0; i < n; ++i) {
        // For i = 0 the term is 1e12; for i = 1 it is -0.999e-3 + 1e-9. Terms differ by about
        // fifteen orders of magnitude, so rounding depends on the order of the additions.
        terms[i] = (i % 7 == 0 ? 1e12 : 1e-3) * (i % 2 == 0 ? 1. : -0.999) +
                   static_cast<double>(i % 13) * 1e-9;
    }
    const auto range_sum = [&terms](std::size_t first, std::size_t last) {
        double sum{0.};
        for (auto i = first; i < last; ++i) {
            sum += terms[i];
        }
        return sum;
    };
    const std::size_t chunk{4096};
    double reference{0.};
    for (std::size_t first = 0; first < n; first += chunk) {
        reference += range_sum(first, std::min(n, first + chunk));
    }
    const auto several = parallel_sum(n, chunk, range_sum);
    double single{0.};
    // run_with_threads(1, ...) confines the inner parallel_sum to one thread.
    run_with_threads(1, [&] { single = parallel_sum(n, chunk, range_sum); });
    EXPECT_EQ(several, reference);
    EXPECT_EQ(single, reference);
    // With no terms the sum is 0; with chunk 0 the result must equal a single range_sum over all
    // ten terms.
    EXPECT_EQ(parallel_sum(0, chunk, range_sum), 0.);
    EXPECT_EQ(parallel_sum(10, 0, range_sum), range_sum(0, 10));
}

TEST(ParallelInvoke, RunsEveryFunctionAndNestsOnSeveralThreads) {
    // A recursive fork-join over a binary tree of depth 10: every leaf runs
    // once, as in the tree builds that use it.
    std::vector<std::atomic<int>> leaves(1024);
    // Held in a std::function so that the lambda can call itself. Halving [0, 1024) down to single
    // indices takes 10 levels.
    std::function<void(std::size_t, std::size_t)> visit =
        [&](std::size_t first, std::size_t last) {
            if (last - first == 1) {
                ++leaves[first];
                return;
            }
            const auto middle = (first + last) / 2;
            // Both halves are forked at each level, so forks nest inside forks on worker threads.
            parallel_invoke([&] { visit(first, middle); },
                            [&] { visit(middle, last); });
        };
    visit(0, leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        ASSERT_EQ(leaves[i].load(), 1) << i;
    }
}

TEST(ParallelInvoke, RethrowsAfterTheOtherFunctionsOnSeveralThreads) {
    // The two slow functions sleep 20 ms each; finished counts those that completed.
    std::atomic<int> finished{0};
    const auto slow = [&finished] {
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        ++finished;
    };
    // The middle function throws at once, yet the error may reach the caller only after both slow
    // functions have finished, so finished is 2.
    test::expect_error_start(
        [&] {
            parallel_invoke(
                slow, [] { throw OpenQuarnException{"[test] fork failed"}; },
                slow);
        },
        "[test] fork failed");
    EXPECT_EQ(finished.load(), 2);
}

TEST(RunWithThreads, LimitsTheCallsInsideAndRestoresOnSeveralThreads) {
    const auto unlimited = ScopedThreadLimit::max_threads();
    std::vector<std::thread::id> owners(30000);
    // Inside run_with_threads(1) every body runs on the calling thread; afterwards the unlimited
    // count is back.
    run_with_threads(1, [&] {
        EXPECT_EQ(ScopedThreadLimit::max_threads(), 1u);
        parallel_for(0, 30000, [&owners](index_t i) {
            owners[i] = std::this_thread::get_id();
        });
    });
    EXPECT_TRUE(std::all_of(owners.begin(), owners.end(), [](const auto& id) {
        return id == std::this_thread::get_id();
    }));
    EXPECT_EQ(ScopedThreadLimit::max_threads(), unlimited);
    // The test expects both 0 and 64 to leave max_threads at its unlimited value inside the call.
    run_with_threads(
        0, [&] { EXPECT_EQ(ScopedThreadLimit::max_threads(), unlimited); });
    run_with_threads(
        64, [&] { EXPECT_EQ(ScopedThreadLimit::max_threads(), unlimited); });
    // An exception thrown inside the function reaches the caller of run_with_threads.
    test::expect_error_start(
        [] {
            run_with_threads(
                2, [] { throw OpenQuarnException{"[test] inside failed"}; });
        },
        "[test] inside failed");
}

}  // namespace
}  // namespace quarn
