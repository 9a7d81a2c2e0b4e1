#include "engine/progress/progress_manager.h"

#include <system_error>
#include <utility>

#include "engine/core/exceptions.h"
#include "engine/tasks/package_processor.h"
#include "util/log/host_log.h"

namespace NB {
namespace {

constexpr HostLog kLog("ProgressManager");

constexpr float kLeastReportedStep = 1;

thread_local bool onProgressThread = false;

// The state that a packet brings about; none for a kind that does not exist.
std::optional<WorkflowState> stateAfter(NBProgressType kind) {
    switch (kind) {
    case NBProgressType::TaskComplete:
    case NBProgressType::TaskRunning:
    case NBProgressType::DescriptionDownloaded:
    case NBProgressType::WorkflowRunning:
        return WorkflowState::Running;
    case NBProgressType::TaskResumableError:
    case NBProgressType::WorkflowResumableError:
        return WorkflowState::Waiting;
    case NBProgressType::TaskFatalError:
    case NBProgressType::WorkflowFatalError:
        return WorkflowState::Failed;
    case NBProgressType::CancelStarted:
        return WorkflowState::Cancelled;
    case NBProgressType::WorkflowComplete:
        return WorkflowState::Complete;
    }
    return std::nullopt;
}

bool isOutcome(WorkflowState state) {
    return state == WorkflowState::Complete || state == WorkflowState::Cancelled ||
           state == WorkflowState::Failed;
}

}  // namespace

ProgressManager::ProgressManager(std::string sessionId, PackageProcessor& processor,
                                 Clock::duration reportInterval)
    : sessionId_(std::move(sessionId)), processor_(processor), reportInterval_(reportInterval) {}

ProgressManager::~ProgressManager() {
    stopManagerThread();
}

void ProgressManager::initialize() {
    stopManagerThread();
    const std::lock_guard lock(mutex_);
    workflow_ = {};
}

void ProgressManager::setProgressCallBack(nbtavProgressCallback callback) {
    const std::lock_guard lock(mutex_);
    callback_ = callback;
}

void ProgressManager::startManagerThread() {
    if (thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        workflow_.stopRequested = false;
    }
    try {
        thread_ = std::thread(&ProgressManager::processQueue, this);
    } catch (const std::system_error& error) {
        throw failure(kLog, NBTAV_ERROR_THREAD, "Error in strarting manager threads: %s", error.what());
    }
}

void ProgressManager::stopManagerThread() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        workflow_.stopRequested = true;
        packetPosted_.notify_one();
    }
    try {
        thread_.join();
    } catch (const std::system_error&) {
        kLog.error("Error in stoping manager threads");
        thread_.detach();
    }
}

bool ProgressManager::isProgressThread() {
    return onProgressThread;
}

void ProgressManager::addTaskToTrack(const NBTAVPackage& package, NBActionType action) {
    const std::lock_guard lock(mutex_);
    workflow_.tally.track(package, action);
}

void ProgressManager::setTaskContributionPercentage(NBWorkflowType type, bool esdMode) {
    const std::lock_guard lock(mutex_);
    workflow_.tally.setWeights(type, esdMode);
}

void ProgressManager::sendProgress(ProgressPacket packet) {
    const NBTAVPackage* advanced = packet.kind == NBProgressType::TaskComplete ? packet.package : nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (!post(std::move(packet))) return;
    }
    processor_.processPackage(advanced);
}

bool ProgressManager::cancelUnlessSettled(std::string reason) {
    const std::lock_guard lock(mutex_);
    const int tasks = workflow_.tally.trackedTasks();
    if (workflow_.postedOutcome || (tasks > 0 && workflow_.completionsPosted == tasks)) return false;
    return post({.kind = NBProgressType::CancelStarted,
                 .status = NBTAV_ERROR_CANCELLED,
                 .message = std::move(reason)});
}

WorkflowState ProgressManager::overallState() const {
    const std::lock_guard lock(mutex_);
    return workflow_.state;
}

WorkflowState ProgressManager::waitForOutcome() const {
    std::unique_lock lock(mutex_);
    outcomeReached_.wait(lock, [this] { return isOutcome(workflow_.state); });
    return workflow_.state;
}

bool ProgressManager::post(ProgressPacket packet) {
    const std::optional<WorkflowState> state = stateAfter(packet.kind);
    if (!state) return false;

    if (workflow_.postedOutcome) return false;

    if (isOutcome(*state)) workflow_.postedOutcome = state;
    if (packet.kind == NBProgressType::TaskComplete) ++workflow_.completionsPosted;

    // Noted here, because the queue's order does not tell whether a task reported before or after its wait.
    if (state == WorkflowState::Waiting) {
        workflow_.waitingPackages.insert(packet.package);
    } else {
        workflow_.waitingPackages.erase(packet.package);
    }

    if (state == WorkflowState::Running || state == WorkflowState::Complete) {
        workflow_.queue.push_back(std::move(packet));
    } else {
        workflow_.queue.push_front(std::move(packet));
    }
    packetPosted_.notify_one();
    return true;
}

void ProgressManager::processQueue() {
    onProgressThread = true;
    while (const std::optional<ProgressPacket> packet = nextPacket()) {
        if (!deliver(*packet)) return;
    }
}

std::optional<ProgressPacket> ProgressManager::nextPacket() {
    std::unique_lock lock(mutex_);
    if (workflow_.ended) return std::nullopt;

    packetPosted_.wait(lock, [this] { return !workflow_.queue.empty() || workflow_.stopRequested; });
    if (workflow_.queue.empty()) return std::nullopt;

    ProgressPacket packet = std::move(workflow_.queue.front());
    workflow_.queue.pop_front();
    return packet;
}

// False when the thread cannot go on.
bool ProgressManager::deliver(const ProgressPacket& packet) {
    try {
        std::unique_lock lock(mutex_);
        const bool isNews = handle(packet);
        if (isOutcome(workflow_.state)) outcomeReached_.notify_all();
        if (isNews) {
            invokeClientCallBack(lock);
        } else if (workflow_.state == WorkflowState::Complete) {
            const int tasks = workflow_.tally.completedTasks();
            lock.unlock();
            kLog.debug("All %d tasks completed.", tasks);
        }
    } catch (const CException& error) {
        kLog.fatal("Fatal error (Code : %d) occurred.", error.code());
        reportOwnFailure(error.code(), error.reason());
    } catch (const std::exception& error) {
        const CException failed = unexpectedFailure(kLog, error.what());
        reportOwnFailure(failed.code(), failed.reason());
    } catch (...) {
        const CException failed = unexpectedFailure(kLog, "an exception of unknown type");
        reportOwnFailure(failed.code(), failed.reason());
        return false;
    }
    return true;
}

void ProgressManager::reportOwnFailure(nbtavStatus status, const std::string& reason) noexcept {
    std::unique_lock lock(mutex_);
    workflow_.postedOutcome = workflow_.state = WorkflowState::Failed;
    workflow_.status = status;
    try {
        workflow_.message = reason;
    } catch (...) {
        workflow_.message.clear();
    }
    outcomeReached_.notify_all();
    try {
        invokeClientCallBack(lock);
    } catch (...) {
        // There is nobody left to tell.
    }
}

void ProgressManager::invokeClientCallBack(std::unique_lock<std::mutex>& lock) {
    ProgressReport report;
    workflow_.tally.describe(report);
    report.info.sessionId = sessionId_.c_str();
    report.info.state = static_cast<int>(workflow_.state);
    report.info.status = workflow_.status;
    report.info.elapsedSeconds = std::chrono::duration<float>(Clock::now() - workflow_.startTime).count();
    report.message = std::exchange(workflow_.message, {});
    const nbtavProgressCallback callback = callback_;

    lock.unlock();
    if (callback) callback(report.link());
}

bool ProgressManager::handle(const ProgressPacket& packet) {
    // Packets that were queued before the failure overtook them.
    if (workflow_.state == WorkflowState::Failed) return false;

    workflow_.tally.apply(packet);
    const WorkflowState state = stateAfter(packet.kind).value();
    if (state == WorkflowState::Running && !workflow_.waitingPackages.empty()) return false;

    workflow_.state = state;
    if (packet.kind != NBProgressType::WorkflowComplete) workflow_.status = packet.status;

    switch (packet.kind) {
    case NBProgressType::TaskComplete:
    case NBProgressType::TaskRunning:
        return handleTaskProgress(packet);
    case NBProgressType::DescriptionDownloaded:
    case NBProgressType::WorkflowRunning:
        return takeTurnToReport();
    case NBProgressType::TaskFatalError:
    case NBProgressType::TaskResumableError:
    case NBProgressType::WorkflowFatalError:
        workflow_.message = packet.message;
        return true;
    case NBProgressType::WorkflowComplete:
        workflow_.tally.finish();
        [[fallthrough]];
    case NBProgressType::CancelStarted:
        workflow_.message = packet.message;
        workflow_.ended = true;
        return true;
    default:
        return true;
    }
}

bool ProgressManager::handleTaskProgress(const ProgressPacket& packet) {
    const ProgressTally& tally = workflow_.tally;
    if (packet.kind == NBProgressType::TaskComplete && tally.completedTasks() == tally.trackedTasks()) {
        // The host hears of it when the workflow has recorded the products.
        workflow_.state = WorkflowState::Complete;
        return false;
    }
    return tally.overallPercent() - workflow_.lastReportedPercent >= kLeastReportedStep && takeTurnToReport();
}

bool ProgressManager::takeTurnToReport() {
    const Clock::time_point now = Clock::now();
    if (workflow_.lastReportTime && now - *workflow_.lastReportTime < reportInterval_) return false;

    workflow_.lastReportTime = now;
    workflow_.lastReportedPercent = workflow_.tally.overallPercent();
    return true;
}

}  // namespace NB
