#pragma once

#include <cstdint>
#include <deque>

#include "download/engine/worker_thread.h"

namespace dav {

// The download threads of one download. The first few are active, the rest stay paused. Its owner serialises
// the calls.
class ThreadPool {
public:
    // All inactive. Throws std::system_error when the system has no more threads to give.
    void createThreads(DownloadGlobalData& shared, uint32_t count);

    // Stops and joins them.
    void clear();

    void activateAllThreads();
    void activateNextThread();
    void deactivateLastThread();

    void resumeActiveThreads();

    // Returns once no job runs.
    void pauseAllThreads();

    void killJobOfThread(uint32_t index) { threads_.at(index).killCurrentJob(); }
    DLEThreadState stateOfThread(uint32_t index) const { return threads_.at(index).state(); }

    uint32_t getThreadCount() const { return static_cast<uint32_t>(threads_.size()); }
    uint32_t getActiveThreadCount() const { return activeCount_; }

private:
    std::deque<WorkerThread> threads_;
    uint32_t activeCount_ = 0;
};

}  // namespace dav
