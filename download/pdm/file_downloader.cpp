#include "download/pdm/file_downloader.h"

#include <algorithm>

#include "download/pdm/pdm_log.h"
#include "download/pdm/validator.h"
#include "platform/addresses.h"

namespace kelvo::PackageDownloadManager {
namespace {

using State = FileDownloader::State;

constexpr PDMLog kLog("PDMWorkflowManager");
constexpr std::chrono::milliseconds kBlockingPollInterval{100};

State stateAfter(const DLEErrorStruct& error) {
    return error.resumable ? State::RetryableError : State::FatalError;
}

}  // namespace

bool FileDownloader::initialize(const std::string& serverURL, const std::string& folder,
                                const std::string& fileName) {
    input_.serverURL = serverURL;
    input_.targetDirectory = folder;
    input_.targetFileName = fileName;
    return engine_.acquire();
}

const ValidatorBase* FileDownloader::setValidator(const ValidatorBase* validator) {
    if (validator) preferences_.segmentSize = validator->getSegmentSize();
    return validator_.exchange(validator);
}

void FileDownloader::setProxyCredentials(const std::string& userName, const std::string& password) {
    preferences_.proxyUserName = userName;
    preferences_.proxyPassword = password;
    if (handle_) handle_->setPreferences(preferences_);
}

bool FileDownloader::performPreDownloadSteps(std::stop_token stop) {
    if (isDownloaderInitialized()) return true;

    if (getCurrentState() == State::NoHandle) {
        if (!fetchErrorState(engine_.createFileDownloader(handle_, timings_))) return false;
        for (const InterceptType type :
             {InterceptType::INTERCEPT_PROGRESS, InterceptType::INTERCEPT_SEGMENT_CHECK,
              InterceptType::INTERCEPT_ERROR}) {
            handle_->addIntercept(type, this);
        }
        setState(State::HandleCreated);
    }
    if (getCurrentState() == State::HandleCreated) {
        input_.resumeAllowed = true;
        input_.preferences = preferences_;
        const ValidatorBase* validator = validator_;
        input_.expectedFileSize = validator ? validator->getFileSize() : 0;
        if (!fetchErrorState(handle_->init(input_))) return false;
        setState(State::EngineInitialized);
    }
    if (!preferences_.singleStream) {
        bool rangeSupported = false;
        if (!fetchErrorState(handle_->getRemoteFileSize(totalSize_, rangeSupported, stop))) return false;
    }
    setState(State::Ready);
    return true;
}

// A notification can arrive before the engine's call returns, so `start`, `pause` and `resume` store their
// state first and take it back on failure.
bool FileDownloader::start() {
    if (!changeState({State::Ready}, State::Downloading)) return false;
    if (fetchErrorState(handle_->start())) return true;
    changeState({State::Downloading}, State::Ready);
    return false;
}

bool FileDownloader::pause() {
    if (!isDownloaderInitialized()) {
        kLog.info("FileDownload is not initialized. So, cannot pause it");
        return false;
    }
    if (changeState({State::Downloading}, State::Paused)) {
        if (fetchErrorState(handle_->pause())) {
            kLog.info("Download Paused");
            return true;
        }
        changeState({State::Paused}, State::Downloading);
    }
    kLog.info("Could not pause the download");
    return false;
}

bool FileDownloader::resume(std::stop_token stop) {
    if (!isDownloaderInitialized()) {
        kLog.info("Download could not be resumed isInitialize=false");
        return false;
    }
    if (changeState({State::Paused, State::RetryableError}, State::Downloading)) {
        if (fetchErrorState(handle_->resume(stop))) {
            kLog.trace("Download Resumed");
            return true;
        }
        changeState({State::Downloading}, stateAfter(getError()));
    }
    kLog.warn("Download could not be resumed");
    return false;
}

bool FileDownloader::cancel() {
    if (!isDownloaderInitialized() || !fetchErrorState(handle_->stop())) return false;
    setState(State::Cancelled);
    return true;
}

bool FileDownloader::closeDownloader() {
    if (!handle_) return false;
    closeFileDownloader(handle_);
    totalSize_ = 0;

    const std::lock_guard lock(mutex_);
    downloadedSize_ = 0;
    engineEnded_ = false;
    inheritedSegments_ = false;
    announce(State::NoHandle);
    return true;
}

bool FileDownloader::blockingDownload(const std::string& serverURL, const std::string& folder,
                                      const std::string& fileName) {
    if (!initialize(serverURL, folder, fileName) || !performPreDownloadSteps() || !start()) return false;
    while (getCurrentState() == State::Downloading) {
        waitForNews(kBlockingPollInterval);
    }
    switch (getCurrentState()) {
    case State::Complete:
        return true;
    case State::FatalError:
        kLog.error("Fatal Error in downloading the file from %s.", platform::printableAddress(serverURL));
        return false;
    default:
        cancel();
        return false;
    }
}

void FileDownloader::waitForNews(std::chrono::milliseconds timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::move(stop), timeout, [this] { return hasNews_; });
    hasNews_ = false;
}

State FileDownloader::getCurrentState() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

DLEErrorStruct FileDownloader::getError() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

bool FileDownloader::hasEngineEnded() const {
    const std::lock_guard lock(mutex_);
    return engineEnded_;
}

bool FileDownloader::hasInheritedSegments() const {
    const std::lock_guard lock(mutex_);
    return inheritedSegments_;
}

uint64_t FileDownloader::getDownloadedSize() const {
    const std::lock_guard lock(mutex_);
    return downloadedSize_;
}

int FileDownloader::getProgressPercentage() const {
    if (totalSize_ == 0) return 0;
    return static_cast<int>(std::min(getDownloadedSize(), totalSize_) * 100 / totalSize_);
}

IDleIntercept::Result FileDownloader::execute(InterceptType type, const Payload& payload) {
    if (std::holds_alternative<std::monostate>(payload)) return Result::InvalidPayload;

    if (type == InterceptType::INTERCEPT_SEGMENT_CHECK) {
        const auto* segment = std::get_if<DLESegmentData>(&payload);
        return segment && !segment->bytes.empty() ? checkSegment(*segment) : Result::InvalidPayload;
    }
    if (type == InterceptType::INTERCEPT_ERROR) noteError(std::get<DLEErrorStruct>(payload));
    if (type == InterceptType::INTERCEPT_PROGRESS) noteProgress(std::get<DLEProgress>(payload));
    return Result::Accepted;
}

// Takes no lock: all download threads hash at once.
IDleIntercept::Result FileDownloader::checkSegment(const DLESegmentData& segment) const {
    const ValidatorBase* validator = validator_;
    if (!validator || validator->isSegmentValid(segment.bytes, segment.index)) return Result::Accepted;
    kLog.error("Segment %d of size %d is Invalid", segment.index + 1, static_cast<int>(segment.bytes.size()));
    return Result::Rejected;
}

void FileDownloader::noteError(const DLEErrorStruct& error) {
    if (error.resumable) {
        kLog.warn(
            "A user retryable error has occured while downloading the file. errotType = %d extendedErrorCode "
            "= %d",
            error.errorCode, error.extendedErrorCode);
    } else {
        kLog.error("Fatal error has occured. errotType = %d extendedErrorCode = %d", error.errorCode,
                   error.extendedErrorCode);
    }
    const std::lock_guard lock(mutex_);
    error_ = error;
    engineEnded_ |= error.action == ErrorAction::ACTION_FATAL;
    announce(stateAfter(error));
}

void FileDownloader::noteProgress(const DLEProgress& progress) {
    const std::lock_guard lock(mutex_);
    downloadedSize_ = progress.bytesWritten;
    inheritedSegments_ |= progress.state == DLEDownloadState::Idle && progress.bytesWritten > 0;
    engineEnded_ |=
        progress.state == DLEDownloadState::RenameFailed || progress.state == DLEDownloadState::Failed;
    announce(progress.state == DLEDownloadState::Complete ? State::Complete : state_);
}

bool FileDownloader::fetchErrorState(dle_status status) {
    if (status == dle_status::Success) return true;
    if (!handle_) return false;

    DLEErrorStruct error;
    handle_->fetchErrorState(error);
    const std::lock_guard lock(mutex_);
    // A notification that came meanwhile has brought a newer record.
    if (state_ != State::RetryableError && state_ != State::FatalError) error_ = std::move(error);
    return false;
}

void FileDownloader::setState(State state) {
    const std::lock_guard lock(mutex_);
    announce(state);
}

bool FileDownloader::changeState(std::initializer_list<State> expected, State next) {
    const std::lock_guard lock(mutex_);
    if (std::ranges::find(expected, state_) == expected.end()) return false;
    announce(next);
    return true;
}

void FileDownloader::announce(State state) {
    state_ = state;
    hasNews_ = true;
    changed_.notify_all();
}

}  // namespace kelvo::PackageDownloadManager
