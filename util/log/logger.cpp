/*
 * Collects the variadic arguments of the logging calls and hands them, with the logger's stored
 * context, to the LoggingCore as one record. Calls that use the logger's own component pass
 * through logAsSelf and the virtual logit; those that name a component pass through logAs instead.
 * Both ways meet in _sendToRegisteredTarget, where the record is built from pointers into the
 * logger's strings. Those strings must therefore stay unchanged until the call returns.
 */
#include "util/log/logger.h"

#include "util/log/logging_core.h"

namespace ixel {
namespace {

// Needed because constructing a std::string from a null pointer is undefined.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

bool assign(std::string& field, const char* text) {
    if (text) field = text;
    return text != nullptr;
}

}  // namespace

Logger::Logger(const char* targetIdentifier, const char* sessionId, const char* domain, const char* subDomain,
               const char* component)
    : sessionId_(orEmpty(sessionId)),
      domain_(orEmpty(domain)),
      subDomain_(orEmpty(subDomain)),
      component_(orEmpty(component)),
      targetIdentifier_(orEmpty(targetIdentifier)) {}

// Makes `call` with what follows `format` collected in `arguments`. Only the variadic function itself can
// collect them, hence a macro.
#define WITH_ARGUMENTS(call)     \
    va_list arguments;           \
    va_start(arguments, format); \
    call;                        \
    va_end(arguments)

// va_start needs the last named parameter, so a function that uses the macro must call it
// `format`. The macro expands to several statements and belongs directly in a function body, not
// behind an unbraced if.
void Logger::trace(const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Trace, "", "", format, arguments));
}

void Logger::debug(const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Debug, "", "", format, arguments));
}

void Logger::info(const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Info, "", "", format, arguments));
}

void Logger::warn(const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Warn, tag, "", format, arguments));
}

void Logger::error(const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Error, tag, "", format, arguments));
}

void Logger::fatal(const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(Log_Level::Fatal, tag, "", format, arguments));
}

void Logger::log(Log_Level level, const char* context1, const char* context2, const char* format, ...) {
    WITH_ARGUMENTS(logAsSelf(level, context1, context2, format, arguments));
}

void Logger::logTrace(const char* component, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Trace, "", format, arguments));
}

void Logger::logDebug(const char* component, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Debug, "", format, arguments));
}

void Logger::logInfo(const char* component, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Info, "", format, arguments));
}

void Logger::logWarn(const char* component, const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Warn, tag, format, arguments));
}

void Logger::logError(const char* component, const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Error, tag, format, arguments));
}

void Logger::logFatal(const char* component, const char* tag, const char* format, ...) {
    WITH_ARGUMENTS(logAs(component, Log_Level::Fatal, tag, format, arguments));
}

#undef WITH_ARGUMENTS

void Logger::logit(Log_Level level, const char* context1, const char* context2, const char* format,
                   va_list arguments) {
    _sendToRegisteredTarget(level, context1, context2, component_.c_str(), format, arguments);
}

// Takes effect with the next message, since the targets are looked up for each record.
bool Logger::setTargetIdentifier(const char* text) {
    return assign(targetIdentifier_, text);
}

bool Logger::setSessionId(const char* text) {
    return assign(sessionId_, text);
}

bool Logger::setDomain(const char* text) {
    return assign(domain_, text);
}

bool Logger::setSubDomain(const char* text) {
    return assign(subDomain_, text);
}

bool Logger::setComponent(const char* text) {
    return assign(component_, text);
}

void Logger::logAsSelf(Log_Level level, const char* context1, const char* context2, const char* format,
                       va_list arguments) {
    // Null contexts become empty, but a null format drops the message. warn("net", "try %d", 2)
    // gives logit the contexts "net" and "".
    if (format) logit(level, orEmpty(context1), orEmpty(context2), format, arguments);
}

// Unlike logAsSelf, this drops the message when the component or the tag is null. It also bypasses
// logit, so a subclass that replaces logit does not see these messages. The second context is left
// empty.
void Logger::logAs(const char* component, Log_Level level, const char* tag, const char* format,
                   va_list arguments) {
    if (component && tag && format) _sendToRegisteredTarget(level, tag, "", component, format, arguments);
}

void Logger::_sendToRegisteredTarget(Log_Level level, const char* context1, const char* context2,
                                     const char* component, const char* format, va_list arguments) {
    // A va_list parameter may have decayed to a pointer; only a copy has an address of the right type.
    va_list copy;
    va_copy(copy, arguments);
    // The record borrows the strings and the argument list, which is enough because log calls the
    // targets before it returns. A target that kept the record for later would be left with
    // dangling pointers.
    const LogRecord record{
        .level = level,
        .context = {sessionId_.c_str(), domain_.c_str(), subDomain_.c_str(), component, context1, context2},
        .format = format,
        .arguments = &copy,
    };
    LoggingCore::getInstance()->log(targetIdentifier_.c_str(), record);
    va_end(copy);
}

}  // namespace ixel
