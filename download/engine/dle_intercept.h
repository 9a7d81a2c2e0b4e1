#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "download/engine/dle_types.h"

enum class DLEDownloadState : uint32_t {
    Paused = 1,
    Idle = 3,
    Running = 4,
    Complete = 5,
    RenameFailed = 6,
    Failed = 7,
};

enum class DLEThreadState : uint32_t {
    PauseRequested = 0,
    Paused = 1,
    StopRequested = 2,
    Stopped = 3,
    Running = 4,
};

struct DLESegmentData {
    uint32_t index = 0;
    std::string_view bytes;
};

// A start that continues an earlier run first reports what that left, with the state Idle.
struct DLEProgress {
    uint64_t bytesWritten = 0;  // counts whole segments only
    DLEDownloadState state = DLEDownloadState::Idle;
};

struct DLEQueueStatus {
    uint32_t pendingWriteJobs = 0;
    uint32_t activeThreads = 0;
    uint32_t pendingDownloadJobs = 0;
};

struct DLEThreadStatus {
    uint32_t index = 0;
    DLEThreadState state = DLEThreadState::Paused;
    uint64_t bytesHandedToWriter = 0;
};

// Throughputs are in KB/s.
struct DLEControllerStatus {
    uint64_t currentThroughput = 0;
    uint64_t previousThroughput = 0;
    uint64_t variance = 0;
    std::string_view state;
    std::string_view fixedVote;
    std::string_view writerVote;
    std::string_view decision;
    bool stable = false;
};

// Receives a download's notifications, on the engine's threads or inside the caller's own call.
//
// Segment checks run on all download threads at once, beside any other notification. A handler must not call
// the download's operations other than `fetchErrorState`, nor wait for a thread that does.
class IDleIntercept {
public:
    enum class InterceptType : int {
        INTERCEPT_INFO = 1,                // std::string_view: a text that names the ETag
        INTERCEPT_SEGMENT_CHECK = 2,       // DLESegmentData, before the segment's last bytes are written
        INTERCEPT_SEGMENT_WRITTEN = 3,     // DLESegmentData, after they are
        INTERCEPT_COMPLETE = 4,            // std::string_view: the finished file's path
        INTERCEPT_STARTED = 6,             // std::monostate
        INTERCEPT_ERROR = 7,               // DLEErrorStruct: the download has paused or failed
        INTERCEPT_PROGRESS = 8,            // DLEProgress
        INTERCEPT_QUEUE_STATUS = 9,        // DLEQueueStatus
        INTERCEPT_THREAD_STATUS = 10,      // DLEThreadStatus
        INTERCEPT_CONTROLLER_STATUS = 11,  // DLEControllerStatus
    };

    // What a payload points to is valid only during the call.
    using Payload = std::variant<std::monostate, std::string_view, DLESegmentData, DLEErrorStruct,
                                 DLEProgress, DLEQueueStatus, DLEThreadStatus, DLEControllerStatus>;

    // Anything but Accepted has a segment fetched again. Rejected also skips the handlers added later.
    enum class Result : int { Accepted = 0, Rejected = -5, InvalidPayload = -7 };

    virtual Result execute(InterceptType type, const Payload& payload) = 0;

protected:
    ~IDleIntercept() = default;
};
