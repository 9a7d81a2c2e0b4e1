#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <stop_token>

#include "download/pdm/engine_reference.h"

namespace kelvo::PackageDownloadManager {

class ValidatorBase;

// The package download manager's door to the download engine. It takes one file at a time through set-up and
// transfer, checks its segments, and keeps what the engine reports for the next poll.
//
// The owner serialises all operations but `waitForNews`. Those that take a stop token ask the server; a stop
// makes them fail at once.
class FileDownloader final : public IDleIntercept {
public:
    enum class State : int {
        NoHandle = 0,
        HandleCreated = 1,
        EngineInitialized = 2,
        Ready = 3,
        Downloading = 4,
        Paused = 5,
        Cancelled = 6,
        RetryableError = 7,
        FatalError = 8,
        Complete = 9,
    };

    explicit FileDownloader(const DLETimings& timings = {}) : timings_(timings) {}
    ~FileDownloader() { closeDownloader(); }

    // Names the next file. False if the engine cannot be started.
    bool initialize(const std::string& serverURL, const std::string& folder, const std::string& fileName);

    // The engine sees them at the next set-up.
    void setDownloadPreferences(const DLEPrefStruct& preferences) { preferences_ = preferences; }

    // Has the next file cut into the validator's segments and each of them checked; null checks nothing.
    // Call it after `setDownloadPreferences`. Returns the previous validator.
    const ValidatorBase* setValidator(const ValidatorBase* validator);

    // Also reaches a download that is set up already, unless it is running.
    void setProxyCredentials(const std::string& userName, const std::string& password);

    // Brings the download to `Ready`. After a failure the next call continues with the step that failed.
    bool performPreDownloadSteps(std::stop_token stop = {});

    // None of these ever overwrites the state that a notification has brought meanwhile.
    bool start();
    bool pause();
    bool resume(std::stop_token stop = {});

    // Ends the download and deletes its partial files.
    bool cancel();

    // Ends the download, keeps its partial files and returns to `NoHandle`. False if there was none.
    bool closeDownloader();

    // All of the above for one file, to its end. Any error gives up.
    bool blockingDownload(const std::string& serverURL, const std::string& folder,
                          const std::string& fileName);

    // Returns once the state or the progress has changed since the last such wait, or on a stop or time-out.
    void waitForNews(std::chrono::milliseconds timeout, std::stop_token stop = {});

    // The address of the file that `initialize` named.
    const std::string& serverURL() const { return input_.serverURL; }

    State getCurrentState() const;
    bool isDownloaderInitialized() const { return getCurrentState() >= State::Ready; }

    // The last failure, whether of a call or of the transfer.
    DLEErrorStruct getError() const;

    // The engine has given this download up. Even if the error is resumable, only a fresh set-up can go on.
    bool hasEngineEnded() const;

    // Segments that an earlier run left were taken as they are, without a check.
    bool hasInheritedSegments() const;

    // A single stream's size is not asked for: its total and its percentage stay 0.
    uint64_t getTotalSize() const { return totalSize_; }
    uint64_t getDownloadedSize() const;
    int getProgressPercentage() const;

    Result execute(InterceptType type, const Payload& payload) override;

private:
    Result checkSegment(const DLESegmentData& segment) const;
    void noteError(const DLEErrorStruct& error);
    void noteProgress(const DLEProgress& progress);

    // True for success; otherwise takes over the engine's error record.
    bool fetchErrorState(dle_status status);

    void setState(State state);

    // Changes the state only if it is one of `expected`.
    bool changeState(std::initializer_list<State> expected, State next);

    // Requires `mutex_`.
    void announce(State state);

    const DLETimings timings_;
    EngineReference engine_;
    std::unique_ptr<DAVFileDownloader> handle_;
    DLEInputStruct input_;
    DLEPrefStruct preferences_;
    uint64_t totalSize_ = 0;
    std::atomic<const ValidatorBase*> validator_ = nullptr;

    // Guards what follows, which the engine's threads write too. Never held across a call into the engine.
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool hasNews_ = false;
    State state_ = State::NoHandle;
    uint64_t downloadedSize_ = 0;
    DLEErrorStruct error_{.message = {}, .resumable = false};
    bool engineEnded_ = false;
    bool inheritedSegments_ = false;
};

}  // namespace kelvo::PackageDownloadManager
