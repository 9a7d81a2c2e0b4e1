/*
 * Supervises a download by repeating a step and a wait until the download is over or a stop is
 * requested. A step reports progress, completes the download once no segment is pending, and at
 * intervals reports status, cancels silent connections and tunes the thread count. Failures go
 * through the shared error queue, which the end of the step empties, turning them into retries,
 * timed waits, a pause or the end of the download. The state mutex is released for the wait and
 * for the server request in hasETagChanged, and retaken afterwards.
 */
#include "download/engine/download_monitor.h"

#include <algorithm>
#include <ctime>

#include "download/engine/engine_log.h"
#include "platform/addresses.h"

namespace dav {
namespace {

using namespace std::chrono_literals;
using enum InterceptType;

constexpr auto kProgressInterval = 200ms;
// This many kills in a row are tolerated; the 101st raises the error.
constexpr int kMaxDeadConnections = 100;
constexpr int kServiceUnavailable = 503;

}  // namespace

// Locks the state mutex, so the caller must not hold it, and must construct the monitor on the
// thread that runs monitorProc, because a mutex has to be unlocked by the thread that locked it.
FileDownloadManager::Monitor::Monitor(FileDownloadManager& manager, std::stop_token stop)
    : manager_(manager),
      shared_(manager.shared_),
      pool_(manager.pool_),
      stop_(std::move(stop)),
      lock_(manager.stateMutex_) {}

void FileDownloadManager::Monitor::monitorProc() try {
    // Sets the event on a stop, so that a sleeping monitor wakes at once instead of at its next
    // deadline.
    const std::stop_callback wake(stop_, [this] { shared_.monitorEvent.SetEvntIntl(); });
    while (!stop_.stop_requested()) {
        step();
        // A paused download keeps its monitor, ready for the caller to resume it; any other state
        // but Running is final here.
        if (!isRunning() && manager_.state_ != DLEDownloadState::Paused) return;
        waitForChange();
    }
} catch (const std::exception& error) {
    // The exception may have come from waitForChange or hasETagChanged while the mutex was
    // released, and the state below must be changed under it.
    if (!lock_) lock_.lock();
    manager_.terminateDownload();
    manager_.state_ = DLEDownloadState::Failed;
    manager_.recordException(error);
    announce(shared_.errors.record());
}

void FileDownloadManager::Monitor::step() {
    manager_.reportProgress();
    // Comes before the error handling, so errors still queued cannot fail a download that has all
    // its segments.
    if (isRunning() && shared_.pendingSegments == 0) return complete();
    if (isRunning()) {
        const std::optional<DownloadErrorInfo> overrun =
            manager_.budget_.overrun(shared_.bytesReceived, shared_.session.preferences.serverURL);
        if (overrun) shared_.pushError(*overrun);
    }

    if (Clock::now() >= nextStatus_) {
        // Counted from now and not from the missed deadline, so a late step is not followed by a
        // burst of reports.
        nextStatus_ = Clock::now() + shared_.session.timings.statusInterval;
        reportStatus();
        if (isRunning() && !shared_.plan.singleStream) {
            checkDeadConnections();
            adjustThreadCount();
        }
    }
    // Runs last, so that an overrun or a dead-connection error pushed earlier in this step is
    // dealt with before the wait.
    handleErrors();
}

void FileDownloadManager::Monitor::waitForChange() {
    const Clock::time_point now = Clock::now();
    // Wakes for whichever comes first. With the status due in 900 ms and a backoff ending in 50 ms
    // the wait is 50 ms; without the backoff it is the 200 ms of the progress interval.
    const Clock::time_point until =
        std::min({now + kProgressInterval, nextStatus_, backoff_ ? backoff_->end : nextStatus_});
    lock_.unlock();
    // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline; the
    // max keeps a deadline already past from giving a negative wait.
    shared_.monitorEvent.WaitforEvntIntl(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(until, now) - now).count());
    lock_.lock();
}

void FileDownloadManager::Monitor::complete() {
    // Taken before the threads are ended and the file renamed, so the logged time leaves both out.
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - startTime_;
    const EnginePreferences& preferences = shared_.session.preferences;
    reportStatus();
    manager_.terminateDownload();

    if (const std::optional<DLEErrorStruct> error = shared_.output.renameOutputFile()) {
        kLog.error("An error has occurred while renaming the temporary named downloaded file.");
        manager_.state_ = DLEDownloadState::RenameFailed;
        announce(*error);
    } else {
        // The mutex is held throughout, so whoever reads the state under it sees Complete only
        // after the handlers were notified.
        shared_.intercepts.notifyIntercepts(INTERCEPT_COMPLETE, preferences.finalPath());
        manager_.state_ = DLEDownloadState::Complete;
        kLog.info("File download complete: %s size: %llu Bytes, Time Taken:%lf milliseconds ",
                  platform::printableAddress(preferences.serverURL), shared_.bytesWritten.load(),
                  elapsed.count());
    }
    // The loop ends after this step, so the final state has to be reported here.
    manager_.reportProgress();
}

void FileDownloadManager::Monitor::handleErrors() {
    // After a pause it is the caller who wakes the threads.
    if (!isRunning()) backoff_.reset();
    if (backoff_ && Clock::now() >= backoff_->end) {
        kLog.info("some intermittent error. Retrying now (after wait). Error code is %d and error type is %d",
                  backoff_->cause.extendedErrorCode, backoff_->cause.errorCode);
        backoff_.reset();
        pool_.resumeActiveThreads();
    }

    while (isRunning()) {
        const std::optional<ErrorQueue::Verdict> verdict = shared_.errors.processNextError();
        if (!verdict) return;
        const DLEErrorStruct& error = verdict->error;

        switch (error.action) {
        case ErrorAction::ACTION_RETRY:
            kLog.info("some intermittent error. Retrying now. Error code is %d and error type is %d",
                      error.extendedErrorCode, error.errorCode);
            break;
        case ErrorAction::ACTION_WAIT_AND_RETRY:
            // Scaled by the session's timings: a wait of 30 with a backoffSecond of 10 ms lasts
            // 300 ms. A newer error replaces a wait already running, even if that one would have
            // ended later.
            backoff_ = {Clock::now() + error.retryWaitSeconds * shared_.session.timings.backoffSecond, error};
            break;
        case ErrorAction::ACTION_PAUSE:
            manager_.pauseThreads();
            // Drops what is queued of the same type, which could otherwise pause the download
            // again as soon as it is resumed.
            shared_.errors.eraseErrors(verdict->type);
            announce(error);
            break;
        default:
            fail(error, verdict->type);
        }
    }
}

// Takes the error by value because it is rewritten when the file turns out to have changed on the
// server.
void FileDownloadManager::Monitor::fail(DLEErrorStruct error, DownloadErrorType cause) {
    manager_.terminateDownload();
    shared_.output.close();
    manager_.state_ = DLEDownloadState::Failed;
    // Recorded already here, since hasETagChanged releases the mutex: whoever looks in the
    // meantime finds the Failed state together with its error.
    shared_.errors.setRecord(error);

    // A download that has run out of time says nothing of the file, and asks the server no more.
    if (!shared_.plan.singleStreamByRequest && cause != DownloadErrorType::ERROR_TOO_SLOW &&
        hasETagChanged()) {
        // The partial bytes belong to the former content, and resuming from them would mix two
        // versions in one file.
        shared_.output.cleanUpOutput();
        error.errorCode = DLEErrorCode::FileChanged;
        error.message = "Bits have changed on the server. All files should be downloaded again now";
        error.resumable = false;
        error.action = ErrorAction::ACTION_FILE_CHANGED;
    }
    kLog.trace("Fatal error has occurred. Error code is %d and error type is %d", error.extendedErrorCode,
               error.errorCode);
    announce(error);
}

// A failed request counts as a change, but not one that the caller cut short: `close` keeps the files.
bool FileDownloadManager::Monitor::hasETagChanged() {
    HttpDownloader http;
    http.initialize(shared_.session, stop_);
    // The request may take long, and callers must be able to take the mutex meanwhile.
    lock_.unlock();
    const std::optional<std::string> eTag = fetchETAGValueFromServer(http);
    lock_.lock();
    // The stop is tested after the request has returned, so one that arrived during it is noticed.
    return eTag != shared_.eTag && !stop_.stop_requested();
}

void FileDownloadManager::Monitor::announce(const DLEErrorStruct& error) {
    // Set before the handlers are notified, so that the record already matches what they hear.
    shared_.errors.setRecord(error);
    shared_.intercepts.notifyIntercepts(INTERCEPT_ERROR, error);
}

// Kills the jobs of active threads that have been silent too long. Kills count as one series,
// across threads and checks, until a live connection with data ends it; a series that grows too
// long or lasts too long becomes an error.
void FileDownloadManager::Monitor::checkDeadConnections() {
    for (uint32_t thread = 0; thread < pool_.getThreadCount(); ++thread) {
        const ThreadActivity& activity = shared_.activity[thread];
        if (!activity.active) continue;

        const Clock::duration idle = Clock::now() - activity.lastSignOfLife.load();
        if (idle < shared_.session.timings.silenceLimit) {
            // A thread that is active but has no data yet does not prove that the server still
            // delivers, so it leaves the series as it is.
            if (activity.hasData) {
                deadConnections_ = 0;
                firstDeadConnection_.reset();
            }
            continue;
        }
        kLog.info(
            "Canceling the job for thread %d. The thread seems to be hanged since no activity for the last "
            "%ld seconds. time reported is %ld",
            thread, idle / 1s, activity.hasData ? time(nullptr) - idle / 1s : 0);
        pool_.killJobOfThread(thread);
        if (!firstDeadConnection_) firstDeadConnection_ = Clock::now();
        const Clock::duration dying = Clock::now() - *firstDeadConnection_;
        if (++deadConnections_ <= kMaxDeadConnections &&
            dying < shared_.session.timings.deadConnectionsLimit) {
            continue;
        }

        kLog.info("dead connections count reached maximum limit of %d, or they went on for %ld seconds",
                  kMaxDeadConnections, static_cast<long>(dying / 1s));
        shared_.pushError({DownloadErrorType::ERROR_DEAD_CONNECTIONS, kServiceUnavailable,
                           "Dead connections maximum limit reached. Either the server is not responding or "
                           "the network bandwidth is too low. Try after some time."});
        // Starts a new series, so the remaining threads of this loop do not push the same error
        // again at once.
        deadConnections_ = 0;
        firstDeadConnection_.reset();
    }
}

void FileDownloadManager::Monitor::reportStatus() {
    shared_.intercepts.notifyIntercepts(
        INTERCEPT_QUEUE_STATUS,
        DLEQueueStatus{shared_.jobs.writes.getJobCount(), pool_.getActiveThreadCount(),
                       shared_.jobs.downloads.getJobCount()});
    for (uint32_t thread = 0; thread < pool_.getThreadCount(); ++thread) {
        shared_.intercepts.notifyIntercepts(INTERCEPT_THREAD_STATUS,
                                            DLEThreadStatus{thread, pool_.stateOfThread(thread),
                                                            shared_.activity[thread].bytesHandedToWriter});
    }
}

void FileDownloadManager::Monitor::adjustThreadCount() {
    using Answer = ThreadCountController::Answer;
    controller_.sample(std::chrono::round<std::chrono::seconds>(Clock::now() - startTime_),
                       shared_.bytesReceived);
    shared_.intercepts.notifyIntercepts(INTERCEPT_CONTROLLER_STATUS, controller_.report());

    // More threads take longer to show the effect of a change.
    const uint32_t active = pool_.getActiveThreadCount();
    // With 8 active threads the bound is 8 / 4 + 4 = 6, so six samples pass and the seventh may
    // decide. Sampling and its report go on even when the preference turns adaptation off.
    if (++samplesSinceDecision_ <= active / 4 + 4 || !shared_.session.preferences.adaptiveThreadCount) return;
    const std::optional<Answer> answer = controller_.step(shared_.jobs.writes.getJobCount());
    if (!answer) return;

    // Any answer restarts the count, Hold included; without an answer the controller is asked
    // again at the next sample.
    samplesSinceDecision_ = 0;
    if (answer == Answer::Damp && active > 1) {
        kLog.info("decrementing the thread count. now the active thread count is %d", active - 1);
        pool_.deactivateLastThread();
    } else if (answer == Answer::Excite && active < pool_.getThreadCount()) {
        kLog.info("incrementing the thread. now the active thread count is %d", active + 1);
        pool_.activateNextThread();
    } else if (answer != Answer::Hold) {
        // The answer could not be carried out: Damp with one thread left, or Excite with all
        // threads active.
        controller_.setState(ThreadCountController::State::NOP);
    }
}

}  // namespace dav
