#pragma once

#include <optional>

#include "platform/semaphore.h"

namespace IXELUtils {

// Where the file lies that a NativeLock is keyed on.
enum class LockType : int { InTemporaryFolder = 0, InHomeFolder = 1, AtPath = 2 };

// A lock between processes that admits `initialCount` holders at once. The last object to go removes it from
// the system. Processes are sure to meet at the same lock only if the key file exists.
class NativeLock {
public:
    // `userCountFirst` picks the order of the set's two semaphores; all users must agree on it.
    NativeLock(int projectId, int initialCount, LockType type, const char* keyName, bool userCountFirst);
    NativeLock(const NativeLock&) = delete;
    NativeLock& operator=(const NativeLock&) = delete;
    ~NativeLock();

    // Connects to the lock if the constructor could not.
    [[nodiscard]] bool createLock();

    // Each success takes one more count, but `releaseLock` gives back only one.
    [[nodiscard]] bool acquireLock();
    [[nodiscard]] bool acquireLockWithWait();
    [[nodiscard]] bool releaseLock();

    // The free counts; 0 when not connected.
    int getCurrentLockCount() const;

    // Whether any count is taken.
    [[nodiscard]] bool isLocked() const { return getCurrentLockCount() < initialCount_; }

private:
    platform::SemaphoreKey key_;
    int initialCount_;
    int lockSemaphore_;
    std::optional<platform::SemaphoreSet> set_;
    bool held_ = false;
};

}  // namespace IXELUtils
