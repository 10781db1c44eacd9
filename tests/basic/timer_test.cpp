// SPDX-License-Identifier: MIT
#include "quarn/basic/timer.hpp"

#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace quarn {
namespace {

/// Whether the text is one of the duration forms: "850 us", "12.3 ms",
/// "4.56 s", "2 min 3.4 s", "1 h 2 min 3 s".
bool is_duration_text(const std::string& text) {
    static const std::regex FORMS{
        "[0-9]+ us|[0-9]+(\\.[0-9]+)? (ms|s)|[0-9]+ min [0-9]+\\.[0-9] s|"
        "[0-9]+ h [0-9]+ min [0-9]+ s"};
    return std::regex_match(text, FORMS);
}

struct DurationCase {
    std::string name;
    double seconds;
    std::string text;
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
class TimerDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(TimerDurationTest, ReadsInTheUnitOfItsMagnitude) {
    const auto text = Timer::format_duration(GetParam().seconds);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_TRUE(is_duration_text(text)) << text;
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TimerDurationTest, ::testing::Values(
    DurationCase{"zero",                     0.,        "0 us"},
    DurationCase{"microseconds",             850e-6,    "850 us"},
    DurationCase{"just_below_a_millisecond", 999.7e-6,  "1 ms"},
    DurationCase{"milliseconds",             0.0123,    "12.3 ms"},
    DurationCase{"just_below_a_second",      0.9997,    "1 s"},
    DurationCase{"seconds",                  4.5612,    "4.56 s"},
    DurationCase{"minutes",                  123.4,     "2 min 3.4 s"},
    DurationCase{"just_below_an_hour",       3599.97,   "1 h 0 min 0 s"},
    DurationCase{"hours",                    3723.,     "1 h 2 min 3 s"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(Timer, GrowsWhileItRunsAndRestartsOnReset) {
    Timer timer;
    const auto before = timer.seconds();
    EXPECT_GE(before, 0.);
    // sleep_for waits at least that long on the steady clock.
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
    const auto after = timer.seconds();
    EXPECT_GE(after, before + 0.0019);
    EXPECT_TRUE(is_duration_text(timer.duration())) << timer.duration();

    // A timer started before the reset has run at least as long as the
    // reset one, read first; without the reset, the sleep would make it
    // the shorter.
    const Timer started_before_reset;
    timer.reset();
    const auto since_reset = timer.seconds();
    EXPECT_LE(since_reset, started_before_reset.seconds());
}

}  // namespace
}  // namespace quarn
