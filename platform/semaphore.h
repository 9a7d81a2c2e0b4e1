#pragma once

#include <chrono>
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

    // Each pause is taken off `patience`.
    [[nodiscard]] static std::optional<SemaphoreSet> open(const SemaphoreKey& key,
                                                          std::span<const short> initialValues,
                                                          int& patience);

    [[nodiscard]] bool isInitialized() const;
    [[nodiscard]] bool initialize(std::span<const short> values) const;

    int id_;
    int userCount_ = 0;
    int userFlags_ = 0;
};

}  // namespace platform
