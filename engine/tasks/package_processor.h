#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/tasks/task.h"

namespace NB {

class TaskManager;

// Plans the tasks of each package and hands them to the task managers: a package goes through its own tasks
// in order, while different packages are downloaded, extracted and installed at the same time.
//
// Any thread but a task's may call any operation. Packages and progress managers are borrowed until the next
// `initialize`.
class PackageProcessor {
public:
    PackageProcessor();
    ~PackageProcessor();

    // Stops the task managers and drops every task.
    void initialize();

    // Planning, before the managers start. A null package is ignored. `replaced`, if any, is uninstalled just
    // before `package` is installed.
    void installPackage(NBTAVPackage* package, NBTAVPackage* replaced, bool databaseOnly,
                        ProgressManager& progress);
    void uninstallPackage(NBTAVPackage* package, ProgressManager& progress);
    void repairPackage(NBTAVPackage* package, ProgressManager& progress);
    void downloadPackage(NBTAVPackage* package, ProgressManager& progress);

    // Queues the package's next task, if it has one.
    void processPackage(const NBTAVPackage* package);

    // Throws CException(NBTAV_ERROR_THREAD).
    void startManagers(NBWorkflowType type);

    // Returns when no task runs any more. A list of commands that has begun runs to its end first.
    void stopManagers(NBWorkflowType type);

    // Lets the tasks that wait for the host go on.
    void retryManagers(NBWorkflowType type);

    // For when the host can no longer answer: until `initialize`, a task that waits for it, or comes to,
    // cancels the workflow, whose final record names the wait and `cause`, such as "the end of the session".
    void cancelInsteadOfWaiting(const std::string& cause);

private:
    struct NamedManager {
        const char* name;
        std::unique_ptr<TaskManager> manager;
    };

    void addTaskForPackage(const NBTAVPackage& package, Task task);
    void processTask(const Task& task);
    std::vector<NamedManager*> managersOf(NBWorkflowType type);

    NamedManager download_;
    NamedManager extract_;
    NamedManager install_;
    NamedManager repair_;

    std::mutex mutex_;
    std::map<const NBTAVPackage*, std::deque<Task>> remainingTasks_;
};

}  // namespace NB
