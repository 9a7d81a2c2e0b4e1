#include "download/engine/file_download_manager.h"

#include <limits>
#include <system_error>

#include "download/engine/download_job.h"
#include "download/engine/download_monitor.h"
#include "download/engine/engine_log.h"
#include "platform/addresses.h"

namespace dav {
namespace {

using enum DLEDownloadState;

constexpr const char* kNotInitialized = "download yet not initialized";
constexpr const char* kIsRunning =
    "download is in running state. Should be paused before any preference can be set";
constexpr size_t kBuffersPerThread = 2;
constexpr uint32_t kWriterId = 0;

}  // namespace

dle_status FileDownloadManager::addIntercept(InterceptType type, IDleIntercept* handler) {
    if (!handler) {
        kLog.warn("DownloadGlobalData::addDLEIntercept : invalid param. intercept is null");
        return refuse(dle_status::Success, "target object is null");
    }
    shared_.intercepts.addDLEIntercept(type, *handler);
    return dle_status::Success;
}

dle_status FileDownloadManager::init(const DLEInputStruct& input) {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (initialized_) {
        kLog.trace("FileDownloadManager::init : already initialized");
        return dle_status::AlreadyInitialized;
    }
    if (!shared_.init(input)) return dle_status::InitializationFailed;
    initialized_ = true;
    budget_ = DownloadBudget(shared_.session.timings);
    kLog.info("The file to be downloaded is %s", platform::printableAddress(input.serverURL));
    kLog.info("Going to download the file at %s/%s", input.targetDirectory, input.targetFileName);
    return dle_status::Success;
}

dle_status FileDownloadManager::getRemoteFileSize(uint64_t& size, bool& rangeSupported,
                                                  const std::stop_token& cancel) {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (!initialized_) return dle_status::NotInitialized;
    const EitherStop stop(cancel, interrupter_.token());
    budget_.begin();
    shared_.sizeRequestsEnd = budget_.runsOutAt(shared_.bytesReceived);
    const bool fetched = shared_.fetchRemoteFileSize(stop.token());
    budget_.end();
    if (!fetched) {
        if (!stop.token().stop_requested()) failIfOverrun();
        return dle_status::OperationFailed;
    }
    size = shared_.remoteFile->size;
    rangeSupported = shared_.remoteFile->supportsRanges;
    return dle_status::Success;
}

dle_status FileDownloadManager::start() {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (!initialized_) return refuse(dle_status::NotInitialized, kNotInitialized);
    if (state_ != Idle && state_ != Complete) return refuse(dle_status::AlreadyInitialized, kIsRunning);
    const std::stop_token interrupt = interrupter_.token();
    budget_.begin();
    shared_.sizeRequestsEnd = budget_.runsOutAt(shared_.bytesReceived);
    if (!shared_.initializeFileDownload(interrupt)) {
        budget_.end();
        if (interrupt.stop_requested()) return dle_status::OperationFailed;
        kLog.error("failed to init the global file data for downloading");
        failIfOverrun();
        return dle_status::InitializationFailed;
    }

    if (!createJobs()) {
        shared_.errors.setRecord(
            {.errorCode = DLEErrorCode::JobCreation,
             .message = "Failed to create the download jobs for the current file. Some unknown error.",
             .action = ErrorAction::ACTION_FATAL});
        cleanUp();
        return dle_status::OperationFailed;
    }
    if (!startThreads()) {
        cleanUp();
        return dle_status::InitializationFailed;
    }
    return dle_status::Success;
}

bool FileDownloadManager::failIfOverrun() {
    const std::optional<DownloadErrorInfo> overrun =
        budget_.overrun(shared_.bytesReceived, shared_.session.preferences.serverURL);
    if (overrun) shared_.errors.recordFailure(*overrun);
    return overrun.has_value();
}

bool FileDownloadManager::createJobs() try {
    if (shared_.plan.singleStream) {
        shared_.jobs.downloads.enqueueJob(std::make_unique<DownloadJob>(shared_, Segment{}));
    } else if (shared_.plan.segmentCount() <= std::numeric_limits<uint32_t>::max()) {
        createSegmentJobs();
    } else {
        return false;
    }

    const uint32_t count = shared_.jobs.downloads.getJobCount();
    shared_.pendingSegments = count;
    if (shared_.output.isResumed()) {
        reportProgress();
        kLog.trace("number of jobs created when resuming from disk  are %d", count);
    } else {
        kLog.trace("number of segments created %d", count);
    }
    return true;
} catch (const std::bad_alloc&) {
    shared_.jobs.downloads.clear();
    kLog.error("failed to create a new segment");
    return false;
}

void FileDownloadManager::createSegmentJobs() {
    const DownloadPlan& plan = shared_.plan;
    kLog.trace("Segment Size for current session is %d", plan.segmentSize);
    if (shared_.output.isResumed()) {
        kLog.trace("num of jobs to be created is %d",
                   static_cast<uint32_t>(plan.bytesToDownload / plan.segmentSize));
    }
    for (uint32_t index = 0; index < plan.segmentCount(); ++index) {
        const Segment segment = plan.segment(index);
        const uint32_t onDisk = shared_.output.segmentProgress(segment);
        if (onDisk == segment.size) {
            kLog.trace("already downloaded bytes for segment %d is %d", index, onDisk);
            shared_.bytesWritten += onDisk;
            continue;
        }
        if (onDisk > 0) kLog.trace("partially downloaded bytes for segment %d is %d", index, onDisk);
        shared_.jobs.downloads.enqueueJob(std::make_unique<DownloadJob>(shared_, segment, onDisk));
    }
}

bool FileDownloadManager::startThreads() try {
    const EnginePreferences& preferences = shared_.session.preferences;
    const uint32_t count = std::min(preferences.requested.threadCount, shared_.jobs.downloads.getJobCount());
    kLog.trace("Number of downloader threads are %d", count);
    shared_.segments.initPool(shared_.plan.segmentSize, kBuffersPerThread * count);
    shared_.activity = std::deque<ThreadActivity>(count);

    writer_.emplace(shared_, shared_.jobs.writes, kWriterId).resume();
    kLog.trace("file serializer thread id is %d", kWriterId);
    shared_.intercepts.notifyIntercepts(InterceptType::INTERCEPT_STARTED);
    pool_.createThreads(shared_, count);
    if (preferences.adaptiveThreadCount) {
        while (2 * pool_.getActiveThreadCount() < count) {
            pool_.activateNextThread();
        }
    } else {
        pool_.activateAllThreads();
    }

    state_ = Running;
    kLog.trace("starting the mac thread");
    monitor_ = std::jthread([this](const std::stop_token& stop) { Monitor(*this, stop).monitorProc(); });
    return true;
} catch (const std::system_error& error) {
    if (state_ == Running) {
        kLog.error("failed to create the file download thread. Fatal Error. %d", error.code().value());
    } else {
        kLog.error("failed to create a new thread. Fatal Error. %d", error.code().value());
        writer_ ? kLog.trace("failed to init thread pool")
                : kLog.error("failed to init file serializer thread");
    }
    recordException(error);
    return false;
}

dle_status FileDownloadManager::pause() {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (!initialized_) return dle_status::NotInitialized;
    if (state_ != Running) {
        kLog.trace("DLE is not running. so, cannot pause it now");
        return dle_status::NothingToDo;
    }
    pauseThreads();
    return dle_status::Success;
}

void FileDownloadManager::pauseThreads() {
    budget_.end();
    pool_.pauseAllThreads();
    writer_->pause();
    writer_->waitUntilPaused();
    state_ = Paused;
}

dle_status FileDownloadManager::resume(const std::stop_token& cancel) {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (!initialized_) return dle_status::NotInitialized;
    DLEErrorStruct record = shared_.errors.record();
    if (state_ == RenameFailed || state_ == Failed) {
        record.resumable = false;
        shared_.errors.setRecord(record);
        return dle_status::OperationFailed;
    }
    if (state_ != Paused) {
        kLog.trace("dle is not paused. So, no need to resume");
        return dle_status::Success;
    }

    shared_.session.refresh();
    if (failIfOverrun()) return dle_status::OperationFailed;
    if (!shared_.eTag.empty()) {
        const EitherStop stop(cancel, interrupter_.token());
        HttpDownloader http;
        http.initialize(shared_.session, stop.token());
        const std::optional<std::string> eTag = fetchETAGValueFromServer(http);
        if (stop.token().stop_requested()) return dle_status::OperationFailed;
        if (!eTag) {
            shared_.errors.recordFailure(http.getErrorInfo().value());
            return dle_status::OperationFailed;
        }
        if (eTag != shared_.eTag) {
            kLog.trace(
                "The new ETAG (%s) is different from the previous ETAG value (%s). So, the current download "
                "is invalid.",
                *eTag, shared_.eTag);
            record.errorCode = DLEErrorCode::FileChanged;
            record.action = ErrorAction::ACTION_FILE_CHANGED;
            record.message = "The file has changed on the server. Please close this workflow and try again.";
            shared_.errors.setRecord(record);
            return dle_status::FileChanged;
        }
    }

    state_ = Running;
    budget_.begin();
    pool_.resumeActiveThreads();
    writer_->resume();
    shared_.monitorEvent.SetEvntIntl();
    return dle_status::Success;
}

dle_status FileDownloadManager::setPreferences(const DLEPrefStruct& preferences) {
    const std::scoped_lock lock(callMutex_, stateMutex_);
    if (!initialized_) return refuse(dle_status::NotInitialized, kNotInitialized);
    if (state_ == Running) return refuse(dle_status::RefusedWhileRunning, kIsRunning);
    shared_.session.preferences.copyPreferences(preferences);
    return dle_status::Success;
}

dle_status FileDownloadManager::stop() {
    const CallInterrupter::Interruption interruption(interrupter_);
    const std::lock_guard call(callMutex_);
    joinMonitor();
    const std::lock_guard lock(stateMutex_);
    if (!initialized_) return dle_status::NotInitialized;
    if (state_ == Idle) {
        kLog.trace("already stopped. No need to stop now");
        return dle_status::NothingToDo;
    }
    terminateDownload();
    shared_.output.cleanUpOutput();
    state_ = Idle;
    return dle_status::Success;
}

dle_status FileDownloadManager::close() {
    const CallInterrupter::Interruption interruption(interrupter_);
    const std::lock_guard call(callMutex_);
    joinMonitor();
    const std::lock_guard lock(stateMutex_);
    if (state_ == Running || state_ == Paused) {
        kLog.trace("download is not complete and hence stopping the download now");
    }
    cleanUp();
    return dle_status::Success;
}

void FileDownloadManager::joinMonitor() {
    monitor_.request_stop();
    if (monitor_.joinable()) monitor_.join();
}

void FileDownloadManager::terminateDownload() {
    pool_.clear();
    if (writer_) kLog.trace("waiting to terminate file serializer job");
    writer_.reset();
    shared_.reset();
}

void FileDownloadManager::cleanUp() {
    terminateDownload();
    shared_.output.close();
    state_ = Idle;
    initialized_ = false;
}

void FileDownloadManager::reportProgress() {
    shared_.intercepts.notifyIntercepts(InterceptType::INTERCEPT_PROGRESS,
                                        DLEProgress{shared_.bytesWritten, state_});
}

dle_status FileDownloadManager::refuse(dle_status status, const char* message) {
    shared_.errors.setRecord({DLEErrorCode::InvalidInput, 0, message});
    return status;
}

void FileDownloadManager::recordException(const std::exception& error) {
    shared_.errors.recordFailure({DownloadErrorType::ERROR_INTERNAL, 0, error.what()});
}

std::optional<std::string> FileDownloadManager::fetchETAGValueFromServer(HttpDownloader& http) {
    if (http.createAndSendRequest()) return http.getResponseHeaderValue("etag").value_or("");
    kLog.trace("fetchETAGValueFromServer: failed to create and send the new request to get the ETAG value");
    return std::nullopt;
}

}  // namespace dav
