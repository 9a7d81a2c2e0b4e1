#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "engine/progress/progress_packet.h"
#include "engine/tasks/task.h"

namespace NB {

class TaskManager;

// One attempt at a task, on its manager's thread: how the work reports progress, asks the host and notices a
// cancel.
class RunningTask {
public:
    RunningTask(const Task& task, TaskManager& manager, std::stop_token cancelled);

    const Task& task() const { return task_; }
    NBActionType action() const { return task_.action; }
    NBTAVPackage& package() const { return *task_.package; }
    bool databaseOnly() const { return task_.databaseOnly; }
    std::chrono::seconds elapsed() const;

    const std::stop_token& cancelToken() const { return cancelled_; }
    bool isCancelled() const { return cancelled_.stop_requested(); }

    // Throws EException.
    void stopIfCancelled() const;

    // `bytes` have been done since the last report.
    void reportProgress(uint64_t bytes);

    // The package's next task may start at once, so leave the package alone afterwards.
    void reportComplete(uint64_t totalBytes);

    // Deletes the package's work folders, so that they are gone by the time the host hears.
    void reportFailure(nbtavStatus status, std::string message = {});

    // Reports the failure and throws EException.
    [[noreturn]] void fail(nbtavStatus status, std::string message = {});

    // Reports a resumable error and blocks until the host retries or cancels.
    void waitForAction(nbtavStatus status, std::string message = {});

private:
    ProgressPacket packet(NBProgressType kind, nbtavStatus status = NBTAV_OK, std::string message = {}) const;
    void reportBytes(NBProgressType kind, uint64_t bytes);

    const Task task_;
    TaskManager& manager_;
    const std::stop_token cancelled_;
    const std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
    uint64_t bytesDone_ = 0;
};

}  // namespace NB
