#include "util/sync/system_level_mutex.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/file_tree.h"
#include "platform/folders.h"

namespace IXELUtils {
namespace {

using platform::SemaphoreSet;

constexpr int kLock = 0;
constexpr std::array<short, 1> kFree{1};

// Besides root: this process's user, and whoever owns the machine root that the lock guards.
std::vector<uid_t> makers() {
    std::vector<uid_t> users{geteuid()};
    if (const auto top = platform::fileStatus(platform::topFolder()); top.isPresent()) {
        users.push_back(top->st_uid);
    }
    return users;
}

}  // namespace

SystemLevelMutex::Attempt SystemLevelMutex::tryAcquire() {
    if (held_) return Attempt::Taken;
    const auto set = SemaphoreSet::openGuarded(key(), kFree, makers(), removed_);
    if (!set) return Attempt::Unavailable;
    if (!set->tryTake(kLock)) return errno == EAGAIN ? Attempt::HeldByAnother : Attempt::Unavailable;
    held_ = set;
    return Attempt::Taken;
}

bool SystemLevelMutex::releaseLock() {
    if (held_ && held_->give(kLock)) held_.reset();
    return !held_;
}

bool SystemLevelMutex::waitUntilReleased() const {
    const auto set = SemaphoreSet::find(key());
    return !set || (set->take(kLock) && set->give(kLock));
}

bool SystemLevelMutex::isLocked() const {
    const auto set = SemaphoreSet::find(key());
    return set && set->value(kLock) == 0;
}

std::string SystemLevelMutex::folder() {
    return platform::temporaryFolder();
}

platform::SemaphoreKey SystemLevelMutex::key() const {
    return {folder(), projectId_};
}

}  // namespace IXELUtils
