#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "download/engine/download_output.h"
#include "download/engine/download_plan.h"
#include "download/engine/error_queue.h"
#include "download/engine/http_downloader.h"
#include "download/engine/intercept_registry.h"
#include "download/engine/job_queue.h"
#include "download/engine/segment.h"
#include "download/engine/waiting.h"
#include "util/sync/event.h"

namespace dav {

// Written by one download thread, read by the monitor.
struct ThreadActivity {
    void markJobStarted() {
        lastSignOfLife = Clock::now();
        hasData = false;
        active = true;
    }
    void markThreadActivity() {
        lastSignOfLife = Clock::now();
        hasData = true;
    }
    void markJobEnded() { active = false; }

    std::atomic<bool> active = false;
    std::atomic<bool> hasData = false;
    std::atomic<Clock::time_point> lastSignOfLife;
    std::atomic<uint64_t> bytesHandedToWriter = 0;
};

// What the threads of one download share.
class DownloadGlobalData {
public:
    struct RemoteFile {
        uint64_t size = 0;
        bool supportsRanges = false;
        std::string eTag;
    };

    explicit DownloadGlobalData(const DLETimings& timings) : errors(timings.retryTimeLimit) {
        session.timings = timings;
    }

    // These run while no job does. A failure is in the error record.
    bool init(const DLEInputStruct& input);
    bool fetchRemoteFileSize(const std::stop_token& cancel = {});
    bool initializeFileDownload(const std::stop_token& cancel);

    // Drops all jobs and buffers. The download cannot be started again without `init`.
    void reset();

    // For the jobs. The last two wake the monitor.
    void addDownloadedBytes(uint32_t thread, uint32_t count);
    void pushError(const DownloadErrorInfo& error);
    void finishPendingSegment();

    // Changed only while no job runs.
    HttpSession session;
    std::optional<RemoteFile> remoteFile;
    DownloadPlan plan;
    std::deque<ThreadActivity> activity;  // by thread index

    // The size request and the range probe are not repeated from then on.
    Clock::time_point sizeRequestsEnd = Clock::time_point::max();

    // Also set by the job of a single stream, and read only while no job runs.
    std::string eTag;

    DownloadOutput output;
    InterceptRegistry intercepts;
    ErrorQueue errors;
    SegmentPool segments;
    JobPoolContainer jobs;  // after `segments`, whose buffers they hold
    IXELUtils::IXELEventsIntl monitorEvent;

    std::atomic<uint64_t> pendingSegments = 0;  // the download is complete at 0
    std::atomic<uint64_t> bytesWritten = 0;     // of whole segments
    std::atomic<uint64_t> bytesReceived = 0;

private:
    bool validateFilePart();
    void applyErrorPreferences();

    bool initialized_ = false;
};

}  // namespace dav
