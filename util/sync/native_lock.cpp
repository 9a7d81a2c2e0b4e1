#include "util/sync/native_lock.h"

#include <fcntl.h>

#include <array>
#include <tuple>

#include "platform/folders.h"
#include "platform/handles.h"
#include "platform/plain_files.h"

namespace IXELUtils {
namespace {

using platform::SemaphoreSet;

// The key is the file's identity, which every user of the lock must be able to make.
constexpr mode_t kKeyFileMode = 0666;

std::string keyPath(LockType type, const std::string& name) {
    std::optional<std::string> folder;
    switch (type) {
    case LockType::InTemporaryFolder:
        folder = platform::temporaryFolder();
        break;
    case LockType::InHomeFolder:
        folder = platform::processHomeFolder();
        break;
    default:
        return name;
    }
    if (!folder) return {};
    return name.empty() ? *folder : *folder + "/" + name;
}

}  // namespace

NativeLock::NativeLock(int projectId, int initialCount, LockType type, const char* keyName,
                       bool userCountFirst)
    : key_{keyPath(type, keyName ? keyName : ""), projectId},
      initialCount_(initialCount),
      lockSemaphore_(userCountFirst ? 1 : 0) {
    const platform::UniqueFd created = platform::createFile(key_.path, kKeyFileMode);
    // A lock that cannot be made now is made by `createLock` at its first use.
    std::ignore = createLock();
    // Once the lock exists its key needs the file no more, and one that stays behind is harmless.
    if (created) std::ignore = platform::removeFile(key_.path);
}

NativeLock::~NativeLock() {
    // Nobody is left to tell.
    std::ignore = releaseLock();
    // The kernel counts this user out at the process's end where the set could not.
    if (set_) std::ignore = set_->leave();
}

bool NativeLock::createLock() {
    if (set_) return true;
    std::array<short, 2> initialValues{};
    initialValues[lockSemaphore_] = static_cast<short>(initialCount_);
    set_ = SemaphoreSet::join(key_, initialValues, 1 - lockSemaphore_, SemaphoreSet::LeaveOnExit::Yes);
    return set_.has_value();
}

bool NativeLock::acquireLock() {
    if (!createLock() || !set_->tryTake(lockSemaphore_)) return false;
    held_ = true;
    return true;
}

bool NativeLock::acquireLockWithWait() {
    if (!createLock() || !set_->take(lockSemaphore_)) return false;
    held_ = true;
    return true;
}

bool NativeLock::releaseLock() {
    if (held_ && set_->give(lockSemaphore_)) held_ = false;
    return !held_;
}

int NativeLock::getCurrentLockCount() const {
    return set_ ? set_->value(lockSemaphore_).value_or(0) : 0;
}

}  // namespace IXELUtils
