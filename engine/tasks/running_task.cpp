/*
 * Translates what a task's work has to say into packets for the progress manager. It counts the
 * bytes reported so far and the time since the attempt began, from which it derives the rate.
 * Cancels and failures leave the work as an EException, which `TaskManager::run` catches to end
 * the thread.
 */
#include "engine/tasks/running_task.h"

#include <algorithm>
#include <utility>

#include "engine/core/exceptions.h"
#include "engine/model/package.h"
#include "engine/model/product.h"
#include "engine/progress/progress_manager.h"
#include "engine/tasks/task_manager.h"

namespace NB {
namespace {

constexpr float kBytesPerKiB = 1024;

}  // namespace

RunningTask::RunningTask(const Task& task, TaskManager& manager, std::stop_token cancelled)
    : task_(task), manager_(manager), cancelled_(std::move(cancelled)) {}

std::chrono::seconds RunningTask::elapsed() const {
    // Whole seconds, rounded down, so it is 0 throughout the first second.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now() - startTime_);
}

void RunningTask::stopIfCancelled() const {
    if (isCancelled()) throw EException();
}

void RunningTask::reportProgress(uint64_t bytes) {
    reportBytes(NBProgressType::TaskRunning, bytes);
}

void RunningTask::reportComplete(uint64_t totalBytes) {
    // Reports only what is still missing: with 100 in total and 30 reported, 70. If more than the
    // total was reported, the `min` makes it 0 instead of letting the unsigned difference wrap.
    reportBytes(NBProgressType::TaskComplete, totalBytes - std::min(totalBytes, bytesDone_));
}

void RunningTask::reportFailure(nbtavStatus status, std::string message) {
    package().removeWorkFolders();
    // Before the host hears of the failure, which ends the workflow for it.
    package().parent().owner().removeUnusedInstallDirectory();
    task_.progress->sendProgress(packet(NBProgressType::TaskFatalError, status, std::move(message)));
}

void RunningTask::fail(nbtavStatus status, std::string message) {
    // The failure is reported here, and EException makes `TaskManager::run` clean up without
    // reporting it again.
    reportFailure(status, std::move(message));
    throw EException();
}

void RunningTask::waitForAction(nbtavStatus status, std::string message) {
    // The manager sends the packet itself, because its state has to change first. It returns after
    // a retry and after a cancel alike, so check for a cancel afterwards.
    manager_.waitForAction(*task_.progress,
                           packet(NBProgressType::TaskResumableError, status, std::move(message)));
}

ProgressPacket RunningTask::packet(NBProgressType kind, nbtavStatus status, std::string message) const {
    // Names the package that the task was planned for, which differs from `package()` when an old
    // package is being replaced.
    return {.package = task_.plannedFor,
            .action = action(),
            .kind = kind,
            .status = status,
            .message = std::move(message)};
}

void RunningTask::reportBytes(NBProgressType kind, uint64_t bytes) {
    bytesDone_ += bytes;
    ProgressPacket report = packet(kind);
    report.bytes = bytes;
    // No rate is given in the first second, which also avoids dividing by zero. Later it is the
    // average since the start: 10240 bytes in 5 seconds give 2 KiB per second.
    if (const auto seconds = elapsed().count(); seconds > 0) {
        report.rate = static_cast<float>(bytesDone_) / kBytesPerKiB / static_cast<float>(seconds);
    }
    task_.progress->sendProgress(std::move(report));
}

}  // namespace NB
