#pragma once

#include <string>

#include "nbtav/abstract_logger.h"

namespace ixel {

// Sends each call, with this logger's context, to the targets that the LoggingCore has under its target
// identifier at that moment. Set the context before sharing a logger between threads.
class Logger : public AbstractLogger {
public:
    // Null counts as empty.
    explicit Logger(const char* targetIdentifier, const char* sessionId = nullptr,
                    const char* domain = nullptr, const char* subDomain = nullptr,
                    const char* component = nullptr);
    virtual ~Logger() = default;

    // These end in `logit`, so a subclass that replaces it receives them all.
    void trace(const char* format, ...) override;
    void debug(const char* format, ...) override;
    void info(const char* format, ...) override;
    void warn(const char* tag, const char* format, ...) override;
    void error(const char* tag, const char* format, ...) override;
    void fatal(const char* tag, const char* format, ...) override;
    void log(Log_Level level, const char* context1, const char* context2, const char* format, ...) override;
    void logit(Log_Level level, const char* context1, const char* context2, const char* format,
               va_list arguments) override;

    void logTrace(const char* component, const char* format, ...) override;
    void logDebug(const char* component, const char* format, ...) override;
    void logInfo(const char* component, const char* format, ...) override;
    void logWarn(const char* component, const char* tag, const char* format, ...) override;
    void logError(const char* component, const char* tag, const char* format, ...) override;
    void logFatal(const char* component, const char* tag, const char* format, ...) override;

    // False, and no change, for null.
    bool setTargetIdentifier(const char* text);
    bool setSessionId(const char* text);
    bool setDomain(const char* text);
    bool setSubDomain(const char* text);
    bool setComponent(const char* text);

    const std::string& getTargetIdentifier() const { return targetIdentifier_; }
    const std::string& getSessionId() const { return sessionId_; }
    const std::string& getDomain() const { return domain_; }
    const std::string& getSubDomain() const { return subDomain_; }
    const std::string& getComponent() const { return component_; }

private:
    void logAsSelf(Log_Level level, const char* context1, const char* context2, const char* format,
                   va_list arguments);
    void logAs(const char* component, Log_Level level, const char* tag, const char* format,
               va_list arguments);
    void _sendToRegisteredTarget(Log_Level level, const char* context1, const char* context2,
                                 const char* component, const char* format, va_list arguments);

    std::string sessionId_;
    std::string domain_;
    std::string subDomain_;
    std::string component_;
    std::string targetIdentifier_;
};

}  // namespace ixel
