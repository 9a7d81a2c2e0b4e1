/*
 * Keeps lists of targets by identifier behind one shared mutex: logging takes it shared, changes
 * to the lists take it exclusively. A target is made ready before it is listed and shut down after
 * it has left its last list, both outside the mutex, so slow file work there does not hold up
 * logging.
 */
#include "util/log/logging_core.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <random>

#include "util/log/log_target_base.h"
#include "util/log/log_utils.h"

namespace ixel {

LoggingCore* LoggingCore::getInstance() {
    // Never destroyed: other threads, and the destructors of other statics, may log while the process exits.
    static LoggingCore* const instance = new LoggingCore;
    return instance;
}

std::string LoggingCore::generateSessionId() {
    // A generator of its own, since rand() is the host's.
    std::mt19937 generator(static_cast<uint32_t>(time(nullptr)));
    return getStringFromInt(std::uniform_int_distribution(10000, 99999)(generator));
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
    if (!target || !target->onRegisterTarget()) return false;

    const std::unique_lock lock(targetsMutex_);
    std::vector<LogTargetBase*>& list = targets_[target->getIdentifier()];
    if (std::ranges::find(list, target) == list.end()) {
        list.push_back(target);
        target->incrementRefCount();
    }
    return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
    if (!target) return false;

    std::unique_lock lock(targetsMutex_);
    // The list is found by the target's present identifier, so that must still be the one used at
    // registration.
    const auto entry = targets_.find(target->getIdentifier());
    if (entry == targets_.end()) return true;
    if (std::erase(entry->second, target) == 0) return false;
    if (entry->second.empty()) targets_.erase(entry);
    target->decrementRefCount();
    // A target registered under two identifiers counts 2 and stays open until it has left both
    // lists.
    if (target->getRefCount() > 0) return true;

    lock.unlock();
    return target->onUnregisterTarget();
}

void LoggingCore::log(const char* identifier, const LogRecord& record) {
    if (!identifier) return;

    const std::shared_lock lock(targetsMutex_);
    const auto entry = targets_.find(std::string_view(identifier));
    if (entry == targets_.end()) return;
    // The shared lock is held throughout, so a target must not register or unregister anything
    // from writeLog; the call would wait for itself.
    for (LogTargetBase* target : entry->second) {
        target->writeLog(record);
    }
}

}  // namespace ixel
