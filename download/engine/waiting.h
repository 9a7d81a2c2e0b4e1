#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace dav {

using Clock = std::chrono::steady_clock;

// False when `stop` ended the sleep or came before it.
inline bool sleepUntil(Clock::time_point time, const std::stop_token& stop) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    if (Clock::now() < time) std::condition_variable_any().wait_until(lock, stop, time, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace dav
