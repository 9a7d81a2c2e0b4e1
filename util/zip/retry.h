#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "util/text/string_utils.h"

inline constexpr int kFileSystemAttempts = 20;

// Faults of the machine that no wait mends: a full disk or quota, a read-only volume, a closed folder, a
// failing device.
inline bool isLastingFault(int error) {
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EIO;
}

// Gives a passing obstacle in the file system about two seconds to clear; a lasting fault ends it at once.
// `attempt` leaves its failure in errno, and so does this; `willRetry` is told the text of each failure but
// the last.
bool attemptRepeatedly(auto attempt, auto willRetry) {
    for (int left = kFileSystemAttempts; !attempt();) {
        if (--left == 0 || isLastingFault(errno)) return false;
        willRetry(StringUtils::GetLastErrorString());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}
