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
    if (seconds < 1e-3) {
        return absl::StrCat(std::llround(seconds * 1e6), " us");
    }
    if (seconds < 1.) {
        return absl::StrFormat("%.3g ms", seconds * 1e3);
    }
    if (seconds < 60.) {
        return absl::StrFormat("%.3g s", seconds);
    }
    if (seconds < 3600.) {
        const auto minutes = std::floor(seconds / 60.);
        return absl::StrFormat("%d min %.1f s", static_cast<int>(minutes),
                               seconds - 60. * minutes);
    }
    const auto whole = std::llround(seconds);
    return absl::StrCat(whole / 3600, " h ", (whole % 3600) / 60, " min ",
                        whole % 60, " s");
}

}  // namespace quarn
