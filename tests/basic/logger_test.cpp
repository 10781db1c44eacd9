#include "quarn/basic/logger.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct Expensive {
    int* nb_formats;
};
// Counts how often a piece is turned into text.
std::string to_text(const Expensive& e) {
    ++*e.nb_formats;
    return "expensive";
}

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

TEST(Logger, CaptureRestoresThePreviousLevel) {
    Logger::set_level(Logger::Level::warn);
    {
        const LogCapture capture{Logger::Level::trace};
        EXPECT_EQ(Logger::level(), Logger::Level::trace);
    }
    EXPECT_EQ(Logger::level(), Logger::Level::warn);
    Logger::set_level(Logger::Level::info);
}

TEST(Logger, DisabledLevelsDoNotFormat) {
    const LogCapture capture{Logger::Level::error};
    int nb_formats{0};
    if (Logger::is_enabled(Logger::Level::debug)) {
        Logger::log_debug(to_text(Expensive{&nb_formats}));
    }
    EXPECT_EQ(nb_formats, 0);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(Logger::is_enabled(Logger::Level::off));
}

}  // namespace
}  // namespace quarn
