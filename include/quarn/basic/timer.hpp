// SPDX-License-Identifier: MIT
// Wall-clock timer that starts when built and reports its elapsed time as
// readable text, for the "completed in " lines of timed steps.
#pragma once

#include <chrono>
#include <string>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

class QUARN_BASIC_API Timer {
public:
    Timer();

    /// Elapsed time as text: "850 us", "12.3 ms", "4.56 s", "2 min 3.4 s",
    /// "1 h 2 min 3 s".
    std::string duration() const;
    /// Elapsed time in seconds.
    double seconds() const;
    void reset();

    /// The text duration() gives for that many seconds.
    static std::string format_duration(double seconds);

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quarn
