#pragma once

#include <mutex>
#include <thread>

#include "download/pdm/asset_global_data.h"
#include "download/pdm/file_downloader.h"
#include "download/pdm/state_executor.h"

namespace kelvo::PackageDownloadManager {

// What stands behind an AssetDownloadHandle, which documents the operations: the thread that steps the
// workflow, and the lock that lets the client in between two steps.
class AssetDownloadManager {
public:
    explicit AssetDownloadManager(const DLETimings& timings) : fileDownloader_(timings) {}
    ~AssetDownloadManager();

    PDMResult initialize(const PDMInputStruct& input);
    PDMResult setDownloadPreference(const DLEPrefStruct& preference);

    PDMResult startWorkflow();
    PDMResult pauseWorkflow();
    PDMResult resumeWorkflow();
    PDMResult closeWorkflow();

    const PublishedRecords& records() const { return data_.records; }

private:
    enum class PDMClientAction { Pause, Resume, Close };

    std::unique_lock<std::mutex> acquireLock();
    std::stop_source stopSource();

    bool runThisThread(std::jthread& previous);
    void ManagerThreadProc(std::stop_token stop);
    StepResult step(WorkflowManagerBase& states);

    void handleClientAction(PDMClientAction action);
    void pauseStateForWorkflow(PDMWorkflowState state);
    void resumeStateForWorkflow(PDMWorkflowState state);

    // Held for each client operation and each step. The engine's threads never take it.
    std::mutex lock_;
    std::mutex turnstile_;
    AssetGlobalData data_;
    StateExecutor stateExecutor_;
    FileDownloader fileDownloader_;  // After `data_`, whose validator it uses until it is closed.

    // A lock of its own, so that a close can ask the thread to stop in the middle of a step.
    std::mutex threadMutex_;
    std::jthread managerThread_;
};

}  // namespace kelvo::PackageDownloadManager
