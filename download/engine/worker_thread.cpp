#include "download/engine/worker_thread.h"

#include "download/engine/engine_log.h"

namespace dav {

using enum DLEThreadState;

WorkerThread::WorkerThread(DownloadGlobalData& shared, JobQueue& queue, uint32_t index)
    : shared_(shared), queue_(queue), index_(index), thread_(&WorkerThread::ThreadProc, this) {}

WorkerThread::~WorkerThread() {
    stop();
    kLog.trace("trying to close the thread handle (%d)", index_);
    thread_.join();
}

void WorkerThread::resume() {
    kLog.trace("running the thread (%d)", index_);
    const std::lock_guard lock(mutex_);
    if (state_ != Paused && state_ != PauseRequested) return;
    state_ = Running;
    stateChanged_.notify_all();
}

void WorkerThread::pause() {
    kLog.trace("pausing the thread (%d)", index_);
    const std::lock_guard lock(mutex_);
    if (state_ != Running) return;
    state_ = PauseRequested;
    interrupt_.request_stop();
}

void WorkerThread::stop() {
    const std::lock_guard lock(mutex_);
    if (state_ == Stopped) return;
    state_ = StopRequested;
    interrupt_.request_stop();
    stateChanged_.notify_all();
}

void WorkerThread::killCurrentJob() {
    kLog.trace("forcing to terminate the download job (%d)", index_);
    const std::lock_guard lock(mutex_);
    interrupt_.request_stop();
}

void WorkerThread::waitUntilPaused() {
    std::unique_lock lock(mutex_);
    stateChanged_.wait(lock, [&] { return state_ != PauseRequested; });
}

void WorkerThread::ThreadProc() {
    HttpDownloader http;
    while (const std::optional<std::stop_token> interrupt = awaitTurn()) {
        try {
            if (auto job = queue_.popNextJob(*interrupt)) {
                run(std::move(job), {index_, state_, *interrupt, http});
            }
        } catch (const std::exception& error) {
            // The job is lost, so the download cannot finish.
            shared_.pushError({DownloadErrorType::ERROR_INTERNAL, 0, error.what()});
        }
    }
}

// Sleeps through pauses. Answers what interrupts the next job, or nothing when the thread is to end.
std::optional<std::stop_token> WorkerThread::awaitTurn() {
    std::unique_lock lock(mutex_);
    while (state_ != Running) {
        state_ = state_ == StopRequested ? Stopped : Paused;
        stateChanged_.notify_all();
        if (state_ == Stopped) return std::nullopt;
        stateChanged_.wait(lock);
    }
    if (interrupt_.stop_requested()) interrupt_ = {};
    return interrupt_.get_token();
}

void WorkerThread::run(std::unique_ptr<BaseJob> job, const JobContext& context) {
    const JobOutcome outcome = job->execute(context);
    if (outcome.next == JobOutcome::Next::PutBackAndPause) pause();
    if (outcome.next != JobOutcome::Next::Discard) queue_.enqueueJobAtFront(std::move(job));
    if (outcome.error) shared_.pushError(*outcome.error);
}

}  // namespace dav
