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

// A stop token that stops when either of two does.
class EitherStop {
public:
    EitherStop(const std::stop_token& first, const std::stop_token& second)
        : first_(first, Forward{source_}), second_(second, Forward{source_}) {}
    EitherStop(const EitherStop&) = delete;
    EitherStop& operator=(const EitherStop&) = delete;

    std::stop_token token() const { return source_.get_token(); }

private:
    struct Forward {
        std::stop_source& source;
        void operator()() const { source.request_stop(); }
    };

    std::stop_source source_;
    std::stop_callback<Forward> first_;
    std::stop_callback<Forward> second_;
};

// Lets the calls that end a download cut short another call's wait for the server, which would otherwise
// hold them up. Any thread may call.
class CallInterrupter {
public:
    // Stopped by the next interruption, or already while one lasts.
    std::stop_token token() const {
        const std::lock_guard lock(mutex_);
        return source_.get_token();
    }

    class Interruption {
    public:
        explicit Interruption(CallInterrupter& interrupter) : interrupter_(interrupter) {
            interrupter_.begin();
        }
        Interruption(const Interruption&) = delete;
        Interruption& operator=(const Interruption&) = delete;
        ~Interruption() { interrupter_.end(); }

    private:
        CallInterrupter& interrupter_;
    };

private:
    void begin() {
        const std::lock_guard lock(mutex_);
        ++interruptions_;
        source_.request_stop();
    }

    void end() {
        const std::lock_guard lock(mutex_);
        if (--interruptions_ == 0) source_ = {};
    }

    mutable std::mutex mutex_;
    std::stop_source source_;
    int interruptions_ = 0;
};

}  // namespace dav
