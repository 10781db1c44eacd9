// SPDX-License-Identifier: MIT
// Elapsed-time text of Timer: the unit follows the magnitude, with three
// significant digits below one minute.
#include "quarn/basic/timer.hpp"

#include <cmath>
#include <cstdio>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

namespace quarn {

Timer::Timer() : start_{std::chrono::steady_clock::now()} {}

void Timer::reset() { start_ = std::chrono::steady_clock::now(); }

double Timer::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start_)
        .count();
}

std::string Timer::duration() const { return format_duration(seconds()); }

std::string Timer::format_duration(double seconds) {
    // Each unit is chosen on the value as it will be rounded, so that
    // 0.9997 s reads "1 s" rather than "1e+03 ms", and 3599.97 s "1 h 0 min
    // 0 s" rather than "59 min 60.0 s".
    const auto microseconds = seconds * 1e6;
    if (microseconds < 999.5) {
        return absl::StrCat(std::llround(microseconds), " us");
    }
    const auto milliseconds = seconds * 1e3;
    if (milliseconds < 999.5) {
        return absl::StrFormat("%.3g ms", milliseconds);
    }
    if (seconds < 59.95) {
        return absl::StrFormat("%.3g s", seconds);
    }
    const auto tenths = std::llround(seconds * 10.);
    if (tenths < 36000) {
        return absl::StrCat(tenths / 600, " min ", (tenths % 600) / 10, ".",
                            tenths % 10, " s");
    }
    const auto whole = std::llround(seconds);
    return absl::StrCat(whole / 3600, " h ", (whole % 3600) / 60, " min ",
                        whole % 60, " s");
}

}  // namespace quarn
