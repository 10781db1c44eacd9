// SPDX-License-Identifier: MIT
#include "quarn/basic/library.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/basic/openquarn_exception.hpp>

#include "error_expectations.hpp"

namespace quarn {
namespace {

// Counters shared by the tests in this file: constructions of CountingLibrary, successful
// do_initialize runs, and the number of coming do_initialize calls that must throw. They are
// atomic because threads race on them below.
std::atomic<int> nb_constructions{0};
std::atomic<int> nb_initializations{0};
std::atomic<int> nb_failures_left{0};

// Library whose do_initialize can be made to fail a set number of times, to test retries after a
// failed initialization.
class CountingLibrary : public Library {
public:
    static void initialize() {
        initialize_library<CountingLibrary>("Counting");
    }
    CountingLibrary() { ++nb_constructions; }

private:
    // While failures remain, the counter is decremented before throwing, so the next call
    // succeeds; only successful runs are counted.
    void do_initialize() override {
        if (nb_failures_left > 0) {
            --nb_failures_left;
            throw OpenQuarnException{"[CountingLibrary] failed"};
        }
        ++nb_initializations;
    }
};

// Looks up the registered CountingLibrary under the Singleton lock and downcasts it; the result is
// null when none is registered.
CountingLibrary* registered() {
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    return dynamic_cast<CountingLibrary*>(
        Singleton::instance(typeid(CountingLibrary)));
}

// After one failed initialize, the instance must stay registered but uninitialized. Nine later
// calls, eight of them concurrent, must neither construct a second instance nor run do_initialize
// more than once.
TEST(Library, FailedInitializationStaysRegisteredAndRunsAgain) {
    nb_failures_left = 1;
    test::expect_error_start([] { CountingLibrary::initialize(); },
                             "[CountingLibrary] failed");
    ASSERT_NE(registered(), nullptr);
    EXPECT_FALSE(registered()->is_initialized());
    EXPECT_EQ(nb_initializations, 0);

    // Many threads race; one instance, one initialization.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] { CountingLibrary::initialize(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    CountingLibrary::initialize();
    EXPECT_EQ(nb_constructions, 1);
    EXPECT_EQ(nb_initializations, 1);
    EXPECT_TRUE(registered()->is_initialized());
    EXPECT_EQ(registered()->name(), "Counting");
}

TEST(Library, BasicLayerInitializes) {
    OpenQuarnBasicLibrary::initialize();
    // The second call must do no harm; only the registered instance is checked afterwards.
    OpenQuarnBasicLibrary::initialize();
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    const auto* library = dynamic_cast<OpenQuarnBasicLibrary*>(
        Singleton::instance(typeid(OpenQuarnBasicLibrary)));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->is_initialized());
}

TEST(Singleton, UnknownTypeHasNoInstance) {
    std::lock_guard<std::mutex> guard{Singleton::lock()};
    EXPECT_EQ(Singleton::instance(typeid(int)), nullptr);
}

}  // namespace
}  // namespace quarn
