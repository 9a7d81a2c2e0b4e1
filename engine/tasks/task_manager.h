#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "engine/progress/progress_packet.h"
#include "engine/tasks/task.h"

namespace NB {

class RunningTask;

enum class ExecutionState : int { Idle = 0, Running = 1, WaitingForAction = 2, Cancelled = 4 };

// A thread that runs the tasks of its queue one at a time. It ends when it is cancelled or a task fails, and
// then runs nothing until it has been stopped and started again.
//
// Any other thread may call the public operations. Stop a manager before destroying it.
class TaskManager {
public:
    TaskManager() = default;
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;
    virtual ~TaskManager() = default;

    // Stops the thread and empties the queue.
    void initialize();

    // Sets the state to running, and starts the thread unless it still exists: one that has ended after a
    // failure or a cancel is not replaced until `stopManagerThread`. Throws CException(NBTAV_ERROR_THREAD).
    void startManagerThread();

    // Asks the running task to stop and starts no other. Queued tasks stay.
    void cancel();

    // Cancels, and waits for the thread.
    void stopManagerThread();

    // Ends a task's wait for the host; does nothing at any other time.
    void resumeManager();

    // Until `initialize`, a wait for the host cancels the workflow, and its final record names the wait and
    // `cause`.
    void cancelInsteadOfWaiting(const std::string& cause);

    void addTask(const Task& task);

    ExecutionState getExecutionState() const { return state_; }

private:
    friend RunningTask;

    // Ends by reporting completion, or by throwing: RException to be run again, EException when all has been
    // said, anything else to have it reported as a fatal error.
    virtual void execute(RunningTask& task) = 0;

    void processQueue(std::stop_token cancelled);
    std::optional<Task> nextTask();
    bool run(RunningTask& task);
    void waitForAction(ProgressManager& progress, ProgressPacket error);

    std::mutex threadMutex_;  // taken before `mutex_`, and never by the manager's own thread
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    std::atomic<ExecutionState> state_ = ExecutionState::Idle;  // written under `mutex_`
    std::stop_source cancelSource_;
    bool hostCanAnswer_ = true;
    std::string unansweredCause_;  // while the host cannot answer
};

}  // namespace NB
