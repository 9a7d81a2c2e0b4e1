/*
 * Runs queued tasks one after another on a single thread, until it is cancelled or a task fails.
 * `state_`, the queue and the host's ability to answer are guarded by `mutex_`, and changes to
 * them are signalled through `changed_`, on which only the manager's own thread waits. That thread
 * sleeps either in `nextTask`, for work, or in `waitForAction`, for the host. `threadMutex_`
 * guards starting and joining, and is always taken before `mutex_`.
 */
#include "engine/tasks/task_manager.h"

#include <system_error>
#include <utility>

#include "engine/core/exceptions.h"
#include "engine/model/package.h"
#include "engine/progress/progress_manager.h"
#include "engine/tasks/running_task.h"
#include "util/log/host_log.h"

namespace NB {
namespace {

constexpr HostLog kLog("TaskManager");

// The final record of a workflow whose wait for the host was ended by `cause`.
std::string unansweredWait(const std::string& cause, const ProgressPacket& wait) {
    const std::string package = wait.package ? wait.package->getPackageString() : "";
    return failure(
               kLog, ixel::Log_Level::Warn, NBTAV_ERROR_CANCELLED,
               "Cancelled by %s while package %s waited for the host to retry or cancel after status %d: %s",
               cause, package, static_cast<int>(wait.status), wait.message)
        .reason();
}

}  // namespace

void TaskManager::initialize() {
    // Joined before the reset, so that no running task sees the queue or state change under it. It
    // also has to come before the lock, which the ending thread still needs.
    stopManagerThread();
    const std::lock_guard lock(mutex_);
    queue_.clear();
    state_ = ExecutionState::Idle;
    hostCanAnswer_ = true;
    unansweredCause_.clear();
}

void TaskManager::startManagerThread() {
    const std::lock_guard threadLock(threadMutex_);
    const std::lock_guard lock(mutex_);
    state_ = ExecutionState::Running;
    if (thread_.joinable()) {
        // A thread that has ended stays ended; one that waits for a task takes the next.
        changed_.notify_one();
        return;
    }

    // A stop request cannot be withdrawn, so without a fresh source a restarted thread would find
    // itself cancelled from the beginning.
    cancelSource_ = {};
    try {
        // The new thread's first `nextTask` blocks until `mutex_` is released here.
        thread_ = std::thread(&TaskManager::processQueue, this, cancelSource_.get_token());
    } catch (const std::system_error& error) {
        throw failure(kLog, NBTAV_ERROR_THREAD, "Unable to start the thread of a task manager: %s",
                      error.what());
    }
}

// Does not wait for the thread, so the thread itself may call it, as `waitForAction` does. The
// state ends a wait, while the stop token reaches work in progress.
void TaskManager::cancel() {
    const std::lock_guard lock(mutex_);
    state_ = ExecutionState::Cancelled;
    cancelSource_.request_stop();
    changed_.notify_one();
}

void TaskManager::stopManagerThread() {
    const std::lock_guard threadLock(threadMutex_);
    cancel();
    // `mutex_` is free again by now; holding it while joining would deadlock with a thread that
    // needs it to finish.
    if (thread_.joinable()) thread_.join();
}

void TaskManager::resumeManager() {
    const std::lock_guard lock(mutex_);
    // Keeps a late retry from bringing a cancelled manager back to life.
    if (state_ != ExecutionState::WaitingForAction) return;
    state_ = ExecutionState::Running;
    changed_.notify_one();
}

void TaskManager::cancelInsteadOfWaiting(const std::string& cause) {
    const std::lock_guard lock(mutex_);
    hostCanAnswer_ = false;
    unansweredCause_ = cause;
    // The state is left alone, which is how a woken `waitForAction` tells this from a retry or a
    // cancel.
    changed_.notify_one();
}

void TaskManager::addTask(const Task& task) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(task);
    changed_.notify_one();
}

void TaskManager::processQueue(std::stop_token cancelled) {
    while (const std::optional<Task> task = nextTask()) {
        RunningTask running(*task, *this, cancelled);
        // Tasks still queued stay there until `initialize`.
        if (!run(running)) return;
    }
}

std::optional<Task> TaskManager::nextTask() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != ExecutionState::Running || !queue_.empty(); });
    // Checked before the queue is touched, so a cancel wins over tasks that are still waiting.
    if (state_ != ExecutionState::Running) return std::nullopt;

    const Task task = queue_.front();
    queue_.pop_front();
    return task;
}

// False when the thread is to end.
bool TaskManager::run(RunningTask& task) {
    try {
        // Both texts are copied up front, because the package must be left alone once its
        // completion has been reported, and the last log line comes after that.
        const std::string action = NBTAVUtilGetActionNameFromActionType(task.action());
        const std::string package = task.package().getPackageString();
        kLog.info("Starting '%s' task for Package %s ", action, package);
        // Shows the task as running before it has done any work.
        task.reportProgress(0);
        execute(task);
        kLog.info("Completed '%s' task for Package %s, Time taken '%ld' sec ", action, package,
                  task.elapsed().count());
        return true;
    } catch (const RException&) {
        // RException asks for another attempt. The task goes to the front, ahead of the other
        // packages, and gets a new RunningTask with its clock and byte count at zero.
        const std::lock_guard lock(mutex_);
        queue_.push_front(task.task());
        return true;
    } catch (const EException&) {
        // Thrown on a cancel or after a failure already reported, so only the clean-up is left to
        // do.
        task.package().removeWorkFolders();
    } catch (const CException& error) {
        kLog.fatal("Unhandled fatal error (Code : %d) occurred.", error.code());
        task.reportFailure(error.code(), error.reason());
    } catch (const std::exception& error) {
        const CException failed = unexpectedFailure(kLog, error.what());
        task.reportFailure(failed.code(), failed.reason());
    } catch (...) {
        const CException failed = unexpectedFailure(kLog, "an exception of unknown type");
        task.reportFailure(failed.code(), failed.reason());
    }
    return false;
}

void TaskManager::waitForAction(ProgressManager& progress, ProgressPacket error) {
    std::unique_lock lock(mutex_);
    // After a cancel there is nobody to ask, so the error is not reported at all.
    if (state_ == ExecutionState::Cancelled) return;

    // The state changes first, because the host may answer the moment that it hears of the error.
    state_ = ExecutionState::WaitingForAction;
    // Released before sending, since the host's answer arrives through `resumeManager` or
    // `cancel`, which need the lock.
    lock.unlock();
    progress.sendProgress(error);

    lock.lock();
    // An answer that came in before this point is not missed: the condition is tested before
    // sleeping.
    changed_.wait(lock, [this] { return state_ != ExecutionState::WaitingForAction || !hostCanAnswer_; });
    // Still waiting means that no answer came and the wait was called off. If a retry got in
    // first, the task simply goes on.
    const bool unanswered = state_ == ExecutionState::WaitingForAction;
    const std::string cause = unansweredCause_;
    lock.unlock();

    if (unanswered) {
        // Cancelled first, so that the task finds the stop request as soon as this returns. The
        // packet is posted only if the workflow has no outcome yet.
        cancel();
        progress.cancelUnlessSettled(unansweredWait(cause, error));
    }
}

}  // namespace NB
