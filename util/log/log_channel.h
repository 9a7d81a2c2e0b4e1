#pragma once

#include <string>

#include "nbtav/abstract_logger.h"
#include "util/log/log_format.h"
#include "util/log/log_text.h"

namespace ixel {

// Gives a destination the type-checked calls that the library logs with:
//
//     kLog.error("Failed to open '%s': %d", path, status);
//
// `Destination` derives from this class and provides `write(Log_Level, const char* format, arguments...)`.
// A message reaches it formatted, with its control characters escaped, as the one argument of "%s": so each
// destination, the host's own included, receives one line whatever text from outside the arguments carry.
template <class Destination>
class LogChannel {
public:
    template <class... Args>
    void log(Log_Level level, LogFormat<Args...> format, const Args&... args) const {
        const std::string message = oneLineMessage(format.c_str(), toVararg(args)...);
        static_cast<const Destination*>(this)->write(level, "%s", message.c_str());
    }

    template <class... Args>
    void trace(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Trace, format, args...);
    }
    template <class... Args>
    void debug(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Debug, format, args...);
    }
    template <class... Args>
    void info(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Info, format, args...);
    }
    template <class... Args>
    void warn(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Warn, format, args...);
    }
    template <class... Args>
    void error(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Error, format, args...);
    }
    template <class... Args>
    void fatal(LogFormat<Args...> format, const Args&... args) const {
        log(Log_Level::Fatal, format, args...);
    }
};

}  // namespace ixel
