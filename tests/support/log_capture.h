#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "nbtav/abstract_logger.h"

namespace test {

// Collects log messages as lines of the form "50 FileUtils: text". Hand it over as a logger object, or hand
// over `LogCapture::function`, which writes to the newest living capture.
class LogCapture final : public ixel::AbstractLogger {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    static void function(int level, const char* module, const char* component, const char*, const char*,
                         const char* format, ...);

    std::vector<std::string> lines() const;

    // All lines, each ended by a line feed.
    std::string text() const;

    // Forgets the lines so far, so that the next check sees only what follows.
    void clear();

    void trace(const char* format, ...) override;
    void debug(const char* format, ...) override;
    void info(const char* format, ...) override;
    void warn(const char* tag, const char* format, ...) override;
    void error(const char* tag, const char* format, ...) override;
    void fatal(const char* tag, const char* format, ...) override;
    void log(ixel::Log_Level level, const char* tag, const char* component, const char* format, ...) override;
    void logit(ixel::Log_Level level, const char* tag, const char* component, const char* format,
               va_list arguments) override;
    void logTrace(const char* component, const char* format, ...) override;
    void logDebug(const char* component, const char* format, ...) override;
    void logInfo(const char* component, const char* format, ...) override;
    void logWarn(const char* component, const char* tag, const char* format, ...) override;
    void logError(const char* component, const char* tag, const char* format, ...) override;
    void logFatal(const char* component, const char* tag, const char* format, ...) override;

private:
    LogCapture* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace test
