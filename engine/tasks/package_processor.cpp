/*
 * Keeps a queue of remaining tasks for each package and feeds them, one at a time, to four task
 * managers. Planning registers each task with the progress manager and files it under its package;
 * `processPackage` then hands over the front task, and is called again for the next one when that
 * has completed. Which managers are started, stopped or retried depends on the workflow type.
 * `mutex_` guards the plans only, as the managers have locks of their own.
 */
#include "engine/tasks/package_processor.h"

#include "engine/download/download_manager.h"
#include "engine/extract/extract_manager.h"
#include "engine/install/install_manager.h"
#include "engine/install/repair_manager.h"
#include "engine/progress/progress_manager.h"
#include "util/log/host_log.h"

namespace NB {
namespace {

constexpr HostLog kLog("PackageProcessor");

}  // namespace

PackageProcessor::PackageProcessor()
    : download_{"download", std::make_unique<DownloadManager>()},
      extract_{"extract", std::make_unique<ExtractManager>()},
      install_{"install", std::make_unique<InstallManager>()},
      repair_{"repair", std::make_unique<RepairManager>()} {}

// The plans and their mutex are destroyed before the managers, so the threads have to be stopped
// while all members still exist.
PackageProcessor::~PackageProcessor() {
    initialize();
}

void PackageProcessor::initialize() {
    // With the plans gone, a task that is still finishing cannot refill a manager that has been emptied.
    {
        const std::lock_guard lock(mutex_);
        remainingTasks_.clear();
    }
    const auto all = {&download_, &extract_, &install_, &repair_};
    // Every manager is cancelled before the first is waited for, since `TaskManager::initialize`
    // joins its thread and the others would meanwhile take up more work.
    for (NamedManager* named : all) {
        named->manager->cancel();
    }
    for (NamedManager* named : all) {
        named->manager->initialize();
    }
}

// The order of these calls is the order in which the package's tasks run. A full replacement plans
// four: download, extract, uninstall of the old package, install of the new one. With
// `databaseOnly` and nothing to replace, a single install remains.
void PackageProcessor::installPackage(NBTAVPackage* package, NBTAVPackage* replaced, bool databaseOnly,
                                      ProgressManager& progress) {
    if (!package) return;

    if (!databaseOnly) {
        addTaskForPackage(*package, {NBActionType::Download, package, false, &progress});
        addTaskForPackage(*package, {NBActionType::Extract, package, false, &progress});
    }
    // Filed under the new package, so that its completion leads on to that package's install.
    if (replaced) addTaskForPackage(*package, {NBActionType::Uninstall, replaced, databaseOnly, &progress});
    addTaskForPackage(*package, {NBActionType::Install, package, databaseOnly, &progress});
}

void PackageProcessor::uninstallPackage(NBTAVPackage* package, ProgressManager& progress) {
    if (package) addTaskForPackage(*package, {NBActionType::Uninstall, package, false, &progress});
}

void PackageProcessor::repairPackage(NBTAVPackage* package, ProgressManager& progress) {
    if (package) addTaskForPackage(*package, {NBActionType::Repair, package, false, &progress});
}

void PackageProcessor::downloadPackage(NBTAVPackage* package, ProgressManager& progress) {
    if (package) addTaskForPackage(*package, {NBActionType::Download, package, false, &progress});
}

void PackageProcessor::processPackage(const NBTAVPackage* package) {
    if (!package) return;

    const std::lock_guard lock(mutex_);
    const auto plan = remainingTasks_.find(package);
    // An unknown package or a used-up plan is normal: it is how a package's last completion ends,
    // and what a late one meets after `initialize`.
    if (plan == remainingTasks_.end() || plan->second.empty()) return;

    // The manager's queue takes a copy, so the task may be popped afterwards. Holding the lock
    // across both steps keeps two callers from handing over the same task. It also means that a
    // manager's lock is taken inside this one, so never call in here while holding a manager's
    // lock.
    processTask(plan->second.front());
    plan->second.pop_front();
}

// When one manager fails to start, the exception leaves the earlier ones running. `stopManagers`
// can then be called for the same type, because a manager without a thread has nothing to join.
void PackageProcessor::startManagers(NBWorkflowType type) {
    for (NamedManager* named : managersOf(type)) {
        kLog.debug("Starting %s manager", named->name);
        named->manager->startManagerThread();
    }
}

void PackageProcessor::stopManagers(NBWorkflowType type) {
    // All are told first, so that none takes up another task while a slow one is waited for.
    const std::vector<NamedManager*> managers = managersOf(type);
    for (NamedManager* named : managers) {
        named->manager->cancel();
    }
    for (NamedManager* named : managers) {
        kLog.debug("Stopping %s manager", named->name);
        named->manager->stopManagerThread();
    }
}

void PackageProcessor::retryManagers(NBWorkflowType type) {
    // Managers that are not waiting ignore this, so there is no need to know which one asked.
    for (NamedManager* named : managersOf(type)) {
        named->manager->resumeManager();
    }
}

void PackageProcessor::cancelInsteadOfWaiting(const std::string& cause) {
    // Goes to all four whatever the workflow. One that is not waiting just remembers the cause for
    // a later wait.
    for (NamedManager* named : {&download_, &extract_, &install_, &repair_}) {
        named->manager->cancelInsteadOfWaiting(cause);
    }
}

void PackageProcessor::addTaskForPackage(const NBTAVPackage& package, Task task) {
    task.plannedFor = &package;
    // Tracked before it is planned, so no task can be handed out that the progress manager does
    // not know. The lock is taken only afterwards, which keeps the two classes' locks from nesting
    // here.
    task.progress->addTaskToTrack(package, task.action);
    const std::lock_guard lock(mutex_);
    remainingTasks_[&package].push_back(task);
}

void PackageProcessor::processTask(const Task& task) {
    switch (task.action) {
    case NBActionType::Download:
        return download_.manager->addTask(task);
    case NBActionType::Extract:
        return extract_.manager->addTask(task);
    // Both share one manager and so one thread: no package is installed while another is being
    // uninstalled.
    case NBActionType::Install:
    case NBActionType::Uninstall:
        return install_.manager->addTask(task);
    case NBActionType::Repair:
        return repair_.manager->addTask(task);
    case NBActionType::None:
        return;
    }
}

// The list has to cover every action planned for the type; a task given to a manager that was not
// started would stay in its queue.
std::vector<PackageProcessor::NamedManager*> PackageProcessor::managersOf(NBWorkflowType type) {
    switch (type) {
    case NBWorkflowType::Install:
    case NBWorkflowType::InstallUpdate:
    case NBWorkflowType::Reinstall:
    case NBWorkflowType::AddLanguage:
        return {&download_, &extract_, &install_};
    case NBWorkflowType::Uninstall:
        return {&install_};
    case NBWorkflowType::Repair:
        return {&repair_};
    case NBWorkflowType::Download:
        return {&download_};
    }
    return {};
}

}  // namespace NB
