#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "platform/semaphore.h"

namespace ixel {

// The lock that all threads and processes writing one file share. It has no owner and is not recursive, and a
// process that dies gives it back. Without a successful `create`, taking and releasing it fail.
class BinaryLock {
public:
    BinaryLock() = default;
    BinaryLock(const BinaryLock&) = delete;
    BinaryLock& operator=(const BinaryLock&) = delete;
    // Nobody is left to tell: a lock that could not be left keeps one user too many.
    ~BinaryLock() { std::ignore = finalize(); }

    // Counts this object among the users of the lock of an existing file. True at once if it is a user
    // already.
    [[nodiscard]] bool create(const std::string& path, int projectId);

    // Counts it out again; the last user removes the lock from the system.
    [[nodiscard]] bool finalize();

    // Any user of the machine can hold the lock, so only the second form is sure to return.
    [[nodiscard]] bool wait();
    [[nodiscard]] bool wait(std::chrono::milliseconds timeout);

    // Takes the lock only if it is free.
    [[nodiscard]] bool signal();

    [[nodiscard]] bool release();

    // The number of users in all processes, or -1 when this object is none of them.
    int getReferenceCount() const;

private:
    std::optional<platform::SemaphoreSet> set_;
};

}  // namespace ixel
