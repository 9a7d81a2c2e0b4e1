#include "platform/semaphore.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/io.h"
#include "platform/users.h"

namespace platform {
namespace {

constexpr int kSharedByAll = 0666;
constexpr int kChangedByItsMaker = 0644;

// A user count at the kernel's maximum cannot be raised: the last user bars the door with it.
constexpr short kClosing = 32767;

// How many pauses to wait for another process to get from one system call to its next.
constexpr int kPatience = 2000;
constexpr std::chrono::milliseconds kPause{1};

sembuf change(int semaphore, int amount, int flags) {
    return {static_cast<unsigned short>(semaphore), static_cast<short>(amount), static_cast<short>(flags)};
}

sembuf requireZero(int semaphore) {
    return change(semaphore, 0, IPC_NOWAIT);
}

// All of the operations or none.
bool perform(int id, std::vector<sembuf> operations) {
    return retryOnInterrupt([&] { return semop(id, operations.data(), operations.size()); }) == 0;
}

int getSet(const SemaphoreKey& key, size_t size, int flags) {
    const key_t number = ftok(key.path.c_str(), key.projectId);
    return number == -1 ? -1 : semget(number, static_cast<int>(size), flags);
}

}  // namespace

std::optional<SemaphoreSet> SemaphoreSet::find(const SemaphoreKey& key) {
    const int id = getSet(key, 0, 0);
    if (id < 0) return std::nullopt;
    return SemaphoreSet(id);
}

std::optional<SemaphoreSet> SemaphoreSet::open(const SemaphoreKey& key,
                                               std::span<const short> initialValues) {
    int patience = kPatience;
    return open(key, initialValues, kSharedByAll, {}, patience);
}

std::optional<SemaphoreSet> SemaphoreSet::openGuarded(const SemaphoreKey& key,
                                                      std::span<const short> initialValues,
                                                      std::span<const uid_t> makers,
                                                      std::optional<Removed>& removed) {
    const auto trusted = [&](uid_t user) {
        return user == kRootUser || std::ranges::find(makers, user) != makers.end();
    };
    // A set that is gone by now is made anew all the same.
    const auto unlessGone = [] {
        return errno == EINVAL || errno == EIDRM ? std::optional(false) : std::nullopt;
    };
    const auto accept = [&](int id) -> std::optional<bool> {
        semid_ds status{};
        if (semctl(id, 0, IPC_STAT, &status) != 0) return unlessGone();
        const bool sound = trusted(status.sem_perm.cuid) && trusted(status.sem_perm.uid) &&
                           (status.sem_perm.mode & (S_IWGRP | S_IWOTH)) == 0 &&
                           status.sem_nsems == initialValues.size();
        if (sound) return true;
        if (semctl(id, 0, IPC_RMID) != 0) return unlessGone();
        removed = Removed{.maker = status.sem_perm.cuid, .owner = status.sem_perm.uid};
        return false;
    };
    int patience = kPatience;
    return open(key, initialValues, kChangedByItsMaker, accept, patience);
}

std::optional<SemaphoreSet> SemaphoreSet::open(const SemaphoreKey& key, std::span<const short> initialValues,
                                               int mode, const Acceptance& accept, int& patience) {
    for (; patience >= 0; --patience) {
        const SemaphoreSet created(getSet(key, initialValues.size(), IPC_CREAT | IPC_EXCL | mode));
        if (created.id_ >= 0) {
            return created.initialize(initialValues) ? std::optional(created) : std::nullopt;
        }
        if (errno != EEXIST) break;

        // Whatever its size, so that a set that is not taken can be removed.
        const SemaphoreSet existing(getSet(key, accept ? 0 : initialValues.size(), accept ? 0 : mode));
        if (existing.id_ < 0 && errno != ENOENT) break;
        if (existing.id_ >= 0 && accept) {
            const std::optional<bool> taken = accept(existing.id_);
            if (!taken) break;
            if (!*taken) continue;
        }
        if (existing.isInitialized()) return existing;

        // A creator that takes this long has died between its two steps.
        if (patience == 0 && existing.initialize(initialValues)) return existing;
        std::this_thread::sleep_for(kPause);
    }
    return std::nullopt;
}

std::optional<SemaphoreSet> SemaphoreSet::join(const SemaphoreKey& key, std::span<const short> initialValues,
                                               int userCount, LeaveOnExit leaveOnExit) {
    for (int patience = kPatience; patience >= 0; --patience) {
        auto set = open(key, initialValues, kSharedByAll, {}, patience);
        if (!set) break;
        set->userCount_ = userCount;
        set->userFlags_ = IPC_NOWAIT | (leaveOnExit == LeaveOnExit::Yes ? SEM_UNDO : 0);
        if (perform(set->id_, {change(userCount, 1, set->userFlags_)})) return set;
        std::this_thread::sleep_for(kPause);
    }
    return std::nullopt;
}

bool SemaphoreSet::leave() const {
    if (!perform(id_, {change(userCount_, -1, userFlags_)})) return false;
    if (!perform(id_, {requireZero(userCount_), change(userCount_, kClosing, SEM_UNDO)})) return true;
    if (semctl(id_, 0, IPC_RMID) == 0) return true;

    // Another user made the set, so it has to stay.
    perform(id_, {change(userCount_, -kClosing, IPC_NOWAIT | SEM_UNDO)});
    return false;
}

bool SemaphoreSet::take(int semaphore) const {
    return perform(id_, {change(semaphore, -1, SEM_UNDO)});
}

bool SemaphoreSet::takeWithin(int semaphore, std::chrono::milliseconds timeout) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    sembuf operation = change(semaphore, -1, SEM_UNDO);
    const auto waitForTheRest = [&] {
        const nanoseconds left = std::max<nanoseconds>(deadline - steady_clock::now(), 0ns);
        const timespec span{left / 1s, (left % 1s).count()};
        return semtimedop(id_, &operation, 1, &span);
    };
    return retryOnInterrupt(waitForTheRest) == 0;
}

bool SemaphoreSet::tryTake(int semaphore) const {
    return perform(id_, {change(semaphore, -1, IPC_NOWAIT | SEM_UNDO)});
}

bool SemaphoreSet::give(int semaphore) const {
    return perform(id_, {change(semaphore, 1, SEM_UNDO)});
}

std::optional<int> SemaphoreSet::value(int semaphore) const {
    const int value = semctl(id_, semaphore, GETVAL);
    if (value < 0) return std::nullopt;
    return value;
}

// The time of the last operation is zero until `initialize` has made the first.
bool SemaphoreSet::isInitialized() const {
    semid_ds status{};
    return semctl(id_, 0, IPC_STAT, &status) == 0 && status.sem_otime != 0;
}

bool SemaphoreSet::initialize(std::span<const short> values) const {
    std::vector<sembuf> operations;
    for (int semaphore = 0; const short value : values) {
        operations.push_back(requireZero(semaphore));
        operations.push_back(change(semaphore++, value, IPC_NOWAIT));
    }
    // EAGAIN: somebody else has set the values.
    return perform(id_, std::move(operations)) || errno == EAGAIN;
}

}  // namespace platform
