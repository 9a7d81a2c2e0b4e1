/*
 * Keeps the lock in a set of two semaphores, one for the number of users and one for the lock
 * itself, which this object holds from `create` to `finalize`.
 */
#include "util/log/binary_lock.h"

#include <array>
#include <utility>

namespace ixel {
namespace {

using platform::SemaphoreSet;

constexpr int kUserCount = 0;
constexpr int kLock = 1;
constexpr std::array<short, 2> kUnusedAndFree = {0, 1};

}  // namespace

bool BinaryLock::create(const std::string& path, int projectId) {
    if (!set_) {
        set_ =
            SemaphoreSet::join({path, projectId}, kUnusedAndFree, kUserCount, SemaphoreSet::LeaveOnExit::No);
    }
    return set_.has_value();
}

bool BinaryLock::finalize() {
    // Emptied before leaving, so that a second call, such as the destructor's, does not count this
    // object out twice. Even a failed leave ends its use of the lock.
    const auto set = std::exchange(set_, std::nullopt);
    return !set || set->leave();
}

bool BinaryLock::wait() {
    return set_ && set_->take(kLock);
}

bool BinaryLock::wait(std::chrono::milliseconds timeout) {
    return set_ && set_->takeWithin(kLock, timeout);
}

bool BinaryLock::signal() {
    return set_ && set_->tryTake(kLock);
}

bool BinaryLock::release() {
    return set_ && set_->give(kLock);
}

int BinaryLock::getReferenceCount() const {
    return set_ ? set_->value(kUserCount).value_or(-1) : -1;
}

}  // namespace ixel
