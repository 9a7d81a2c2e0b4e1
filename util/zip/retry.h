#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "util/text/string_utils.h"

inline constexpr int kFileSystemAttempts = 20;

// Whose fault a failure to make an item in the destination is.
enum class Obstacle {
    Archive,  // the archive's own names, whatever the disk's state: a file where a folder is, a "." for a file
    Passing,  // a busy item, a full table of open files: it may clear
    System,   // the machine or the rights: no attempt mends it
};

inline Obstacle obstacleOf(int error) {
    switch (error) {
        case EEXIST:
        case EISDIR:
        case ENOTDIR:
        case ELOOP:
        case EINVAL:
        case ENAMETOOLONG:
            return Obstacle::Archive;
        case EAGAIN:
        case EBUSY:
        case EINTR:
        case ETXTBSY:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return Obstacle::Passing;
        default:
            return Obstacle::System;
    }
}

// Gives a passing obstacle in the file system about two seconds to clear; any other failure ends it at once.
// `attempt` leaves its failure in errno, and so does this; `willRetry` is told the text of each failure but
// the last.
bool attemptRepeatedly(auto attempt, auto willRetry) {
    for (int left = kFileSystemAttempts; !attempt();) {
        if (--left == 0 || obstacleOf(errno) != Obstacle::Passing) return false;
        willRetry(StringUtils::GetLastErrorString());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}
