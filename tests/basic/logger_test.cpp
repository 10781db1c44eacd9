// SPDX-License-Identifier: MIT
#include "quarn/basic/logger.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// A piece of a line that counts how often it is turned into text.
struct CountedPiece {
    // Points at a counter owned by the test.
    int* nb_formats;
    // Every conversion to absl::AlphaNum counts as one formatting, which shows whether the logger
    // turned this piece into text.
    operator absl::AlphaNum() const {  // NOLINT: implicit, as a piece
        ++*nb_formats;
        return absl::AlphaNum{"counted"};
    }
};

// With the capture at debug, the trace line is dropped. has_line_starting_with needs both the
// level and the prefix to match, so the warn line does not count as a debug line.
TEST(Logger, CaptureRecordsLinesAtOrAboveItsLevel) {
    const LogCapture capture{Logger::Level::debug};
    Logger::log_trace("hidden");
    Logger::log_debug("[Solver] error: ", 1.5);
    Logger::log_warn("[Solver] warning ", 3);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Logger::Level::debug);
    EXPECT_EQ(lines[0].message, "[Solver] error: 1.5");
    EXPECT_TRUE(capture.has_line_starting_with(Logger::Level::warn,
                                               "[Solver] warning"));
    EXPECT_FALSE(
        capture.has_line_starting_with(Logger::Level::debug, "[Solver] warn"));
}

// The capture sets the global level for its lifetime and puts warn back when destroyed; the test
// ends by setting info.
TEST(Logger, CaptureRestoresThePreviousLevel) {
    Logger::set_level(Logger::Level::warn);
    {
        const LogCapture capture{Logger::Level::trace};
        EXPECT_EQ(Logger::level(), Logger::Level::trace);
    }
    EXPECT_EQ(Logger::level(), Logger::Level::warn);
    Logger::set_level(Logger::Level::info);
}

// At warn level, lower levels must neither be captured nor formatted, so no conversion happens.
// The warn line then formats two pieces and the error line one, which makes 3.
TEST(Logger, DisabledLevelsDoNotFormat) {
    const LogCapture capture{Logger::Level::warn};
    int nb_formats{0};
    const CountedPiece piece{&nb_formats};
    Logger::log_trace("[Test] ", piece);
    Logger::log_debug("[Test] ", piece);
    Logger::log_info("[Test] ", piece, " and ", piece);
    Logger::log(Logger::Level::info, piece);
    EXPECT_EQ(nb_formats, 0);
    EXPECT_TRUE(capture.lines().empty());
    // The same pieces at enabled levels are formatted once each.
    Logger::log_warn("[Test] ", piece, " and ", piece);
    Logger::log_error("[Test] ", piece);
    EXPECT_EQ(nb_formats, 3);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].message, "[Test] counted and counted");
    // off is not an enabled level, even with the capture at warn.
    EXPECT_FALSE(Logger::is_enabled(Logger::Level::off));
}

}  // namespace
}  // namespace quarn
