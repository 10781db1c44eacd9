// SPDX-License-Identifier: MIT
// Logger on spdlog: one logger named "quarn" writing to a distributing sink,
// to which the console and every live LogCapture are attached.
#include "quarn/basic/logger.hpp"

#include <atomic>
#include <mutex>

#include <absl/strings/match.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace quarn {
namespace {

// Maps the library's levels onto spdlog's. Level::off breaks out of the switch, so off and any
// value outside the enum both become spdlog's off.
spdlog::level::level_enum to_spdlog(Logger::Level level) {
    switch (level) {
        case Logger::Level::trace:
            return spdlog::level::trace;
        case Logger::Level::debug:
            return spdlog::level::debug;
        case Logger::Level::info:
            return spdlog::level::info;
        case Logger::Level::warn:
            return spdlog::level::warn;
        case Logger::Level::error:
            return spdlog::level::err;
        case Logger::Level::off:
            break;
    }
    return spdlog::level::off;
}

// Inverse of to_spdlog, used for captured lines. spdlog's critical, off and any other level fall
// to error, so a captured line always carries a Level the library knows.
Logger::Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return Logger::Level::trace;
        case spdlog::level::debug:
            return Logger::Level::debug;
        case spdlog::level::info:
            return Logger::Level::info;
        case spdlog::level::warn:
            return Logger::Level::warn;
        default:
            return Logger::Level::error;
    }
}

// Process-wide logging state shared by every Logger call and LogCapture; each member is reached
// through get().
class State {
public:
    static State& get() {
        // Never destroyed: lines may still be written from static
        // destructors of a host.
        static auto* state = new State;
        return *state;
    }

    // Held as the int of a Level and compared in is_enabled. The logger and distributor themselves
    // pass every line from trace up, so set_level never touches spdlog. Relaxed ordering means
    // another thread may see a new threshold slightly late.
    std::atomic<int> threshold{static_cast<int>(Logger::Level::info)};
    std::shared_ptr<spdlog::sinks::dist_sink_mt> distributor{
        std::make_shared<spdlog::sinks::dist_sink_mt>()};
    std::shared_ptr<spdlog::sinks::sink> console{
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>()};
    std::shared_ptr<spdlog::logger> logger;

private:
    // The logger writes only to the distributor. Console and capture sinks are attached to the
    // distributor, so adding or removing them never rebuilds the logger.
    State() {
        console->set_pattern("[%T] [%^%l%$] %v");
        distributor->add_sink(console);
        logger = std::make_shared<spdlog::logger>("quarn", distributor);
        logger->set_level(spdlog::level::trace);
        distributor->set_level(spdlog::level::trace);
    }
};

}  // namespace

void Logger::set_level(Level level) {
    State::get().threshold.store(static_cast<int>(level),
                                 std::memory_order_relaxed);
}

Logger::Level Logger::level() {
    return static_cast<Level>(
        State::get().threshold.load(std::memory_order_relaxed));
}

bool Logger::is_enabled(Level level) {
    return level != Level::off &&
           static_cast<int>(level) >=
               State::get().threshold.load(std::memory_order_relaxed);
}

// Does not consult the threshold: filtering with is_enabled happens before this call, not here.
void Logger::write(Level level, absl::string_view line) {
    State::get().logger->log(to_spdlog(level),
                             spdlog::string_view_t{line.data(), line.size()});
}

void Logger::set_console_output(bool enabled) {
    auto& state = State::get();
    // Removing before adding keeps one console sink however many times output is enabled; removing
    // a sink that is absent changes nothing.
    state.distributor->remove_sink(state.console);
    if (enabled) {
        state.distributor->add_sink(state.console);
    }
}

// Sink that records each line in memory. base_sink locks its mutex_ around sink_it_, and snapshot
// takes the same mutex_, so a reader gets a consistent copy even while other threads log.
class LogCapture::Impl : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogCapture::Line> snapshot() {
        std::lock_guard<std::mutex> guard{mutex_};
        return lines_;
    }

    // Threshold in force before this capture, restored by ~LogCapture.
    Logger::Level previous_level_{Logger::Level::info};

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        lines_.push_back(
            {from_spdlog(message.level),
             std::string{message.payload.data(), message.payload.size()}});
    }
    void flush_() override {}

private:
    std::vector<LogCapture::Line> lines_;
};

// Saves the current threshold, then lowers or raises it to level. Nested captures restore
// correctly only when destroyed in reverse order of creation.
LogCapture::LogCapture(Logger::Level level) : impl_{std::make_unique<Impl>()} {
    impl_->previous_level_ = Logger::level();
    // The distributor shares ownership; the sink lives as long as impl_.
    State::get().distributor->add_sink(
        std::shared_ptr<spdlog::sinks::sink>{impl_.get(), [](auto*) {}});
    Logger::set_level(level);
}

LogCapture::~LogCapture() {
    Logger::set_level(impl_->previous_level_);
    auto& sinks = State::get().distributor;
    // remove_sink compares pointers; a non-owning handle finds ours.
    sinks->remove_sink(
        std::shared_ptr<spdlog::sinks::sink>{impl_.get(), [](auto*) {}});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    return impl_->snapshot();
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        result.push_back(line.message);
    }
    return result;
}

// The level must match exactly, not at or above: a warn line "disk full" does not answer a query
// for info with prefix "disk".
bool LogCapture::has_line_starting_with(Logger::Level level,
                                        absl::string_view prefix) const {
    for (const auto& line : lines()) {
        if (line.level == level && absl::StartsWith(line.message, prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace quarn
