#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/machine_faults.h"
#include "util/text/string_utils.h"

inline constexpr int kFileSystemAttempts = 20;

// Gives a passing obstacle in the file system about two seconds to clear; a fault of the machine ends it at
// once. `attempt` leaves its failure in errno, and so does this; `willRetry` is told the text of each failure
// but the last.
bool attemptRepeatedly(auto attempt, auto willRetry) {
    for (int left = kFileSystemAttempts; !attempt();) {
        if (--left == 0 || platform::machineFaultOf(errno)) return false;
        willRetry(StringUtils::GetLastErrorString());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}
