#include "util/sync/system_level_mutex.h"

#include <array>

#include "platform/folders.h"

namespace IXELUtils {
namespace {

using platform::SemaphoreSet;

constexpr int kLock = 0;
constexpr std::array<short, 1> kFree{1};

}  // namespace

bool SystemLevelMutex::acquireLock() {
    if (held_) return true;
    const auto set = SemaphoreSet::open(key(), kFree);
    if (set && set->tryTake(kLock)) held_ = set;
    return held_.has_value();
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

platform::SemaphoreKey SystemLevelMutex::key() const {
    return {platform::temporaryFolder(), projectId_};
}

}  // namespace IXELUtils
