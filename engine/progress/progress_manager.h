#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine/progress/progress_packet.h"
#include "engine/progress/progress_tally.h"

namespace NB {

class PackageProcessor;

// Folds the packets of a workflow into one state and tells the host, on a thread of its own.
//
// Errors and cancels overtake the other packets. The first failure, cancel or completion is the workflow's
// outcome, and the host's last callback: no later packet changes the state or reaches the host, so a cancel
// after a failure goes unreported. While a task waits for the host, the progress of the others is counted but
// not reported: it would tell the host that all is running again. No lock is held during the callback, so the
// host may retry or cancel from there.
//
// `initialize`, `startManagerThread` and `stopManagerThread` are for one thread at a time, and never the
// progress thread; the rest is for any. Stop the task managers before destroying this.
class ProgressManager {
public:
    using Clock = std::chrono::steady_clock;

    ProgressManager(std::string sessionId, PackageProcessor& processor,
                    Clock::duration reportInterval = std::chrono::seconds(1));
    ~ProgressManager();

    // Stops the thread and forgets the workflow.
    void initialize();

    void setProgressCallBack(nbtavProgressCallback callback);

    // Throws CException(NBTAV_ERROR_THREAD).
    void startManagerThread();

    // Returns when what was posted has been delivered, so a final packet is never lost.
    void stopManagerThread();

    // Whether the caller is inside a progress callback, of any session.
    static bool isProgressThread();

    void addTaskToTrack(const NBTAVPackage& package, NBActionType action);

    // Call it when every task is tracked.
    void setTaskContributionPercentage(NBWorkflowType type, bool esdMode);

    // A task's completion also has the package processor queue the package's next task.
    void sendProgress(ProgressPacket packet);

    // Posts the cancel packet, unless an outcome has been posted or every task has completed; true if it did.
    // Called after PackageProcessor::stopManagers, it leaves the workflow with exactly one final callback,
    // and lets an install whose packages are all in place be recorded. `reason` is the final record's
    // message: empty where the host cancelled.
    bool cancelUnlessSettled(std::string reason = {});

    WorkflowState overallState() const;

    // Blocks until every tracked task is complete or the workflow has been cancelled or has failed.
    WorkflowState waitForOutcome() const;

private:
    bool post(ProgressPacket packet);
    void processQueue();
    std::optional<ProgressPacket> nextPacket();
    bool deliver(const ProgressPacket& packet);
    void reportOwnFailure(nbtavStatus status, const std::string& reason) noexcept;
    void invokeClientCallBack(std::unique_lock<std::mutex>& lock);

    // These apply a packet and say whether the host is to hear of it.
    bool handle(const ProgressPacket& packet);
    bool handleTaskProgress(const ProgressPacket& packet);
    bool takeTurnToReport();

    // All that `initialize` forgets.
    struct Workflow {
        std::deque<ProgressPacket> queue;
        std::optional<WorkflowState> postedOutcome;
        std::set<const NBTAVPackage*> waitingPackages;
        int completionsPosted = 0;
        bool stopRequested = false;
        bool ended = false;

        ProgressTally tally;
        WorkflowState state = WorkflowState::Idle;
        nbtavStatus status = NBTAV_OK;
        std::string message;

        Clock::time_point startTime = Clock::now();
        std::optional<Clock::time_point> lastReportTime;
        float lastReportedPercent = 0;
    };

    const std::string sessionId_;
    PackageProcessor& processor_;
    const Clock::duration reportInterval_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable packetPosted_;
    mutable std::condition_variable outcomeReached_;
    nbtavProgressCallback callback_ = nullptr;
    Workflow workflow_;
};

}  // namespace NB
