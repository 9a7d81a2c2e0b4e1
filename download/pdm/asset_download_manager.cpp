#include "download/pdm/asset_download_manager.h"

#include <cerrno>
#include <utility>

#include "download/pdm/pdm_log.h"
#include "download/pdm/workflow_manager.h"

namespace kelvo::PackageDownloadManager {
namespace {

using enum PDMWorkflowStatus;
using DownloaderState = FileDownloader::State;

// The longest time between two steps of a state that waits.
constexpr std::chrono::milliseconds kTick{100};

}  // namespace

AssetDownloadManager::~AssetDownloadManager() {
    closeWorkflow();
    kManagerLog.trace("Workflow closed, waiting for manager thread.");
    if (managerThread_.joinable()) {
        managerThread_.join();
    } else {
        kUnnamedLog.warn("Failed to wait for the thread. Error Code : %d", ESRCH);
    }
}

PDMResult AssetDownloadManager::initialize(const PDMInputStruct& input) {
    const auto lock = acquireLock();
    return data_.initialize(input);
}

PDMResult AssetDownloadManager::setDownloadPreference(const DLEPrefStruct& preference) {
    const auto lock = acquireLock();
    data_.downloadPreference = preference;
    return PDMResult::Success;
}

PDMResult AssetDownloadManager::startWorkflow() {
    std::jthread previous;  // It may need the lock to end, so it is joined after that is released.
    const auto lock = acquireLock();
    if (!data_.IsDataInitialized()) return PDMResult::NotInitialized;
    if (!hasEnded(data_.records.status())) {
        kManagerLog.info("PDM is either running already or closed");
        return PDMResult::AlreadyStarted;
    }
    stateExecutor_.setStateMachineForExecution(generateWorkflow(data_.assetInfo.workflowType));
    if (!data_.setMetaDataForTheWorkflow()) return PDMResult::Failure;

    // A download that failed the last run would only report its error again.
    fileDownloader_.closeDownloader();
    if (!runThisThread(previous)) {
        kManagerLog.error("Failed to run the thread for the workflow");
        return PDMResult::Failure;
    }
    data_.records.setStatus(Running, {});
    return PDMResult::Success;
}

PDMResult AssetDownloadManager::pauseWorkflow() {
    const auto lock = acquireLock();
    if (!data_.IsDataInitialized()) return PDMResult::NotInitialized;
    if (const PDMWorkflowStatus status = data_.records.status(); status != Running) {
        kManagerLog.info("PDM is not running so can't pause it right now. State is: %d", status);
        return PDMResult::Failure;
    }
    handleClientAction(PDMClientAction::Pause);
    data_.records.setStatus(PausedByClient);
    return PDMResult::Success;
}

PDMResult AssetDownloadManager::resumeWorkflow() {
    const auto lock = acquireLock();
    if (!data_.IsDataInitialized()) return PDMResult::NotInitialized;
    if (const PDMWorkflowStatus status = data_.records.status(); !isPaused(status)) {
        kManagerLog.info(
            "PDM is not paused or paused by error so it might be running/stopped so no need to resume. State "
            "is %d",
            status);
        return PDMResult::Failure;
    }
    handleClientAction(PDMClientAction::Resume);
    data_.records.setStatus(Running, {});
    return PDMResult::Success;
}

PDMResult AssetDownloadManager::closeWorkflow() {
    // Whoever holds the lock may be waiting for the server or reading a whole file.
    stopSource().request_stop();
    const auto lock = acquireLock();
    if (!data_.IsDataInitialized()) return PDMResult::NotInitialized;
    if (hasEnded(data_.records.status())) {
        kManagerLog.trace("PDM is already complete so no need to cancel.");
        return PDMResult::Success;
    }
    // Again, for a run that another thread has started in between.
    stopSource().request_stop();
    handleClientAction(PDMClientAction::Close);
    data_.records.setStatus(Closed);
    return PDMResult::Success;
}

// A mutex is not fair: without the turnstile the manager thread, which asks for the lock again as soon as a
// step is done, could keep a client out until the workflow has ended.
std::unique_lock<std::mutex> AssetDownloadManager::acquireLock() {
    const std::lock_guard nextInLine(turnstile_);
    return std::unique_lock(lock_);
}

std::stop_source AssetDownloadManager::stopSource() {
    const std::lock_guard lock(threadMutex_);
    return managerThread_.get_stop_source();
}

bool AssetDownloadManager::runThisThread(std::jthread& previous) {
    try {
        std::jthread thread([this](std::stop_token stop) { ManagerThreadProc(std::move(stop)); });
        const std::lock_guard lock(threadMutex_);
        previous = std::exchange(managerThread_, std::move(thread));
    } catch (const std::system_error&) {
        kManagerLog.error("Could not make manager thread");
        return false;
    }
    previous.request_stop();
    return true;
}

void AssetDownloadManager::ManagerThreadProc(std::stop_token stop) {
    PDMWorkflowManager states(data_, fileDownloader_, stateExecutor_, stop);
    for (;;) {
        auto lock = acquireLock();
        const PDMSnapshot now = data_.records.snapshot();
        if (stop.stop_requested() || hasEnded(now.progress.workflowStatus)) return;

        if (isPaused(now.progress.workflowStatus)) {
            lock.unlock();
            data_.records.waitForChange(now.progress, kTick, stop);
        } else if (step(states) == StepResult::Waiting) {
            lock.unlock();
            fileDownloader_.waitForNews(kTick, stop);
        }
    }
}

StepResult AssetDownloadManager::step(WorkflowManagerBase& states) {
    try {
        const StepResult result = stateExecutor_.execute(states);
        if (result == StepResult::Exhausted) data_.records.setStatus(Complete);
        return result;
    } catch (const std::exception& error) {
        // Out of memory, most likely. It ends this download, not the host.
        kManagerLog.error("The workflow was stopped by an exception: %s", error.what());
        data_.setPDMInErrorState({.errorType = PDMErrorTypes::DownloadFailed, .retryable = false});
        return StepResult::Stepped;
    }
}

void AssetDownloadManager::handleClientAction(PDMClientAction action) {
    const std::optional<PDMWorkflowState> state = stateExecutor_.getCurrentState();
    if (!state) {
        kManagerLog.trace("State machine is going to end so no need to handle any client action on that.");
        return;
    }
    switch (action) {
    case PDMClientAction::Pause:
        return pauseStateForWorkflow(*state);
    case PDMClientAction::Resume:
        return resumeStateForWorkflow(*state);
    case PDMClientAction::Close:
        fileDownloader_.closeDownloader();
    }
}

void AssetDownloadManager::pauseStateForWorkflow(PDMWorkflowState state) {
    if (!downloadsFile(state)) return;
    if (const DownloaderState download = fileDownloader_.getCurrentState();
        download != DownloaderState::Downloading) {
        kManagerLog.trace(
            "State of file downloader is %d which is not downloading state so not taking any step for "
            "pausing, just pausing the state machine.",
            download);
        return;
    }
    fileDownloader_.pause();
}

void AssetDownloadManager::resumeStateForWorkflow(PDMWorkflowState state) {
    DLEPrefStruct& preference = data_.downloadPreference;
    if (downloadsFile(state)) preference.singleStream = state == PDMWorkflowState::DOWNLOAD_ASSET_VALIDATION;
    fileDownloader_.setProxyCredentials(preference.proxyUserName, preference.proxyPassword);

    const DownloaderState download = fileDownloader_.getCurrentState();
    if (download == DownloaderState::FatalError || fileDownloader_.hasEngineEnded()) {
        fileDownloader_.closeDownloader();  // The state's next step sets the download up afresh.
    } else if (download == DownloaderState::Paused || download == DownloaderState::RetryableError) {
        const bool resumed = fileDownloader_.resume(stopSource().get_token());
        // The news that the engine has ended can trail its error.
        if (!resumed && fileDownloader_.hasEngineEnded()) fileDownloader_.closeDownloader();
    } else {
        kManagerLog.trace(
            "State of file downloader is %d so not taking any step to resume, just resuming the state "
            "machine",
            download);
    }
}

}  // namespace kelvo::PackageDownloadManager
