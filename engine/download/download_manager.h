#pragma once

#include "download/engine/dle_types.h"
#include "engine/tasks/task_manager.h"

namespace NB {

// Fetches a package's archive, unless it is on disk already, and notes on the package where it lies.
//
// Only a download workflow writes into the request's ESD folder. Every other download goes into a private
// temporary folder, which is gone again if the task fails or is cancelled.
class DownloadManager final : public TaskManager {
public:
    explicit DownloadManager(const DLETimings& timings = {}) : timings_(timings) {}

private:
    void execute(RunningTask& task) override;

    const DLETimings timings_;
};

}  // namespace NB
