#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "download/engine/download_global_data.h"

namespace dav {

// A thread that runs the jobs of one queue. It starts out paused. Pausing, stopping and killing interrupt the
// current job, which goes back to the front of the queue. A stop always wins.
class WorkerThread {
public:
    // Throws std::system_error when the system has no thread to give.
    WorkerThread(DownloadGlobalData& shared, JobQueue& queue, uint32_t index);

    // Stops and joins.
    ~WorkerThread();

    // None of these waits.
    void resume();
    void pause();
    void stop();
    void killCurrentJob();

    // After `pause`: returns once the thread has let go of its job.
    void waitUntilPaused();

    DLEThreadState state() const { return state_; }

private:
    void ThreadProc();
    std::optional<std::stop_token> awaitTurn();
    void run(std::unique_ptr<BaseJob> job, const JobContext& context);

    DownloadGlobalData& shared_;
    JobQueue& queue_;
    const uint32_t index_;

    std::mutex mutex_;  // for `interrupt_` and every change of `state_`
    std::condition_variable stateChanged_;
    std::atomic<DLEThreadState> state_ = DLEThreadState::Paused;
    std::stop_source interrupt_;

    std::thread thread_;
};

}  // namespace dav
