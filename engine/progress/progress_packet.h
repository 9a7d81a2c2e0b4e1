#pragma once

#include <cstdint>
#include <string>

#include "engine/core/workflow_types.h"
#include "nbtav/progress.h"

namespace NB {

class NBTAVPackage;

enum class NBProgressType : int {
    TaskComplete = 2,
    TaskRunning = 3,
    TaskFatalError = 4,
    TaskResumableError = 5,
    DescriptionDownloaded = 6,
    WorkflowRunning = 7,
    WorkflowFatalError = 8,
    WorkflowResumableError = 9,
    CancelStarted = 10,
    WorkflowComplete = 11,
};

enum class WorkflowState : int {
    Idle = NBTAV_STATE_IDLE,
    Running = NBTAV_STATE_RUNNING,
    Complete = NBTAV_STATE_COMPLETE,
    Cancelled = NBTAV_STATE_CANCELLED,
    Failed = NBTAV_STATE_FAILED,
    Waiting = NBTAV_STATE_WAITING,
};

// One report to the progress manager. The workflow's own name no package.
struct ProgressPacket {
    const NBTAVPackage* package = nullptr;
    NBActionType action = NBActionType::None;
    NBProgressType kind;
    nbtavStatus status = NBTAV_OK;
    uint64_t bytes = 0;  // done since the task's previous packet
    float rate = 0;      // KiB per second
    std::string message{};
};

}  // namespace NB
