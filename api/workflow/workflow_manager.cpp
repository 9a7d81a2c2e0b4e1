#include "api/workflow/workflow_manager.h"

#include <system_error>
#include <utility>

#include "api/workflow/workflow_log.h"
#include "engine/core/exceptions.h"

WorkFlowManager::WorkFlowManager(const std::string& sessionId, nbtavUserMode mode)
    : mode_(mode), progress_(sessionId, processor_) {}

WorkFlowManager::~WorkFlowManager() {
    initialize("the end of the session");
}

void WorkFlowManager::startWorkFlow(NB::NBWorkflowType type, NBProductRequest request,
                                    nbtavProgressCallback callback) {
    const std::lock_guard lock(workflowLock_);
    if (closed_) {
        throw NB::failure(kWorkflowLog, NBTAV_ERROR_UNKNOWN_SESSION, "The session is being terminated");
    }
    initialize("another workflow of the session");
    addresses_.parseRedirectionToGetURL();
    progress_.setProgressCallBack(callback);
    progress_.startManagerThread();

    // The first callback may come before this returns, and a cancel from there must find the workflow.
    const std::lock_guard control(controlLock_);
    auto workflow =
        std::make_unique<Workflow>(type, std::move(request), addresses_, mode_, processor_, progress_);
    try {
        workflowThread_ = std::thread(&Workflow::run, workflow.get());
    } catch (const std::system_error& error) {
        throw NB::failure(kWorkflowLog, NBTAV_ERROR_THREAD, "Unable to start the workflow's thread: %s",
                          error.what());
    }
    workflow_ = std::move(workflow);
}

void WorkFlowManager::controlWorkFlow(nbtavControlProgressEnum control, const NBProductRequest& request) {
    const std::lock_guard lock(controlLock_);
    if (!workflow_) return;
    if (control == NBTAV_CONTROL_CANCEL) workflow_->cancel();
    if (control == NBTAV_CONTROL_RETRY) workflow_->retry(request);
}

void WorkFlowManager::close() {
    const std::lock_guard lock(workflowLock_);
    if (std::exchange(closed_, true)) {
        throw NB::failure(kWorkflowLog, NBTAV_ERROR_UNKNOWN_SESSION, "The session is terminated already");
    }
    initialize("the end of the session");
}

void WorkFlowManager::initialize(const char* successor) {
    if (workflowThread_.joinable()) {
        processor_.cancelInsteadOfWaiting(successor);
        workflowThread_.join();
    }
    progress_.stopManagerThread();

    // The workflow goes last: tasks and progress records point into its products.
    const std::lock_guard lock(controlLock_);
    processor_.initialize();
    progress_.initialize();
    workflow_.reset();
}
