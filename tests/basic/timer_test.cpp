#include "quarn/basic/timer.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct DurationCase {
    std::string name;
    double seconds;
    std::string text;
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }
class TimerDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(TimerDurationTest, ReadsInTheUnitOfItsMagnitude) {
    EXPECT_EQ(Timer::format_duration(GetParam().seconds), GetParam().text);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(, TimerDurationTest, ::testing::Values(
    DurationCase{"microseconds", 850e-6,  "850 us"},
    DurationCase{"milliseconds", 0.0123,  "12.3 ms"},
    DurationCase{"seconds",      4.5612,  "4.56 s"},
    DurationCase{"minutes",      123.4,   "2 min 3.4 s"},
    DurationCase{"hours",        3723.,   "1 h 2 min 3 s"}),
    [](const auto& param) { return param.param.name; });
// clang-format on

TEST(Timer, MeasuresElapsedTime) {
    const Timer timer;
    EXPECT_GE(timer.seconds(), 0.);
    EXPECT_FALSE(timer.duration().empty());
}

}  // namespace
}  // namespace quarn
