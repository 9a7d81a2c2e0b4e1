#pragma once

#include <mutex>
#include <optional>
#include <stop_token>

#include "download/engine/file_download_manager.h"
#include "download/engine/thread_count_controller.h"

namespace dav {

// The body of a download's monitor thread. It holds the manager's state mutex except while it waits, so what
// it announces is still true when the handlers hear of it.
class FileDownloadManager::Monitor {
public:
    Monitor(FileDownloadManager& manager, std::stop_token stop);

    // Returns when the download has ended, or on a stop.
    void monitorProc();

private:
    struct Backoff {
        Clock::time_point end;
        DLEErrorStruct cause;
    };

    void step();
    void waitForChange();
    bool isRunning() const { return manager_.state_ == DLEDownloadState::Running; }

    void complete();
    void handleErrors();
    void fail(DLEErrorStruct error, DownloadErrorType cause);
    bool hasETagChanged();
    void announce(const DLEErrorStruct& error);
    void checkDeadConnections();
    void reportStatus();
    void adjustThreadCount();

    FileDownloadManager& manager_;
    DownloadGlobalData& shared_;
    ThreadPool& pool_;
    const std::stop_token stop_;
    const Clock::time_point startTime_ = Clock::now();
    std::unique_lock<std::mutex> lock_;

    Clock::time_point nextStatus_ = startTime_;
    std::optional<Backoff> backoff_;
    int deadConnections_ = 0;
    std::optional<Clock::time_point> firstDeadConnection_;  // of those since data last came
    ThreadCountController controller_;
    uint32_t samplesSinceDecision_ = 0;
};

}  // namespace dav
