#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "util/log/log_record.h"

namespace ixel {

class LogTargetBase;

// The process-wide registry that hands each record to the targets registered under its identifier. It only
// borrows the targets: unregister one before destroying it. Any thread may call.
class LoggingCore {
public:
    static LoggingCore* getInstance();

    // Five digits, the first not 0. Calls within the same second get the same id.
    static std::string generateSessionId();

    // False for a null target and for one that refuses. Registering a target again only repeats its
    // `onRegisterTarget`.
    bool registerTarget(LogTargetBase* target);

    // False for a null target and for one that is not among the targets of its identifier, unless there are
    // none.
    bool unregisterTarget(LogTargetBase* target);

    // Targets are called in the order of their registration.
    void log(const char* identifier, const LogRecord& record);

private:
    LoggingCore() = default;

    std::shared_mutex targetsMutex_;
    std::map<std::string, std::vector<LogTargetBase*>, std::less<>> targets_;
};

}  // namespace ixel
