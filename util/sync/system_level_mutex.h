#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "platform/semaphore.h"

namespace IXELUtils {

// A machine-wide try-lock, keyed on the temporary folder and the low byte of `projectId`. Objects exclude
// each other within a process as between processes, and the lock is freed when its holder dies. Other users
// may see whether it is held, but neither take nor free it.
class SystemLevelMutex {
public:
    explicit SystemLevelMutex(int projectId) : projectId_(projectId) {}
    SystemLevelMutex(const SystemLevelMutex&) = delete;
    SystemLevelMutex& operator=(const SystemLevelMutex&) = delete;
    // Nobody is left to tell; the system gives the lock back when the process ends.
    ~SystemLevelMutex() { std::ignore = releaseLock(); }

    enum class Attempt {
        Taken,  // also when this object held it already
        HeldByAnother,
        Unavailable  // the lock cannot be made; errno says why
    };

    // Never waits.
    Attempt tryAcquire();

    // Never waits. True also when this object holds the lock already.
    [[nodiscard]] bool acquireLock() { return tryAcquire() == Attempt::Taken; }

    // True also when this object does not hold the lock.
    [[nodiscard]] bool releaseLock();

    // Waits until nobody holds the lock, so its holder must not call this.
    [[nodiscard]] bool waitUntilReleased() const;

    // Whether anybody holds the lock.
    [[nodiscard]] bool isLocked() const;

    // The lock is root's, or the machine root's owner's, or this process's user's: a set of its key that
    // someone else made, and so could have set to held, is removed by `tryAcquire` and made anew. Who made
    // the last one so removed.
    const std::optional<platform::SemaphoreSet::Removed>& removedSet() const { return removed_; }

    // The folder whose identity keys the lock.
    static std::string folder();

private:
    platform::SemaphoreKey key() const;

    int projectId_;
    std::optional<platform::SemaphoreSet> held_;
    std::optional<platform::SemaphoreSet::Removed> removed_;
};

}  // namespace IXELUtils
