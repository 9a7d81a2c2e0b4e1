#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/workflow/workflow.h"

// Runs a session's workflows, one at a time and each on a thread of its own, and carries the host's cancel
// and retry to the current one.
//
// Any thread may call, but only `controlWorkFlow` may be called from the progress callback.
class WorkFlowManager {
public:
    WorkFlowManager(const std::string& sessionId, nbtavUserMode mode);
    ~WorkFlowManager();

    // Waits for the previous workflow and its final callback first; if that one needs the host, it is
    // cancelled.
    void startWorkFlow(NB::NBWorkflowType type, NBProductRequest request, nbtavProgressCallback callback);

    void controlWorkFlow(nbtavControlProgressEnum control, const NBProductRequest& request);

    // Waits in the same way. Afterwards this and `startWorkFlow` throw NBTAV_ERROR_UNKNOWN_SESSION, which a
    // call gets that found the session just before it went.
    void close();

private:
    // `successor` says what takes the place of a workflow that still waits for the host, for its final
    // record.
    void initialize(const char* successor);

    const nbtavUserMode mode_;
    NB::PackageProcessor processor_;
    NB::ProgressManager progress_;

    // Held while a workflow is awaited and replaced.
    std::mutex workflowLock_;
    bool closed_ = false;
    ServiceAddresses addresses_;
    std::thread workflowThread_;

    // Taken inside the workflow lock. The progress callback may need it, so it is never held while the
    // progress thread is awaited.
    std::mutex controlLock_;
    std::unique_ptr<Workflow> workflow_;
};
