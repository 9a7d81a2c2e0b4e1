#pragma once

#include <atomic>

#include "nbtav/log.h"
#include "util/log/log_channel.h"

namespace IXELUtils {

inline std::atomic<nbtavLogMessageFn> ixelUtilsLogMessageFnPtr;
inline std::atomic<ixel::AbstractLogger*> ixelUtilsLogger;

// Replaces both process-wide destinations; either may be null. Always true.
bool SetLogger(nbtavLogMessageFn logFunction, ixel::AbstractLogger* logger);

// The log of one utility class. A message goes to the first of these that is set, and only there: the
// caller's own logger, the process-wide function, the process-wide logger.
class LogHook : public ixel::LogChannel<LogHook> {
public:
    constexpr explicit LogHook(const char* className, ixel::AbstractLogger* ownLogger = nullptr)
        : className_(className), ownLogger_(ownLogger) {}

    // The same class's log for a caller that may have brought its own logger.
    constexpr LogHook to(ixel::AbstractLogger* ownLogger) const { return LogHook(className_, ownLogger); }

    // The same log with `tag` in place of the empty context text.
    constexpr LogHook tagged(const char* tag) const {
        LogHook copy = *this;
        copy.tag_ = tag;
        return copy;
    }

private:
    friend LogChannel;

    template <class... Args>
    void write(ixel::Log_Level level, const char* format, Args... args) const {
        if (ownLogger_) {
            ownLogger_->log(level, tag_, className_, format, args...);
        } else if (const nbtavLogMessageFn function = ixelUtilsLogMessageFnPtr) {
            function(static_cast<int>(level), "IXELUtils", className_, "", tag_, format, args...);
        } else if (ixel::AbstractLogger* logger = ixelUtilsLogger) {
            logger->log(level, tag_, className_, format, args...);
        }
    }

    const char* className_;
    ixel::AbstractLogger* ownLogger_;
    const char* tag_ = "";
};

}  // namespace IXELUtils
