#pragma once

#include <exception>
#include <string>
#include <utility>

#include "nbtav/status.h"
#include "util/log/host_log.h"
#include "util/log/log_text.h"
#include "util/text/string_utils.h"

namespace NB {

// A failure, on its way to the exported function or the thread that reports it to the host.
class CException : public std::exception {
public:
    explicit CException(nbtavStatus code, std::string reason = {})
        : code_(code), reason_(std::move(reason)) {}

    nbtavStatus code() const { return code_; }

    // What the host's final report says of the cause, in one line; empty where the log alone tells it.
    const std::string& reason() const { return reason_; }

    // The same failure, with the reason put after `context`: "Package Core 1.0: ...".
    CException within(const std::string& context) const {
        return CException(code_, reason_.empty() ? context : context + ": " + reason_);
    }

private:
    nbtavStatus code_;
    std::string reason_;
};

// A log message as one line of text.
template <class... Args>
std::string reasonText(ixel::LogFormat<Args...> format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return format.c_str();
    } else {
        return ixel::escapeControlCharacters(
            StringUtils::StdStringFromStringWithFormat(format.c_str(), ixel::toVararg(args)...));
    }
}

// The one way that a status leaves a function with its cause: logs a fatal line and returns the failure
// whose reason is that line, so that the host's final report carries what the log says.
//
//     throw failure(kLog, NBTAV_ERROR_EXTRACT, "Failed to extract '%s'", archive);
//
// The form with a level is for a failure that the caller may expect, such as a query of a session that has
// ended, whose line is logged at that level.
template <class... Args>
CException failure(const HostLog& log, ixel::Log_Level level, nbtavStatus code,
                   ixel::LogFormat<Args...> format, const Args&... args) {
    log.log(level, format, args...);
    return CException(code, reasonText(format, args...));
}

template <class... Args>
CException failure(const HostLog& log, nbtavStatus code, ixel::LogFormat<Args...> format,
                   const Args&... args) {
    return failure(log, ixel::Log_Level::Fatal, code, format, args...);
}

// What an exception that no step has given a status becomes, with its text as the reason. Memory may be what
// ran out, so without memory for the reason the failure comes without one.
inline CException unexpectedFailure(const HostLog& log, const char* what) noexcept {
    try {
        return failure(log, NBTAV_ERROR_UNEXPECTED, "Unhandled fatal error occurred: %s", what);
    } catch (...) {
        return CException(NBTAV_ERROR_UNEXPECTED);
    }
}

// Ends a task manager's thread or the workflow thread quietly: the failure or cancel is reported already.
class EException : public std::exception {};

// Has a task manager run its current task again, before any other.
class RException : public std::exception {};

}  // namespace NB
