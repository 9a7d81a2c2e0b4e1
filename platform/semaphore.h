#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Names a System V semaphore set by the identity of an existing file and the low byte of `projectId`.
struct SemaphoreKey {
    std::string path;
    int projectId = 0;
};

// A reference to a set of semaphores that processes of all users share. What a process has taken is given
// back when it ends, however it ends.
class SemaphoreSet {
public:
    // The set, if it exists.
    [[nodiscard]] static std::optional<SemaphoreSet> find(const SemaphoreKey& key);

    // The set, created with `initialValues` if there is none. They are applied once, whoever races for it.
    [[nodiscard]] static std::optional<SemaphoreSet> open(const SemaphoreKey& key,
                                                          std::span<const short> initialValues);

    // Who made a set that `openGuarded` would not take, and so removed.
    struct Removed {
        uid_t maker;
        uid_t owner;
    };

    // `open` for a set that only its maker may change: anyone may read it. A set of the key that someone
    // outside `makers` (root is always one) made or owns, or that others may change, may have been set by
    // anyone: it is removed and made anew, and told of in `removed`. Nothing when this process may not
    // remove such a set (EPERM).
    [[nodiscard]] static std::optional<SemaphoreSet> openGuarded(const SemaphoreKey& key,
                                                                 std::span<const short> initialValues,
                                                                 std::span<const uid_t> makers,
                                                                 std::optional<Removed>& removed);

    // Whether the kernel counts a user out when its process ends without `leave`.
    enum class LeaveOnExit : bool { No, Yes };

    // `open` for a set that lives only while it has users, counted in semaphore `userCount`.
    [[nodiscard]] static std::optional<SemaphoreSet> join(const SemaphoreKey& key,
                                                          std::span<const short> initialValues, int userCount,
                                                          LeaveOnExit leaveOnExit);

    // Undoes `join`. The last user removes the set, and never under one who is just joining.
    [[nodiscard]] bool leave() const;

    [[nodiscard]] bool take(int semaphore) const;
    [[nodiscard]] bool takeWithin(int semaphore, std::chrono::milliseconds timeout) const;
    [[nodiscard]] bool tryTake(int semaphore) const;
    [[nodiscard]] bool give(int semaphore) const;
    [[nodiscard]] std::optional<int> value(int semaphore) const;

private:
    explicit SemaphoreSet(int id) : id_(id) {}

    // Whether an existing set may be taken: true to take it, false to make it anew once it is gone, and
    // nothing to give up, with errno set.
    using Acceptance = std::function<std::optional<bool>(int id)>;

    // Each pause is taken off `patience`.
    [[nodiscard]] static std::optional<SemaphoreSet> open(const SemaphoreKey& key,
                                                          std::span<const short> initialValues, int mode,
                                                          const Acceptance& accept, int& patience);

    [[nodiscard]] bool isInitialized() const;
    [[nodiscard]] bool initialize(std::span<const short> values) const;

    int id_;
    int userCount_ = 0;
    int userFlags_ = 0;
};

}  // namespace platform
