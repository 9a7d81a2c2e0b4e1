#pragma once

#include <cerrno>

#include "nbtav/abstract_logger.h"
#include "util/log/log_format.h"
#include "util/log/log_text.h"

namespace ixel {

// Gives a destination the type-checked calls that the library logs with:
//
//     kLog.error("Failed to open '%s': %d", path, status);
//
// `Destination` derives from this class and provides `write(Log_Level, const char* format, arguments...)`.
// Messages reach it unformatted. Their formats are the library's own, so text from outside travels only in
// the arguments, and there its control characters are escaped: each destination, the host's own included,
// receives one line, and the format by which a host may tell messages apart. Logging leaves errno as it was,
// so that a line logged between a failure and its report never changes the reason reported.
template <class Destination>
class LogChannel {
public:
    template <class... Args>
    void log(Log_Level level, LogFormat<Args...> format, const Args&... args) const {
        const int error = errno;
        static_cast<const Destination*>(this)->write(level, format.c_str(),
                                                     oneLineArgument(toVararg(args)).value()...);
        errno = error;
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
