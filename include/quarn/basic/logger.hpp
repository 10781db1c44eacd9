// SPDX-License-Identifier: MIT
// Process-wide logger with five levels. A message is built only when its
// level is enabled, so disabled levels cost a single comparison.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>

#include <quarn/basic/basic_export.hpp>

namespace quarn {

class QUARN_BASIC_API Logger {
public:
    enum struct Level { trace = 0, debug, info, warn, error, off };

    /// Only lines at or above this level are written. Default: info.
    static void set_level(Level level);
    static Level level();
    static bool is_enabled(Level level);

    /// Each call writes one line made of the pieces concatenated in order.
    template <typename... Args>
    static void log_trace(const Args&... pieces) {
        log(Level::trace, pieces...);
    }
    template <typename... Args>
    static void log_debug(const Args&... pieces) {
        log(Level::debug, pieces...);
    }
    template <typename... Args>
    static void log_info(const Args&... pieces) {
        log(Level::info, pieces...);
    }
    template <typename... Args>
    static void log_warn(const Args&... pieces) {
        log(Level::warn, pieces...);
    }
    template <typename... Args>
    static void log_error(const Args&... pieces) {
        log(Level::error, pieces...);
    }

    template <typename... Args>
    static void log(Level level, const Args&... pieces) {
        if (is_enabled(level)) {
            write(level, absl::StrCat(pieces...));
        }
    }

    /// Writes one finished line, whatever the level threshold says.
    static void write(Level level, absl::string_view line);

    /// Turns the default console output on or off (captures keep working).
    static void set_console_output(bool enabled);
};

/// Records every line written while it lives, for tests and for hosts that
/// show the log in their own window. Sets the given level and restores the
/// previous one when destroyed.
class QUARN_BASIC_API LogCapture {
public:
    struct Line {
        Logger::Level level;
        std::string message;
    };

    explicit LogCapture(Logger::Level level = Logger::Level::trace);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    /// Messages only, in the order written.
    std::vector<std::string> messages() const;
    /// Whether a line of that level starts with the given text.
    bool has_line_starting_with(Logger::Level level,
                                absl::string_view prefix) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
