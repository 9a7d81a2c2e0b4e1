#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "download/pdm/pdm_types.h"

namespace kelvo::PackageDownloadManager {

class AssetDownloadManager;

// One download of a package or a file, run on a thread of its own. Any thread may call the operations.
//
//     AssetDownloadHandle handle;
//     handle.initialize(input);
//     handle.startWorkflow();
//     PDMSnapshot now;
//     do {
//         now = handle.waitForChange(now.progress, 300ms);
//     } while (now.progress.workflowStatus == PDMWorkflowStatus::Running);
//
// Start, pause, resume and close answer `NotInitialized` until a request has been accepted.
class AssetDownloadHandle {
public:
    explicit AssetDownloadHandle(const DLETimings& timings = {});

    // Closes the workflow and waits for its thread.
    ~AssetDownloadHandle();

    // Keeps a copy of the request, or answers `InvalidRequest` and changes nothing.
    PDMResult initialize(const PDMInputStruct& input);

    // Replaces the whole record, extra headers included, for every file that is set up from now on. The file
    // in progress takes only the proxy credentials, when it is resumed. Always succeeds.
    PDMResult setDownloadPreference(const DLEPrefStruct& preference);

    // On success the status is `Running` before the call returns. `AlreadyStarted` while running or paused;
    // `Failure` if the folders or the thread cannot be made. A second run continues where the first stopped.
    PDMResult startWorkflow();

    // `Failure` unless the workflow is running.
    PDMResult pauseWorkflow();

    // Continues a paused workflow and clears its error. `Failure` unless it is paused.
    PDMResult resumeWorkflow();

    // Ends a running or paused workflow without waiting for the network; partial files stay for a later run
    // to continue. A workflow that has ended keeps its status.
    PDMResult closeWorkflow();

    // These never wait for the workflow's thread, and always succeed. The workflow can change between two
    // calls: to judge status and error together, use `waitForChange`.
    PDMResult getCurrentProgress(PDMProgressStruct& progress) const;
    PDMResult getCurrentError(PDMErrorStruct& error) const;

    // The current records, as soon as the progress record differs from `seen`, `timeout` has passed or `stop`
    // is requested.
    PDMSnapshot waitForChange(const PDMProgressStruct& seen, std::chrono::milliseconds timeout,
                              std::stop_token stop = {}) const;

private:
    const std::unique_ptr<AssetDownloadManager> manager_;
};

}  // namespace kelvo::PackageDownloadManager
