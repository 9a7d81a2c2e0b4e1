#ifndef NBTAV_ABSTRACT_LOGGER_H
#define NBTAV_ABSTRACT_LOGGER_H

#include <cstdarg>

namespace ixel {

enum class Log_Level : int {
    Trace = 10,
    Debug = 20,
    Info = 30,
    Warn = 40,
    Error = 50,
    Fatal = 60,
    None = 70
};

// A receiver of log messages, for C++ hosts (see nbtavSetLogger). Texts are UTF-8 and formats are printf's;
// a null format logs nothing. Calls come from several threads at once. The library never owns a logger.
//
// The order of the operations is part of the binary interface.
class AbstractLogger {
public:
    virtual void trace(const char* format, ...) = 0;
    virtual void debug(const char* format, ...) = 0;
    virtual void info(const char* format, ...) = 0;

    // `tag` becomes the first context text.
    virtual void warn(const char* tag, const char* format, ...) = 0;
    virtual void error(const char* tag, const char* format, ...) = 0;
    virtual void fatal(const char* tag, const char* format, ...) = 0;

    // A null context counts as empty.
    virtual void log(Log_Level level, const char* context1, const char* context2, const char* format,
                     ...) = 0;
    virtual void logit(Log_Level level, const char* context1, const char* context2, const char* format,
                       va_list arguments) = 0;

    // These name a component in place of the logger's own, and log nothing when any text is null.
    virtual void logTrace(const char* component, const char* format, ...) = 0;
    virtual void logDebug(const char* component, const char* format, ...) = 0;
    virtual void logInfo(const char* component, const char* format, ...) = 0;
    virtual void logWarn(const char* component, const char* tag, const char* format, ...) = 0;
    virtual void logError(const char* component, const char* tag, const char* format, ...) = 0;
    virtual void logFatal(const char* component, const char* tag, const char* format, ...) = 0;

protected:
    ~AbstractLogger() = default;
};

}  // namespace ixel

#endif
