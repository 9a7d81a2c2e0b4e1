/*
 * Turns each way of logging into one stored line. The variadic methods and the static function all
 * pack their arguments into a va_list and end in logit, which formats the message and appends it
 * under the mutex. The static function has no object to write to, so it finds one through a global
 * pointer that construction and destruction keep up to date.
 */
#include "tests/support/log_capture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

using ixel::Log_Level;

// Head of a chain of living captures, linked through previous_; null when none lives.
std::atomic<LogCapture*> newest;

}  // namespace

// Passes the arguments after `format` on to `logit`.
#define FORWARD(capture, level, component)                     \
    va_list arguments;                                         \
    va_start(arguments, format);                               \
    (capture)->logit(level, "", component, format, arguments); \
    va_end(arguments)

LogCapture::LogCapture() : previous_(newest.exchange(this)) {}

// Captures must end in the reverse order of their making, as scoped objects do: each puts back the
// one it displaced.
LogCapture::~LogCapture() {
    newest = previous_;
}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void LogCapture::clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

std::string LogCapture::text() const {
    std::string text;
    // lines() takes the lock and returns a copy, so this method must not hold the mutex itself,
    // which is not recursive.
    for (const std::string& line : lines()) {
        text += line + "\n";
    }
    return text;
}

void LogCapture::logit(Log_Level level, const char*, const char* component, const char* format,
                       va_list arguments) {
    char* message = nullptr;
    // Formatted before the lock is taken, so threads wait only for the append. A null format or a
    // failed formatting adds no line.
    if (!format || vasprintf(&message, format, arguments) < 0) return;
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::to_string(static_cast<int>(level)) + " " + (component ? component : "") + ": " +
                     message);
    free(message);
}

void LogCapture::function(int level, const char*, const char* component, const char*, const char*,
                          const char* format, ...) {
    LogCapture* capture = newest;
    // With no living capture the message is dropped.
    if (!capture) return;
    FORWARD(capture, static_cast<Log_Level>(level), component);
}

void LogCapture::log(Log_Level level, const char*, const char* component, const char* format, ...) {
    FORWARD(this, level, component);
}

// The forms without a component pass an empty one, so their lines have nothing between the space
// after the level and the colon.
void LogCapture::trace(const char* format, ...) {
    FORWARD(this, Log_Level::Trace, "");
}

void LogCapture::debug(const char* format, ...) {
    FORWARD(this, Log_Level::Debug, "");
}

void LogCapture::info(const char* format, ...) {
    FORWARD(this, Log_Level::Info, "");
}

void LogCapture::warn(const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Warn, "");
}

void LogCapture::error(const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Error, "");
}

void LogCapture::fatal(const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Fatal, "");
}

void LogCapture::logTrace(const char* component, const char* format, ...) {
    FORWARD(this, Log_Level::Trace, component);
}

void LogCapture::logDebug(const char* component, const char* format, ...) {
    FORWARD(this, Log_Level::Debug, component);
}

void LogCapture::logInfo(const char* component, const char* format, ...) {
    FORWARD(this, Log_Level::Info, component);
}

void LogCapture::logWarn(const char* component, const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Warn, component);
}

void LogCapture::logError(const char* component, const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Error, component);
}

void LogCapture::logFatal(const char* component, const char*, const char* format, ...) {
    FORWARD(this, Log_Level::Fatal, component);
}

}  // namespace test
