#pragma once

#include <pthread.h>

namespace IXELUtils {

// One joinable thread. Its owner joins or cancels it: the destructor only forgets it.
class NativeThread {
public:
    using Function = void (*)(void* argument);

    NativeThread() = default;
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Starts `function(argument)`, in place of any thread held so far.
    [[nodiscard]] bool createNativeThread(Function function, void* argument, pthread_t* handle = nullptr);

    // Joins the thread and stores the join's error code in `result`. With `cancel`, asks the thread to end at
    // its next cancellation point and does not wait. False if no thread is held.
    [[nodiscard]] bool waitForFinish(int* result = nullptr, bool cancel = false);

    // POSIX threads cannot be suspended.
    [[nodiscard]] bool suspendNativeThread(int* /*result*/) { return false; }

    // Zero when no thread is held.
    pthread_t getHandle() const { return handle_; }

private:
    pthread_t handle_{};
};

}  // namespace IXELUtils
